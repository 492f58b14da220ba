/*
 * Draws each glyph from fractions of the box's shorter side, so one set of numbers serves a
 * 64-pixel state icon and an 18-pixel button icon alike. homeGlyphIcon runs the same drawing into
 * a pixmap to make a QIcon.
 */
#include "App/app/home/shell/home_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace pelorin::app {

// Expects a square box: several glyphs mix offsets from the centre with offsets from the box's
// edges, and these agree only when both sides are equal. The painter's state is saved and
// restored, so the caller's pen and brush survive.
void paintHomeGlyph(QPainter& p, HomeGlyph glyph, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // A tenth of the size, never under one pixel: 1.8 for an 18-pixel glyph. The filled glyphs do
    // not use this pen.
    QPen pen(colour, std::max(1.0, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case HomeGlyph::gear: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, s * 0.16, s * 0.16);
        // Eight teeth, 45 degrees apart, reach from the ring at 0.30 out to 0.44.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * s * 0.30, c + QPointF(std::cos(a), std::sin(a)) * s * 0.44);
        }
        p.drawEllipse(c, s * 0.30, s * 0.30);
        break;
    }
    case HomeGlyph::download: {
        p.setPen(pen);
        p.drawLine(QPointF(c.x(), box.top() + s * 0.12), QPointF(c.x(), box.top() + s * 0.66));
        p.drawLine(QPointF(c.x() - s * 0.24, box.top() + s * 0.44), QPointF(c.x(), box.top() + s * 0.68));
        p.drawLine(QPointF(c.x() + s * 0.24, box.top() + s * 0.44), QPointF(c.x(), box.top() + s * 0.68));
        p.drawLine(QPointF(box.left() + s * 0.18, box.top() + s * 0.88), QPointF(box.right() - s * 0.18, box.top() + s * 0.88));
        break;
    }
    case HomeGlyph::recordDot:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(c, s * 0.32, s * 0.32);
        break;
    case HomeGlyph::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(c.x() - s * 0.3, c.y() - s * 0.3, s * 0.6, s * 0.6), s * 0.08, s * 0.08);
        break;
    case HomeGlyph::timer:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(c.x(), c.y() + s * 0.06), s * 0.36, s * 0.36);
        p.drawLine(QPointF(c.x(), c.y() + s * 0.06), QPointF(c.x(), c.y() - s * 0.16));
        p.drawLine(QPointF(c.x() - s * 0.12, box.top() + s * 0.08), QPointF(c.x() + s * 0.12, box.top() + s * 0.08));
        break;
    case HomeGlyph::videoCamera: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(box.left() + s * 0.06, c.y() - s * 0.24, s * 0.6, s * 0.48), s * 0.08, s * 0.08);
        // The lens widens away from the body and starts 4% of the size after it: at 64 pixels the
        // body ends at 42.24 and the lens begins at 44.8.
        QPainterPath lens;
        lens.moveTo(box.left() + s * 0.70, c.y() - s * 0.08);
        lens.lineTo(box.left() + s * 0.94, c.y() - s * 0.22);
        lens.lineTo(box.left() + s * 0.94, c.y() + s * 0.22);
        lens.lineTo(box.left() + s * 0.70, c.y() + s * 0.08);
        lens.closeSubpath();
        p.drawPath(lens);
        break;
    }
    }
    p.restore();
}

QIcon homeGlyphIcon(HomeGlyph glyph, const QColor& colour, int size) {
    // Twice the pixels with a device pixel ratio of 2 keeps the icon sharp on dense screens while
    // drawing stays in logical units: size 18 makes a 36 x 36 pixmap painted in a box of 18.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintHomeGlyph(p, glyph, QRectF(0, 0, size, size), colour);
    return QIcon(pm);
}

}  // namespace pelorin::app
