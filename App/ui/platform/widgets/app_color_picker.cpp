/*
 * Draws a saturation/value area with a hue strip and an optional opacity strip beneath it, and
 * turns drags on them into a colour. The state is four fractions from 0 to 1, from which color()
 * builds the result. Painting and hit testing take their rectangles from the same three functions,
 * so a change of geometry reaches both. A press picks the part to drag, and moves feed dragTo()
 * with that part until the release; each step repaints and emits colorChanged.
 */
#include "App/ui/platform/widgets/app_color_picker.h"

#include "App/ui/theme/theme_host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelorin::ui {

namespace {

constexpr int kStripHeight = 14;
constexpr int kGap = 12;

// Gives 0 on the first pixel and 1 on the last, hence length - 1: at 239 of 240 the result is 1.
// Clamping covers drags that leave the widget, and a length of 1 or less would divide by zero.
double fraction(int at, int from, int length) { return length <= 1 ? 0 : std::clamp(double(at - from) / (length - 1), 0.0, 1.0); }

void paintThumb(QPainter& p, QPointF centre, const QColor& fill) {
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(fill);
    p.drawEllipse(centre, 7, 7);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 8.5, 8.5);
}

// Squares of 7 px; odd rows start 7 px later, which makes the pattern alternate. The save and
// restore give the caller its own clip back.
void paintChecks(QPainter& p, const QRect& r) {
    p.save();
    p.setClipRect(r);
    p.fillRect(r, Qt::white);
    for (int y = r.top(); y < r.bottom(); y += 7)
        for (int x = r.left() + ((y - r.top()) / 7 % 2) * 7; x < r.right(); x += 14) p.fillRect(x, y, 7, 7, QColor(0xCC, 0xCC, 0xCC));
    p.restore();
}

}  // namespace

AppColorPicker::AppColorPicker(QColor initial, bool withOpacity, int width, QWidget* parent)
    : QWidget(parent), withOpacity_(withOpacity) {
    setObjectName(QStringLiteral("app_color_picker"));
    const QColor hsv = initial.toHsv();
    // Qt reports a hue of -1 for greys, which becomes 0 here to stay in range.
    hue_ = std::max(0.0, double(hsv.hsvHueF()));
    saturation_ = hsv.hsvSaturationF();
    value_ = hsv.valueF();
    opacity_ = withOpacity ? initial.alphaF() : 1.0;
    // Must add up to the three areas below. At width 240 the value area takes 187, and each strip
    // adds 12 + 14, giving 213, or 239 with opacity.
    const int height = int(width * 0.78) + (kGap + kStripHeight) * (withOpacity ? 2 : 1);
    setFixedSize(width, height);
    setCursor(Qt::CrossCursor);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

QColor AppColorPicker::color() const { return QColor::fromHsvF(float(hue_), float(saturation_), float(value_), float(opacity_)); }

QRect AppColorPicker::valueArea() const { return {0, 0, width(), int(width() * 0.78)}; }

QRect AppColorPicker::hueStrip() const { return {0, valueArea().bottom() + 1 + kGap, width(), kStripHeight}; }

QRect AppColorPicker::opacityStrip() const {
    return withOpacity_ ? QRect(0, hueStrip().bottom() + 1 + kGap, width(), kStripHeight) : QRect();
}

void AppColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect area = valueArea();
    QPainterPath areaShape;
    areaShape.addRoundedRect(QRectF(area), 8, 8);
    p.save();
    p.setClipPath(areaShape);
    // White to pure hue across, then clear to black down on top of it, gives the HSV plane:
    // saturation grows to the right and value falls towards the bottom.
    QLinearGradient across(area.topLeft(), area.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromHsvF(float(hue_), 1, 1));
    p.fillRect(area, across);
    QLinearGradient down(area.topLeft(), area.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, Qt::black);
    p.fillRect(area, down);
    p.restore();
    const QColor opaque = QColor::fromHsvF(float(hue_), float(saturation_), float(value_));
    paintThumb(p, {area.left() + saturation_ * (area.width() - 1), area.top() + (1 - value_) * (area.height() - 1)}, opaque);

    const double radius = kStripHeight / 2.0;
    const QRect hue = hueStrip();
    QLinearGradient spectrum(hue.topLeft(), hue.topRight());
    // Seven stops a sixth apart run through red, yellow, green, cyan, blue, magenta and back to
    // red. The last is held just under 1, where the hue circle closes.
    for (int i = 0; i <= 6; ++i) spectrum.setColorAt(i / 6.0, QColor::fromHsvF(float(std::min(i / 6.0, 0.9999)), 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(spectrum);
    p.drawRoundedRect(QRectF(hue), radius, radius);
    paintThumb(p, {hue.left() + radius + hue_ * (hue.width() - 2 * radius), hue.center().y() + 0.5},
               QColor::fromHsvF(float(hue_), 1, 1));

    if (!withOpacity_) return;
    const QRect alpha = opacityStrip();
    QPainterPath strip;
    strip.addRoundedRect(QRectF(alpha), radius, radius);
    p.save();
    p.setClipPath(strip);
    paintChecks(p, alpha);
    QLinearGradient fade(alpha.topLeft(), alpha.topRight());
    // The clear end keeps the colour and drops only its alpha, so the checks show through a fade
    // of one colour.
    QColor clear = opaque;
    clear.setAlpha(0);
    fade.setColorAt(0, clear);
    fade.setColorAt(1, opaque);
    p.fillRect(alpha, fade);
    p.restore();
    paintThumb(p, {alpha.left() + radius + opacity_ * (alpha.width() - 2 * radius), alpha.center().y() + 0.5}, color());
}

void AppColorPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // Strips can be grabbed 6 px above and below their edges. That is half the gap, so the grab
    // zones of the two strips don't overlap. Without opacity its strip is null and can't be hit.
    auto near = [&at](const QRect& r) { return !r.isNull() && r.adjusted(0, -kGap / 2, 0, kGap / 2).contains(at); };
    if (valueArea().contains(at)) dragging_ = Part::value;
    else if (near(hueStrip())) dragging_ = Part::hue;
    else if (near(opacityStrip())) dragging_ = Part::opacity;
    else dragging_ = Part::none;
    dragTo(at);
    event->accept();
}

void AppColorPicker::mouseMoveEvent(QMouseEvent* event) {
    // The part stays the one that was pressed, even when the pointer crosses into another one.
    if (dragging_ != Part::none) dragTo(event->position().toPoint());
}

void AppColorPicker::mouseReleaseEvent(QMouseEvent*) { dragging_ = Part::none; }

void AppColorPicker::dragTo(QPoint at) {
    switch (dragging_) {
    case Part::none: return;
    case Part::value: {
        const QRect area = valueArea();
        saturation_ = fraction(at.x(), area.left(), area.width());
        // Flipped because y grows downwards: the top row is value 1 and the bottom row 0.
        value_ = 1 - fraction(at.y(), area.top(), area.height());
        break;
    }
    case Part::hue: hue_ = std::min(fraction(at.x(), 0, width()), 0.9999); break;
    case Part::opacity: opacity_ = fraction(at.x(), 0, width()); break;
    }
    update();
    emit colorChanged(color());
}

}  // namespace pelorin::ui
