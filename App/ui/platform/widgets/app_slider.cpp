/*
 * Implements a horizontal slider that handles the pointer and arrow keys itself and reports
 * through callbacks. Input becomes a raw value, handleChanged normalises it, stores it in
 * lastValue_ and passes it on; value_ stays untouched, so the thumb moves once the caller hands
 * the value back through setValue. The base class's integer position is a mirror, refreshed by
 * syncPosition after a value or range change. Painting and hit testing share trackInset, so a
 * thumb centre maps back to its value.
 */
#include "App/ui/platform/widgets/app_slider.h"

#include "App/ui/theme/theme_host.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace pelorin::ui {
namespace {

constexpr int kPositions = 1000;  // integer positions of a continuous slider

}  // namespace

double normalizeSliderValue(double x, const SliderRange& r) {
    // A range may run backwards (min above max); std::clamp needs ordered bounds, so they are
    // sorted first. NaN becomes the lower bound.
    const double lo = std::min(r.min, r.max);
    const double hi = std::max(r.min, r.max);
    const double v = std::clamp(std::isnan(x) ? lo : x, lo, hi);
    if (r.divisions <= 0) return v;
    const double step = (r.max - r.min) / r.divisions;
    // An empty range (min equal to max) would divide zero by zero below.
    if (step == 0) return v;
    // With min 0, max 10 and 4 divisions the step is 2.5: 6.25 is 2.5 steps, rounds to 3 and gives
    // 7.5. Counting from r.min with a signed step keeps this working for a backwards range.
    const double snapped = r.min + step * std::round((v - r.min) / step);  // std::round: halves away from zero
    return std::clamp(snapped, lo, hi);
}

AppSlider::AppSlider(double value, SliderRange range, std::function<void(double)> onChanged,
                     std::function<void(double)> onChangeEnd, QWidget* parent)
    : QAbstractSlider(parent), value_(value), range_(range), onChangeEnd_(std::move(onChangeEnd)),
      form_(sliderForm()) {
    setObjectName(QStringLiteral("app_slider"));  // callers give their own id
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lastValue_ = shownValue();
    // With the slider as receiver, Qt drops the connection when it is destroyed.
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    setOnChanged(std::move(onChanged));
    syncPosition();
}

void AppSlider::setValue(double value) {
    value_ = value;
    lastValue_ = shownValue();
    syncPosition();
    update();
}

void AppSlider::setRange(SliderRange range) {
    range_ = range;
    lastValue_ = shownValue();
    syncPosition();
    update();
}

void AppSlider::setOnChanged(std::function<void(double)> onChanged) {
    onChanged_ = std::move(onChanged);
    lastValue_ = shownValue();
    // Losing the callback in mid-drag ends the drag, so restoring it before the release does not
    // resume it.
    if (!onChanged_) pointerActive_ = false;
    setEnabled(isInteractive());
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void AppSlider::setOnChangeEnd(std::function<void(double)> onChangeEnd) { onChangeEnd_ = std::move(onChangeEnd); }

void AppSlider::syncPosition() {
    // The integer position keeps accessibility and the stock slider value in step.
    const int positions = range_.divisions > 0 ? range_.divisions : kPositions;
    const double span = range_.max - range_.min;
    // With range 0 to 10, 4 divisions and value 5 the position is 2 of 4; a continuous 0 to 1
    // slider at 0.25 gets 250 of 1000.
    const int pos = span == 0 ? 0 : static_cast<int>(std::lround((shownValue() - range_.min) / span * positions));
    // Keeps the base class's change signals from firing for what is just a mirror update.
    const QSignalBlocker block(this);
    // The calls must name the base class: this class hides both names, and its own setValue would
    // call syncPosition again without end. The range goes first, or the position could be clamped
    // to the old one.
    QAbstractSlider::setRange(0, positions);
    QAbstractSlider::setValue(pos);
}

double AppSlider::step() const {
    const double span = range_.max - range_.min;
    return range_.divisions > 0 ? span / range_.divisions : span / 20.0;
}

double AppSlider::trackInset() const { return form_ == ControlForm::macos ? 10 : 16; }

// At width 200 and inset 16 the usable track is 168, so 0.25 of a 0 to 1 range lands at 16 + 42 =
// 58, or at 142 right to left.
double AppSlider::xForValue(double value) const {
    const double span = range_.max - range_.min;
    const double f = span == 0 ? 0 : (normalizeSliderValue(value, range_) - range_.min) / span;
    const double inset = trackInset();
    const double usable = std::max(0.0, width() - 2 * inset);
    return isRightToLeft() ? width() - inset - f * usable : inset + f * usable;
}

double AppSlider::valueAtX(double x) const {
    const double inset = trackInset();
    // At least 1, as the next line divides by it. The result is not snapped; handleChanged does
    // that.
    const double usable = std::max(1.0, width() - 2 * inset);
    double f = (x - inset) / usable;
    if (isRightToLeft()) f = 1 - f;
    return range_.min + std::clamp(f, 0.0, 1.0) * (range_.max - range_.min);
}

void AppSlider::handleChanged(double raw) {
    // Stored before the callback runs, because handlePointerEnd and keyPressEvent report this
    // field afterwards.
    lastValue_ = normalizeSliderValue(raw, range_);
    if (onChanged_) onChanged_(lastValue_);
}

void AppSlider::handlePointerEnd() {
    if (!isInteractive() || !pointerActive_) return;
    // Cleared before the callback, which therefore already sees the drag as over; a further
    // release reports nothing.
    pointerActive_ = false;
    if (onChangeEnd_) onChangeEnd_(lastValue_);
}

void AppSlider::mousePressEvent(QMouseEvent* event) {
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pointerActive_ = true;
    setSliderDown(true);
    // A press counts as a change at once, so a plain tap has a value to report on release.
    handleChanged(valueAtX(event->position().x()));
    event->accept();
}

void AppSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isInteractive() || !pointerActive_) return;
    handleChanged(valueAtX(event->position().x()));
}

void AppSlider::mouseReleaseEvent(QMouseEvent* event) {
    setSliderDown(false);
    if (event->button() == Qt::LeftButton) handlePointerEnd();
}

void AppSlider::keyPressEvent(QKeyEvent* event) {
    if (!isInteractive()) return;
    int direction = 0;
    switch (event->key()) {
        case Qt::Key_Right: direction = isRightToLeft() ? -1 : 1; break;
        case Qt::Key_Left: direction = isRightToLeft() ? 1 : -1; break;
        case Qt::Key_Up: direction = 1; break;
        case Qt::Key_Down: direction = -1; break;
        // Goes past QAbstractSlider, whose Home, End and Page keys would move the integer position
        // without reaching onChanged.
        default: QWidget::keyPressEvent(event); return;
    }
    handleChanged(shownValue() + direction * step());
    // A key press has no release phase here, so each one is a complete edit and reports its end
    // immediately.
    if (onChangeEnd_) onChangeEnd_(lastValue_);
}

// Ignoring the event lets a parent, such as a scroll area, handle it instead of changing the
// value.
void AppSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

QSize AppSlider::sizeHint() const { return {200, form_ == ControlForm::macos ? 24 : 32}; }

QSize AppSlider::minimumSizeHint() const { return {60, sizeHint().height()}; }

void AppSlider::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const double inset = trackInset();
    const double thumbX = xForValue(shownValue());
    const double startX = isRightToLeft() ? width() - inset : inset;
    const double endX = isRightToLeft() ? inset : width() - inset;
    if (form_ == ControlForm::macos) {
        if (!isInteractive()) p.setOpacity(0.55);
        const MacosThemeData m = macosThemeOf(this);
        const double h = 4;
        p.setPen(Qt::NoPen);
        p.setBrush(t.colorScheme.surfaceContainerHighest);
        // Right to left, the start lies to the right of the end and the thumb; min and max keep
        // the rectangle's corners in order.
        p.drawRoundedRect(QRectF(QPointF(std::min(startX, endX), cy - h / 2), QPointF(std::max(startX, endX), cy + h / 2)),
                          h / 2, h / 2);
        p.setBrush(m.primary);
        p.drawRoundedRect(QRectF(QPointF(std::min(startX, thumbX), cy - h / 2), QPointF(std::max(startX, thumbX), cy + h / 2)),
                          h / 2, h / 2);
        const QRectF thumb(thumbX - 10, cy - 10, 20, 20);
        p.setBrush(withOpacity(argb(0xFF000000), 0.2));
        // The shadow is the same 20 px circle shifted down 0.7 px; the 19 px white disc drawn next
        // leaves its rim showing.
        p.drawEllipse(thumb.translated(0, 0.7));
        p.setBrush(argb(0xFFFFFFFF));
        p.drawEllipse(thumb.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    const SliderTheme& s = t.sliders;
    const bool on = isInteractive();
    const double h = s.trackHeight;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? s.inactiveTrack : s.disabledInactiveTrack);
    p.drawRoundedRect(QRectF(QPointF(std::min(startX, endX), cy - h / 2), QPointF(std::max(startX, endX), cy + h / 2)),
                      h / 2, h / 2);
    p.setBrush(on ? s.activeTrack : s.disabledActiveTrack);
    p.drawRoundedRect(QRectF(QPointF(std::min(startX, thumbX), cy - h / 2), QPointF(std::max(startX, thumbX), cy + h / 2)),
                      h / 2, h / 2);
    // The halo is painted before the thumb so that the thumb stays on top.
    if (on && (isSliderDown() || underMouse() || hasFocus())) {
        p.setBrush(s.overlay);
        p.drawEllipse(QPointF(thumbX, cy), s.overlayRadius, s.overlayRadius);
    }
    p.setBrush(on ? s.thumb : s.disabledActiveTrack);
    p.drawEllipse(QPointF(thumbX, cy), s.thumbRadius, s.thumbRadius);
}

}  // namespace pelorin::ui
