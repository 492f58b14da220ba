#pragma once
// The recording indicator's panel and its content: the red dot with the white stop square and
// the elapsed time while recording, a spinner and "Stopping..." while stopping. A press on the
// dot (40 x 40 points around it) while recording plays a short pulse and calls onStopTapped;
// a press elsewhere drags a movable panel.
//
// Coordinates: geometry is in the view's own coordinates with the origin at its bottom-left
// (y up), as the layout table gives it.
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Overlays/Indicator/RecordingIndicator.h"

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace pelorin {

class RecordingIndicatorView : public QWidget {
public:
    explicit RecordingIndicatorView(QWidget* parent = nullptr);
    ~RecordingIndicatorView() override;

    std::function<std::string()> elapsedProvider;
    std::function<void()> onStopTapped;

    IndicatorState state() const { return state_; }
    // Setting the state applies it (also when it is the same state).
    void setState(IndicatorState state);

    void stopTicking();
    void setElapsedText(const QString& text) { elapsedText_ = text, update(); }
    QString elapsedText() const { return elapsedText_; }
    bool isTicking() const { return tickTimer_ != nullptr; }
    const QTimer* tickTimer() const { return tickTimer_; }
    bool spinnerAnimating() const { return spinner_.isActive(); }
    double elapsedOpacity() const { return elapsedOpacity_; }
    double stoppingOpacity() const { return stoppingOpacity_; }
    double dotOpacity() const { return dotOpacity_; }
    gfx::Rect dotFrame() const;
    gfx::Rect dotHitRect() const;
    double dotScale() const { return dotScale_; }

    // Whether a press outside the dot drags the panel.
    bool movable = true;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void applyState();
    void startTicking();
    void refreshElapsedText();
    void playTapPulse();

    IndicatorState state_ = IndicatorState::hidden;
    QString elapsedText_ = QStringLiteral("00:00:00");
    QTimer* tickTimer_ = nullptr;
    QTimer spinner_;
    int spinnerStep_ = 0;
    QVariantAnimation tap_;
    double dotScale_ = 1.0;
    double elapsedOpacity_ = 0, stoppingOpacity_ = 0, dotOpacity_ = 0;
    std::optional<QPoint> dragOffset_;
};

class RecordingIndicatorPanel : public QWidget {
public:
    RecordingIndicatorPanel();
    RecordingIndicatorView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    RecordingIndicatorView* view_;
};

}  // namespace pelorin
