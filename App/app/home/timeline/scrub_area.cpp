/*
 * Turns pointer movement over a bar into seek and peek callbacks, and paints the bar from the
 * times it was last given. A press merely records its position; movement past the slop makes it a
 * drag that seeks on each further move, and a release without a drag is a tap. Seeking does not
 * change the stored position: the playhead moves once setTimes() brings the new one. Times are
 * held in milliseconds and converted to pixels at paint time with the current width.
 */
#include "App/app/home/timeline/scrub_area.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelorin::app {

namespace {
QColor alpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}
}  // namespace

ScrubArea::ScrubArea(Callbacks callbacks, QWidget* parent) : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName("timeline_scrub_area");
    setAccessibleName("Scrub bar");
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, and hovering could not
    // peek.
    setMouseTracking(true);
    refreshRuler();
}

void ScrubArea::setTimes(int64_t durationMs, int64_t positionMs, bool hasDuration) {
    if (durationMs == durationMs_ && positionMs == positionMs_ && hasDuration == hasDuration_) return;
    durationMs_ = durationMs;
    positionMs_ = positionMs;
    hasDuration_ = hasDuration;
    refreshRuler();
    update();
}

// At least 1, because progress(), the hover marker and the ruler divide by it. Without a duration
// the ruler therefore gets a total of 1 ms and, from 100 px width on, shows a single "0:00" tick.
int64_t ScrubArea::totalMs() const { return std::max<int64_t>(1, hasDuration_ ? durationMs_ : 1); }

double ScrubArea::progress() const {
    if (!hasDuration_) return 0.0;
    const int64_t total = totalMs();
    // A position before the start or past the end is pinned to the bar. With 15000 of 60000 ms the
    // result is 0.25, which puts the playhead at x = 200 on an 800 px bar.
    return std::clamp(double(std::clamp<int64_t>(positionMs_, 0, total)) / double(total), 0.0, 1.0);
}

double ScrubArea::playheadX() const { return std::clamp(progress() * width(), 0.0, double(width())); }

double ScrubArea::fractionOf(double x) const {
    double w = width();
    // A width of 1 stands in for an empty one, so the division below stays defined.
    if (!std::isfinite(w) || w <= 0) w = 1;
    return std::clamp(x / w, 0.0, 1.0);
}

void ScrubArea::seekToPercent(double fraction) {
    if (!hasDuration_) return;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Rounds to the nearest millisecond; a fraction of 1 seeks to the duration itself.
    const int64_t ms = std::llround(f * double(std::max<int64_t>(1, durationMs_)));
    if (callbacks_.onSeek) callbacks_.onSeek(ms);
}

void ScrubArea::setHover(std::optional<int64_t> ms) {
    if (hoverMs_ == ms) return;
    hoverMs_ = ms;
    update();
}

// The ruler's inputs: the total and the muted text colour at 28 % and 62 %.
void ScrubArea::refreshRuler() {
    // Builds the wanted ruler and takes it over only when it differs, so calls with nothing new
    // cause no repaint.
    RulerPainter next;
    next.totalMs = totalMs();
    const QColor muted = ui::appTokensOf(this).mutedForeground;
    next.tickColor = alpha(muted, 0.28);
    next.labelColor = alpha(muted, 0.62);
    if (next.shouldRepaint(ruler_)) {
        ruler_ = next;
        update();
    }
}

void ScrubArea::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The ruler holds copies of the theme's colours, so they must be read again when the palette
    // changes.
    if (event->type() == QEvent::PaletteChange) refreshRuler();
}

// ---- pointer

void ScrubArea::mousePressEvent(QMouseEvent* event) {
    // Without a duration there is nothing to seek in, so the press is left to the base class and
    // pressed_ stays false, which also disables drag and tap.
    if (event->button() != Qt::LeftButton || !hasDuration_) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    pressX_ = event->position().x();
    event->accept();
}

void ScrubArea::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_) {
            // Movement under 2 px is swallowed, with no seek and no peek, so a slightly shaky
            // click stays a tap. Pressed at 100, a move to 101 does nothing and one to 102 starts
            // the drag.
            if (std::abs(x - pressX_) < kDragSlopPx) return;
            // Drag start: end any peek, scrub from now on (the first seek comes with the update).
            dragging_ = true;
            if (callbacks_.onPeekEnd) callbacks_.onPeekEnd();
            // Set before the first seek, so whoever asks isScrubbing() from within the callback
            // sees the drag.
            isScrubbing_ = true;
            setHover(std::nullopt);
        }
        updateFromDx(x);
        return;
    }
    if (!hasDuration_ || isScrubbing_) return;
    // Hovering uses the same fraction as seeking, so a click lands on the time that was peeked at.
    const int64_t ms = std::llround(fractionOf(x) * double(totalMs()));
    setHover(ms);
    if (callbacks_.onPeek) callbacks_.onPeek(ms);
}

void ScrubArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        isScrubbing_ = false;
        setHover(std::nullopt);
        // The peek was already ended when the drag began; onPeekEnd can thus come more than once,
        // or with no peek open, and its receiver has to accept that.
        if (callbacks_.onPeekEnd) callbacks_.onPeekEnd();
    } else {
        // A tap at its down position.
        if (callbacks_.onPeekEnd) callbacks_.onPeekEnd();
        // The flag is up just for the length of the seek callback. The seek uses pressX_, not the
        // release position, which may be a pixel away, and it follows onPeekEnd so that the peek
        // is closed first.
        isScrubbing_ = true;
        setHover(std::nullopt);
        updateFromDx(pressX_);
        isScrubbing_ = false;
    }
    event->accept();
}

void ScrubArea::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHover(std::nullopt);
    if (callbacks_.onPeekEnd) callbacks_.onPeekEnd();
}

// ---- painting

void ScrubArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double w = width();
    // The ruler goes first, as the bottom layer. It draws without antialiasing and restores the
    // painter, so smoothing is turned on after it for the round shapes.
    ruler_.paint(p, QSizeF(w, height()));
    p.setRenderHint(QPainter::Antialiasing);
    const auto tokens = ui::appTokensOf(this);
    const QColor primary = ui::themeOf(this).colorScheme.primary;

    const QRectF track(0, kTrackTop, w, kTrackHeight);
    p.setPen(QPen(tokens.trackBorder, 1));
    p.setBrush(tokens.trackSurface);
    p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // At zero progress the fill is skipped, along with its shadow.
    const double fillW = progress() * w;
    if (fillW > 0) {
        const QRectF fill(0, kTrackTop, fillW, kTrackHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(primary, 0.18));  // soft shadow
        p.drawRoundedRect(fill.translated(0, 1.5), 8, 8);
        QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
        gradient.setColorAt(0, primary.lighter(115));
        gradient.setColorAt(1, primary);
        p.setBrush(gradient);
        p.drawRoundedRect(fill, 8, 8);
    }

    if (hoverMs_) {
        // The marker is stored as a time, so it keeps its place in the recording when the width
        // changes.
        const double hx = double(*hoverMs_) / double(totalMs()) * w;
        const QColor marker = alpha(primary, 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(marker);
        p.drawRect(QRectF(hx - 0.75, 2, 1.5, height() - 2 - 4));
        p.drawEllipse(QPointF(hx, 2 + 5), 5, 5);
    }

    // Drawn last, so the playhead stays on top of the fill and the hover marker.
    const double px = playheadX();
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawRect(QRectF(px - 1, 0, 2, height() - 4));
    p.drawEllipse(QPointF(px, 5.5), 5.5, 5.5);
}

}  // namespace pelorin::app
