#pragma once
// The pre-recording bar's content: a rounded translucent strip with one row of buttons (close,
// display, window, area, camera, mic, system audio, record, update). It shows the UI's state
// through tints, enabled states, the record button's symbol and a spinner, and reports each
// press as an action name through onAction. It decides nothing else. Its colours are those of
// the application palette in force, read again whenever that palette changes (a theme switch).
//
// Threads and ownership: main thread only; the update bounce timer belongs to the view.
#include "Engine/EncodableValue.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;

namespace pelorin {

class BusySpinner;

// A borderless bar button: a tinted symbol, optionally a title beside it.
class BarButton : public QAbstractButton {
public:
    BarButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, double points);  // empty: no image
    QString symbol() const { return symbol_; }
    double symbolPoints() const { return points_; }
    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    // Vertical offset of the content, points up (the update bounce).
    void setLift(double lift);
    double lift() const { return lift_; }
    bool boldSymbol = false;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    double points_ = 18;
    QColor tint_;
    double lift_ = 0;
};

class PreRecordingBarView : public QWidget {
public:
    explicit PreRecordingBarView(QWidget* parent = nullptr);
    ~PreRecordingBarView() override;

    std::function<void(const std::string& action, const std::optional<engine::EncodableMap>& payload)> onAction;

    // Shows a state map (keys read with defaults; see the bar's state table).
    void apply(const engine::EncodableMap& state);
    const engine::EncodableMap& state() const { return state_; }

    BarButton* closeButton = nullptr;
    BarButton* displayButton = nullptr;
    BarButton* windowButton = nullptr;
    BarButton* areaButton = nullptr;
    BarButton* cameraButton = nullptr;
    BarButton* micButton = nullptr;
    BarButton* systemAudioButton = nullptr;
    BarButton* recordButton = nullptr;
    BarButton* updateButton = nullptr;
    BusySpinner* recordSpinner = nullptr;

    bool bouncing() const { return updateAnimationTimer_ != nullptr; }
    const QTimer* updateAnimationTimer() const { return updateAnimationTimer_.get(); }
    bool bounceRunning() const { return bounce_.state() == QAbstractAnimation::Running; }
    int bounceRuns() const { return bounceRuns_; }

    // The tints (accent: the highlight colour; secondary: the secondary text colour) and the
    // colour of the dividers, from the palette in force.
    QColor accentTint() const;
    QColor secondaryTint() const;
    QColor separatorColour() const;
    static QColor updateTint() { return QColor(137, 87, 229); }

    // Width the row needs (its fitting width).
    int fittingWidth() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    BarButton* makeButton(const QString& symbol, const QString& title, const char* objectName, const char* action);
    QWidget* makeSeparator();
    void showUpdateAvailability();
    void showTints();
    void showPhase();
    void runUpdateBounce();
    void stopBounce();
    void placeSpinner();

    QHBoxLayout* stackView_ = nullptr;
    engine::EncodableMap state_;
    std::unique_ptr<QTimer> updateAnimationTimer_;
    QVariantAnimation bounce_;
    int bounceRuns_ = 0;
    std::optional<QPoint> dragOffset_;
};

}  // namespace pelorin
