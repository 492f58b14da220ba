#pragma once
// PreviewWithOverlayControls: the preview with a circular play/pause button centred over it.
// The button fades out 2 s after the last interaction while playing, comes back on pointer
// movement or a tap, and is hidden and inert while the controls are off.
// PlayPauseButton: the 80 px circle whose icon morphs between play and pause over 200 ms.
// Threads and ownership: main thread; owns the child it is given, its layers and its timer.
#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace pelorin::app {

class PlayPauseButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 80;
    static constexpr int kMorphMs = 200;
    static constexpr int kHoverMs = 150;

    PlayPauseButton(bool isPlaying, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setIsPlaying(bool isPlaying);
    void setOnPressed(std::function<void()> onPressed) { onPressed_ = std::move(onPressed); }
    // 0 shows the play symbol, 1 the pause symbol.
    double morph() const { return morph_; }
    bool hovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void relabel();
    void animateTo(QPointer<QVariantAnimation>& animation, double& value, double target, int ms);

    bool isPlaying_;
    std::function<void()> onPressed_;
    double morph_;
    double hover_ = 0;
    bool hovered_ = false;
    QPointer<QVariantAnimation> morphAnimation_;
    QPointer<QVariantAnimation> hoverAnimation_;
};

class PreviewWithOverlayControls : public QWidget {
    Q_OBJECT
public:
    struct Params {
        bool isPlaying = false;
        bool showControls = false;
        bool interactive = false;
        std::function<void(bool play)> onTogglePlayback;
    };
    static constexpr int kHideAfterMs = 2000;
    static constexpr int kFadeMs = 200;

    PreviewWithOverlayControls(QWidget* child, Params params, QWidget* parent = nullptr);

    void setParams(Params params);
    QWidget* child() const { return child_; }
    PlayPauseButton* button() const { return button_; }
    bool controlsVisible() const { return controlsVisible_; }
    bool hideTimerActive() const { return hideTimer_.isActive(); }
    // The button layer's target opacity: 1 when shown, 0 when faded out.
    double buttonOpacityTarget() const { return params_.showControls && controlsVisible_ ? 1.0 : 0.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startHideTimer();
    void onHideTimer();
    void userInteraction();
    void setControlsVisible(bool visible);
    void applyLayers();

    QPointer<QWidget> child_;
    Params params_;
    QWidget* interactionLayer_;
    PlayPauseButton* button_;
    QGraphicsOpacityEffect* buttonOpacity_;
    QPointer<QVariantAnimation> fade_;
    QTimer hideTimer_;
    bool controlsVisible_ = true;
};

}  // namespace pelorin::app
