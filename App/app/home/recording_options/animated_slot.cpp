/*
 * Plays one height and opacity animation at a time, started by setChild(). The slot's maximum
 * height is the animated value: 0 when empty, QWIDGETSIZE_MAX when a child has settled, something
 * between while animateHeight() runs. finish() restores one of the two end states when an
 * animation completes; an interrupted one does not get there, so setChild() clears up what it left
 * before starting anew.
 */
#include "App/app/home/recording_options/animated_slot.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelorin::app {

AnimatedSlot::AnimatedSlot(int durationMs, QWidget* parent) : QWidget(parent), durationMs_(durationMs) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setMaximumHeight(0);
}

void AnimatedSlot::setEasing(QEasingCurve entering, QEasingCurve leaving) {
    entering_ = entering;
    leaving_ = leaving;
}

void AnimatedSlot::setChild(QWidget* child, bool animate) {
    // Read before the stop below, so an interrupted change goes on from the height it had reached:
    // stopped at 48 of 120, the next one starts at 48.
    const int from = animation_ ? maximumHeight() : (child_ ? height() : 0);
    if (animation_) animation_->stop();
    dropFadingOut();
    const bool animated = animate && durationMs_ > 0 && isVisible();
    if (child_ && !child && animated && fadesOut_) {
        // Kept as a picture of what goes: it takes no clicks and is deleted once gone.
        fadingOut_ = child_;
        fadingOut_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        child_ = nullptr;
    } else if (child_) {
        // A child being replaced loses its content at once.
        layout_->removeWidget(child_);
        child_->hide();
        child_->setParent(nullptr);
        child_->deleteLater();
    }
    child_ = child;
    if (child_) {
        child_->setParent(this);
        layout_->addWidget(child_);
        child_->show();
    }
    const int to = child_ ? child_->sizeHint().height() : 0;
    if (!animated) {
        if (child_) child_->setGraphicsEffect(nullptr);
        // A settled child gets no cap, so it can grow later without another call here.
        setMaximumHeight(child_ ? QWIDGETSIZE_MAX : 0);
        updateGeometry();
        return;
    }
    animateHeight(from, to, child_ != nullptr, child_ ? entering_ : leaving_);
}

void AnimatedSlot::animateHeight(int from, int to, bool fadeIn, QEasingCurve curve) {
    QGraphicsOpacityEffect* effect = nullptr;
    if (fadeIn && child_) {
        effect = new QGraphicsOpacityEffect(child_);
        effect->setOpacity(0);
        child_->setGraphicsEffect(effect);
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(durationMs_);
    animation->setEasingCurve(curve);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QGraphicsOpacityEffect* leavingEffect = nullptr;
    if (fadingOut_) {
        leavingEffect = new QGraphicsOpacityEffect(fadingOut_);
        fadingOut_->setGraphicsEffect(leavingEffect);
    }
    // Guarded pointers, because setGraphicsEffect() or the child's deletion can destroy an effect
    // before the last tick.
    QPointer<QGraphicsOpacityEffect> fx = effect;
    QPointer<QGraphicsOpacityEffect> outFx = leavingEffect;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, to, fx, outFx](const QVariant& v) {
        // t already carries the easing: going from 0 to 120, t = 0.25 gives a height of 30 and a
        // new child at opacity 0.25.
        const double t = v.toDouble();
        setMaximumHeight(static_cast<int>(from + (to - from) * t));
        if (fx) fx->setOpacity(t);
        if (outFx) outFx->setOpacity(1 - t);
    });
    connect(animation, &QVariantAnimation::finished, this, &AnimatedSlot::finish);
    animation_ = animation;
    // With a child in place the cap was QWIDGETSIZE_MAX; without this the slot could show at full
    // height until the first tick.
    setMaximumHeight(from);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimatedSlot::dropFadingOut() {
    if (!fadingOut_) return;
    QWidget* old = fadingOut_;
    fadingOut_ = nullptr;
    layout_->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
}

void AnimatedSlot::finish() {
    // The animation object lives on until its deferred deletion, so it is let go by hand for
    // isAnimating() to turn false now.
    animation_ = nullptr;
    dropFadingOut();
    if (child_) child_->setGraphicsEffect(nullptr);
    setMaximumHeight(child_ ? QWIDGETSIZE_MAX : 0);
    updateGeometry();
}

}  // namespace pelorin::app
