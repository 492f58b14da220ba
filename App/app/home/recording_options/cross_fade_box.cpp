/*
 * Swaps the visible child through setCurrent(), which starts a fade and, when the heights differ,
 * a resize with its own duration. No QLayout holds the children: place() sets their geometry, and
 * a surrounding layout learns the box's height from sizeHint(), which reads currentHeight(). While
 * a resize runs, animatedHeight_ overrides the measured height, so each tick needs
 * updateGeometry() for the parent and place() for the children. dropLeaving() and finish() bring
 * the box back to a single child without effects.
 */
#include "App/app/home/recording_options/cross_fade_box.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <algorithm>

namespace pelorin::app {

namespace {

// Reuses the widget's effect, since setting a new one on every tick would delete and rebuild it.
// Null is accepted because either side of a change may be missing or already deleted.
void setOpacity(QWidget* w, double opacity) {
    if (!w) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void clearOpacity(QWidget* w) {
    if (w && w->graphicsEffect()) w->setGraphicsEffect(nullptr);
}

}  // namespace

CrossFadeBox::CrossFadeBox(int fadeMs, int resizeMs, QEasingCurve resizeCurve, Placement placement, QWidget* parent)
    : QWidget(parent), fadeMs_(fadeMs), resizeMs_(resizeMs), resizeCurve_(resizeCurve), placement_(placement) {
    // Fixed makes a layout follow the height in sizeHint() exactly, which is how the animated
    // height takes effect.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CrossFadeBox::addWidget(QWidget* child) {
    child->setParent(this);
    child->hide();
    children_.emplace_back(child);
    updateGeometry();
}

// Nothing resets these pointers by hand; they turn null when DeleteWhenStopped has deleted the
// animations.
bool CrossFadeBox::isAnimating() const { return fade_ || resize_; }

void CrossFadeBox::setCurrent(QWidget* child, bool animate, bool discardOld) {
    if (child == current_) return;
    // Taken before finish() resets animatedHeight_, so a resize from 40 to 100 interrupted at 70
    // goes on from 70.
    const int fromHeight = currentHeight();
    // An unfinished change ends where it was going before the next one starts.
    if (fade_) fade_->stop();
    if (resize_) resize_->stop();
    // stop() before the end emits no finished signal, so the clean-up for both animations is done
    // here.
    finish();

    QWidget* old = current_;
    current_ = child;
    if (current_) {
        current_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        current_->show();
        current_->raise();
    }
    if (!animate || !isVisible() || !old) {
        if (old) {
            old->hide();
            if (discardOld) {
                // deleteLater() leaves the child alive for now, so it is taken off the list by
                // hand; otherwise sizeHint() would still count it.
                std::erase(children_, QPointer<QWidget>(old));
                old->deleteLater();
            }
        }
        clearOpacity(current_);
        updateGeometry();
        place();
        return;
    }

    leaving_ = old;
    discardLeaving_ = discardOld;
    // The leaving child is only a picture now: clicks go to the one coming.
    leaving_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setOpacity(leaving_, 1);
    setOpacity(current_, 0);
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(fadeMs_);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        setOpacity(leaving_, 1 - t);
        setOpacity(current_, t);
    });
    // Leaves animatedHeight_ alone, as the resize may outlast the fade.
    connect(fade, &QVariantAnimation::finished, this, [this] {
        dropLeaving();
        clearOpacity(current_);
        place();
    });
    fade_ = fade;

    // animatedHeight_ is empty again here, so this measures the new state. With trailingCentred
    // and the same set of children both heights are equal, and no resize starts.
    const int toHeight = currentHeight();
    if (resizeMs_ > 0 && toHeight != fromHeight) {
        auto* resize = new QVariantAnimation(this);
        resize->setDuration(resizeMs_);
        resize->setEasingCurve(resizeCurve_);
        resize->setStartValue(fromHeight);
        resize->setEndValue(toHeight);
        connect(resize, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            animatedHeight_ = v.toInt();
            updateGeometry();
            place();
        });
        connect(resize, &QVariantAnimation::finished, this, [this] {
            animatedHeight_.reset();
            updateGeometry();
            place();
        });
        resize_ = resize;
        // Holds the old height through the updateGeometry() below, which would otherwise announce
        // the new one at once.
        animatedHeight_ = fromHeight;
        resize->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateGeometry();
    place();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CrossFadeBox::finish() {
    dropLeaving();
    clearOpacity(current_);
    animatedHeight_.reset();
    updateGeometry();
}

void CrossFadeBox::dropLeaving() {
    if (!leaving_) return;
    QWidget* old = leaving_;
    leaving_ = nullptr;
    clearOpacity(old);
    old->hide();
    old->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (discardLeaving_) {
        std::erase(children_, QPointer<QWidget>(old));
        old->deleteLater();
    }
}

int CrossFadeBox::currentHeight() const {
    if (animatedHeight_) return *animatedHeight_;
    if (placement_ == Placement::trailingCentred) {
        // As tall as the tallest form, so that a change never moves the row.
        int h = 0;
        for (const auto& c : children_)
            if (c) h = std::max(h, c->sizeHint().height());
        return h;
    }
    return current_ ? current_->sizeHint().height() : 0;
}

QSize CrossFadeBox::sizeHint() const {
    // Hidden children count too, so the width stays put when the current one changes.
    int width = 0;
    for (const auto& c : children_)
        if (c) width = std::max(width, c->sizeHint().width());
    return {width, currentHeight()};
}

QSize CrossFadeBox::minimumSizeHint() const {
    // Side by side with others, the forms are never squeezed.
    if (placement_ == Placement::trailingCentred) return sizeHint();
    int width = 0;
    for (const auto& c : children_)
        if (c) width = std::max(width, c->minimumSizeHint().width());
    return {width, currentHeight()};
}

void CrossFadeBox::place() {
    for (QWidget* c : {static_cast<QWidget*>(leaving_), static_cast<QWidget*>(current_)}) {
        if (!c) continue;
        const QSize hint = c->sizeHint();
        if (placement_ == Placement::fillFromTop) {
            c->setGeometry(0, 0, width(), hint.height());
            continue;
        }
        // In a box 100 wide and 30 high, a child of 60 by 20 lands at x 40, y 5; right to left, at
        // x 0.
        const int w = std::min(width(), hint.width());
        const int x = isRightToLeft() ? 0 : width() - w;
        c->setGeometry(x, std::max(0, (height() - hint.height()) / 2), w, hint.height());
    }
}

void CrossFadeBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool CrossFadeBox::event(QEvent* event) {
    // A child whose size hint changed (a new text) asks its parent to lay it out again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

}  // namespace pelorin::app
