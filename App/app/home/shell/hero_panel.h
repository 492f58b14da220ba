#pragma once
// The panel shown before and during a recording: a 40-pixel grid behind a centred icon, the
// state title and the record button ("START RECORDING" / "STOP"); while the workflow is busy
// the button is disabled and a scrim with a progress indicator covers the panel.
// Threads and ownership: main thread; children only.
#include "App/app/home/shell/surface_frame.h"

#include <QAbstractButton>

#include <functional>

class QLabel;

namespace pelorin::app {

class BusySpinner;

// The grid: lines every 40 pixels from the top-left corner, stroke 1.
class GridPainter {
public:
    static void paint(QPainter& painter, const QSize& size, const QColor& line);
};

class HeroRecordButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeroRecordButton(QWidget* parent = nullptr);
    void setRecording(bool recording);
    bool recording() const { return recording_; }
    QSize sizeHint() const override;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    bool recording_ = false;
};

class HeroPanel : public SurfaceFrame {
    Q_OBJECT
public:
    HeroPanel(std::function<void()> onToggleRecording, QWidget* parent = nullptr);

    void setState(bool isRecording, bool isBusy);
    // While the countdown runs its overlay is the only thing in the middle: the hero shows
    // its empty panel, without icon, title, button or busy ring.
    void setCountdownActive(bool active);
    void setTexts(const QString& ready, const QString& inProgress, const QString& start, const QString& stop);
    HeroRecordButton* button() const { return button_; }
    QWidget* busyLayer() const { return busyLayer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTexts();

    std::function<void()> onToggle_;
    QWidget* icon_;
    QLabel* title_;
    HeroRecordButton* button_;
    QWidget* busyLayer_;
    bool recording_ = false;
    bool busy_ = false;
    bool countdown_ = false;
    QString ready_ = QStringLiteral("READY TO RECORD"), inProgress_ = QStringLiteral("RECORDING IN PROGRESS");
    QString start_ = QStringLiteral("START RECORDING"), stop_ = QStringLiteral("STOP");
};

// A circular progress indicator that turns while shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timerId_ = 0;
    void timerEvent(QTimerEvent* event) override;
};

}  // namespace pelorin::app
