/*
 * Draws a play/pause button over a preview and decides when it is visible and takes input. Pointer
 * events on a transparent layer above the preview arrive through an event filter, show the button
 * and restart a one-shot timer, whose end hides it during playback. Changes of visibility or
 * parameters pass through applyLayers(), which sets what takes the mouse and starts the fade. A
 * press only asks the owner to toggle; the icon changes once setParams() reports the new playing
 * state.
 */
#include "App/app/home/preview/preview_overlay_controls.h"

#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace pelorin::app {

namespace {

// A theme without a valid scrim colour falls back to black.
QColor scrimOf(const QWidget* w) {
    const QColor scrim = ui::themeOf(w).colorScheme.scrim;
    return scrim.isValid() ? scrim : QColor(Qt::black);
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QPointF lerp(const QPointF& a, const QPointF& b, double t) { return {lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t)}; }

}  // namespace

// ---- the play/pause button

PlayPauseButton::PlayPauseButton(bool isPlaying, std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), isPlaying_(isPlaying), onPressed_(std::move(onPressed)), morph_(isPlaying ? 1 : 0) {
    setObjectName("preview_play_pause_button");
    relabel();
    watchRelabel(this, [this] { relabel(); });
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
}

// 104 x 108: the 80 px circle starts 12 px from the top and sides, which leaves 16 px below for
// the lowered shadow.
QSize PlayPauseButton::sizeHint() const { return {kDiameter + 24, kDiameter + 28}; }

void PlayPauseButton::relabel() {
    // Named for what a press does: pause while playing, play otherwise.
    setAccessibleName(PlatformApp::l10nOf(this).text(isPlaying_ ? "preview.pause" : "preview.play"));
}

void PlayPauseButton::setIsPlaying(bool isPlaying) {
    // Equal values end here, so setParams() calls that change something else do not restart the
    // morph.
    if (isPlaying == isPlaying_) return;
    isPlaying_ = isPlaying;
    relabel();
    animateTo(morphAnimation_, morph_, isPlaying ? 1.0 : 0.0, kMorphMs);
}

// Moves `value` to the target from where it stands, so a reversal midway has no jump. The slot
// keeps a pointer to `value`, which therefore has to be a member such as morph_ or hover_, not a
// local.
void PlayPauseButton::animateTo(QPointer<QVariantAnimation>& animation, double& value, double target, int ms) {
    if (animation) animation->stop();
    auto* a = new QVariantAnimation(this);
    a->setDuration(ms);
    a->setStartValue(value);
    a->setEndValue(target);
    double* slot = &value;
    connect(a, &QVariantAnimation::valueChanged, this, [this, slot](const QVariant& v) {
        *slot = v.toDouble();
        update();
    });
    animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlayPauseButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    animateTo(hoverAnimation_, hover_, 1.0, kHoverMs);
}

void PlayPauseButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    animateTo(hoverAnimation_, hover_, 0.0, kHoverMs);
}

// Only the circle takes clicks, not the corners around it. Its centre must match the one in
// paintEvent(): at the natural size it is (52, 52) with radius 40, so (52, 12) hits as 1600 <=
// 1600, while (0, 0) misses with 5408.
bool PlayPauseButton::hitButton(const QPoint& pos) const {
    const QPointF c(width() / 2.0, kDiameter / 2.0 + 12);
    const QPointF d = QPointF(pos) - c;
    return d.x() * d.x() + d.y() * d.y() <= (kDiameter / 2.0) * (kDiameter / 2.0);
}

void PlayPauseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor scrim = scrimOf(this);
    const QColor onPrimary = ui::themeOf(this).colorScheme.onPrimary;
    const QPointF centre(width() / 2.0, kDiameter / 2.0 + 12);
    const double r = kDiameter / 2.0;

    // Shadow: the scrim at 30 %, 4 px down, softened over a 10 px radius.
    for (int i = 10; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Ten discs of 3 % with radii from 45 down to 40.5 lie on top of each other: the rim gets
        // one coat, the inner part all ten, which makes the edge soft.
        p.setBrush(withAlpha(scrim, 0.30 / 10.0));
        p.drawEllipse(centre + QPointF(0, 4), r + i * 0.5, r + i * 0.5);
    }
    p.setBrush(withAlpha(scrim, lerp(0.40, 0.60, hover_)));
    p.setPen(QPen(withAlpha(onPrimary, lerp(0.20, 0.50, hover_)), 1));
    // Half a pixel less keeps the 1 px outline within the 80 px circle.
    p.drawEllipse(centre, r - 0.5, r - 0.5);

    // The 40 px icon: a triangle that splits into two bars as the value goes to 1.
    const double s = 40;
    // The icon's corners are given as fractions of its side: at(0.25, 0.15) lies 10 px right of
    // and 6 px below its top-left corner.
    const QPointF o = centre - QPointF(s / 2, s / 2);
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    const double t = morph_;
    // Left half: play's left part → left bar; right half: play's tip → right bar.
    const QPointF l0 = lerp(at(0.25, 0.15), at(0.22, 0.18), t), l1 = lerp(at(0.25, 0.85), at(0.22, 0.82), t),
                  l2 = lerp(at(0.55, 0.68), at(0.42, 0.82), t), l3 = lerp(at(0.55, 0.32), at(0.42, 0.18), t);
    // r2 and r3 start at the same point, the tip of the triangle, so this four-cornered shape
    // begins as a triangle; as t grows they part into the bar's right corners. At 0 it shares the
    // edge at x = 0.55 with the left half.
    const QPointF r0 = lerp(at(0.55, 0.32), at(0.58, 0.18), t), r1 = lerp(at(0.55, 0.68), at(0.58, 0.82), t),
                  r2 = lerp(at(0.85, 0.50), at(0.78, 0.82), t), r3 = lerp(at(0.85, 0.50), at(0.78, 0.18), t);
    QPainterPath icon;
    icon.addPolygon(QPolygonF({l0, l1, l2, l3}));
    icon.closeSubpath();
    icon.addPolygon(QPolygonF({r0, r1, r2, r3}));
    icon.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(onPrimary);
    // Merges the two halves into one outline, as they touch along an edge while the triangle is
    // shown.
    p.drawPath(icon.simplified());
}

// ---- the auto-hiding controls

PreviewWithOverlayControls::PreviewWithOverlayControls(QWidget* child, Params params, QWidget* parent)
    : QWidget(parent), child_(child), params_(std::move(params)) {
    setObjectName("preview_overlay_controls");
    if (child_) child_->setParent(this);
    interactionLayer_ = new QWidget(this);
    interactionLayer_->setObjectName("preview_interaction_layer");
    interactionLayer_->setMouseTracking(true);
    interactionLayer_->installEventFilter(this);
    button_ = new PlayPauseButton(params_.isPlaying, [this] {
        // A click can also come from the keyboard, which the mouse attribute set in applyLayers()
        // does not stop.
        if (!params_.showControls || !params_.interactive) return;  // the layer ignores the pointer
        // Restarts the timer before the toggle, so after a press that starts playback the button
        // stays for the full 2 s.
        userInteraction();
        if (params_.onTogglePlayback) params_.onTogglePlayback(!params_.isPlaying);
    }, this);
    buttonOpacity_ = new QGraphicsOpacityEffect(button_);
    button_->setGraphicsEffect(buttonOpacity_);
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(kHideAfterMs);
    connect(&hideTimer_, &QTimer::timeout, this, &PreviewWithOverlayControls::onHideTimer);
    controlsVisible_ = true;
    if (params_.showControls) startHideTimer();
    applyLayers();
    buttonOpacity_->setOpacity(buttonOpacityTarget());
}

void PreviewWithOverlayControls::setParams(Params params) {
    const bool wasShowing = params_.showControls;
    params_ = std::move(params);
    button_->setIsPlaying(params_.isPlaying);
    if (!params_.showControls) {
        hideTimer_.stop();
        setControlsVisible(false);
    } else if (!wasShowing) {
        // Switched on from off: the controls appear afresh with a full timer. If they were on
        // already, visibility and timer are left as they are.
        setControlsVisible(true);
        startHideTimer();
    }
    // `interactive` may have changed while the visibility did not, so the layers are brought up to
    // date here too.
    applyLayers();
}

void PreviewWithOverlayControls::startHideTimer() {
    if (!params_.showControls) return;
    hideTimer_.start();
}

void PreviewWithOverlayControls::onHideTimer() {
    // While paused the button stays and the one-shot timer is not started again; the next
    // interaction does that.
    if (params_.isPlaying) setControlsVisible(false);
}

void PreviewWithOverlayControls::userInteraction() {
    if (!params_.showControls || !params_.interactive) return;
    if (!controlsVisible_) setControlsVisible(true);
    startHideTimer();
}

void PreviewWithOverlayControls::setControlsVisible(bool visible) {
    if (controlsVisible_ == visible) {
        // Still needed when the flag is unchanged, because the target opacity depends on
        // showControls as well.
        applyLayers();
        return;
    }
    controlsVisible_ = visible;
    applyLayers();
}

// The pointer reaches the layers only while the controls are on and interactive; the
// button's opacity follows its target over 200 ms.
void PreviewWithOverlayControls::applyLayers() {
    const bool live = params_.showControls && params_.interactive;
    interactionLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    button_->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    const double target = buttonOpacityTarget();
    // qFuzzyCompare() is unfit for comparing with 0, so 1 is added to both sides: 0 and 0 are
    // compared as 1 and 1. There is nothing to do when the opacity is at its target and no fade
    // exists.
    if (qFuzzyCompare(buttonOpacity_->opacity() + 1, target + 1) && !fade_) return;
    if (fade_) {
        // A fade already bound for this target goes on. Otherwise a new one starts from the
        // present opacity, for example from 0.6 back to 1.
        if (qFuzzyCompare(fade_->endValue().toDouble() + 1, target + 1)) return;
        fade_->stop();
    }
    auto* a = new QVariantAnimation(this);
    a->setDuration(kFadeMs);
    a->setStartValue(buttonOpacity_->opacity());
    a->setEndValue(target);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { buttonOpacity_->setOpacity(v.toDouble()); });
    fade_ = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

bool PreviewWithOverlayControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == interactionLayer_) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            userInteraction();
            break;
        default:
            break;
        }
    }
    // The filter only watches: the base call returns false, so the layer still receives the event.
    return QWidget::eventFilter(watched, event);
}

void PreviewWithOverlayControls::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (child_) child_->setGeometry(rect());
    interactionLayer_->setGeometry(rect());
    // Stacking from the bottom is child, interaction layer, button. The button has to be on top,
    // or the layer would take its clicks.
    interactionLayer_->raise();
    const QSize b = button_->size();
    // In a 1000 x 500 widget the 104 x 108 button goes to (448, 196).
    button_->move((width() - b.width()) / 2, (height() - b.height()) / 2);
    button_->raise();
}

void PreviewWithOverlayControls::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), scrimOf(this));
}

}  // namespace pelorin::app
