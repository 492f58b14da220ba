/*
 * Turns a glyph value into an icon: line art is stroked on a 24-unit grid, rendered once into a
 * pixmap and served from a map on later calls. optionsIcon() looks the glyph up and on a miss
 * calls render(), which scales the grid to pixels and lets drawGlyph() make the strokes. The map
 * lasts as long as the program and has no lock, and QPixmap belongs to the GUI thread, so calls
 * must come from that thread.
 */
#include "App/app/home/recording_options/options_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>

namespace pelorin::app {

namespace {

// Strokes one glyph on a 24 x 24 grid.
void drawGlyph(QPainter& p, OptionsGlyph glyph) {
    // The width is in grid units and grows with the painter's scale: 2 units become 8 px on the 96
    // px pixmap. Strokes need 1 unit of room inside the grid, or their outer half is cut off.
    QPen pen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto arrow = [&](QPointF from, QPointF to, QPointF head1, QPointF head2) {
        p.drawLine(from, to);
        p.drawPolyline(QPolygonF{head1, to, head2});
    };
    switch (glyph) {
    case OptionsGlyph::monitor:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 2, 2);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
        break;
    case OptionsGlyph::face:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(8, 9, 2, 2));
        p.drawEllipse(QRectF(14, 9, 2, 2));
        p.setBrush(Qt::NoBrush);
        // Arc angles are sixteenths of a degree, counter-clockwise from three o'clock: 200 to 340
        // degrees passes through the bottom, which makes the smile.
        p.drawArc(QRectF(8, 10, 8, 6), 200 * 16, 140 * 16);
        break;
    case OptionsGlyph::tuning:
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + i * 6;
            p.drawLine(QPointF(3, y), QPointF(21, y));
        }
        // The brush is left filled at the end; no other glyph sees it, because render() makes a
        // new painter each time.
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(8, 6), 2, 2);
        p.drawEllipse(QPointF(16, 12), 2, 2);
        p.drawEllipse(QPointF(11, 18), 2, 2);
        break;
    case OptionsGlyph::refresh: {
        // Sweeps from 60 to 340 degrees and leaves an 80 degree gap on the right; the arrowhead
        // sits at the 60 degree end, near (16, 5).
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.drawPolyline(QPolygonF{QPointF(16, 2.5), QPointF(16.5, 6.5), QPointF(12.5, 7)});
        break;
    }
    case OptionsGlyph::crop:
        p.drawPolyline(QPolygonF{QPointF(6, 2), QPointF(6, 18), QPointF(22, 18)});
        p.drawPolyline(QPolygonF{QPointF(2, 6), QPointF(18, 6), QPointF(18, 22)});
        break;
    case OptionsGlyph::eye: {
        QPainterPath path;
        path.moveTo(2, 12);
        // A quadratic curve goes only halfway to its control point: with both ends at y 12 and the
        // control at y 2, the lid peaks at y 7.
        path.quadTo(12, 2, 22, 12);
        path.quadTo(12, 22, 2, 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case OptionsGlyph::clear:
    case OptionsGlyph::check:
        if (glyph == OptionsGlyph::clear) {
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
        } else {
            p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)});
        }
        break;
    case OptionsGlyph::microphone:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.drawArc(QRectF(5, 6, 14, 12), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 18), QPointF(12, 21));
        break;
    case OptionsGlyph::cameraOff:
        p.drawRoundedRect(QRectF(3, 7, 12, 10), 2, 2);
        p.drawPolygon(QPolygonF{QPointF(15, 11), QPointF(21, 7.5), QPointF(21, 16.5), QPointF(15, 13)});
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case OptionsGlyph::chevronDown: p.drawPolyline(QPolygonF{QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}); break;
    case OptionsGlyph::chevronUp: p.drawPolyline(QPolygonF{QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}); break;
    case OptionsGlyph::arrowNorthWest: arrow({18, 18}, {6, 6}, {6, 14}, {14, 6}); break;
    case OptionsGlyph::arrowNorthEast: arrow({6, 18}, {18, 6}, {10, 6}, {18, 14}); break;
    case OptionsGlyph::arrowSouthWest: arrow({18, 6}, {6, 18}, {6, 10}, {14, 18}); break;
    case OptionsGlyph::arrowSouthEast: arrow({6, 6}, {18, 18}, {18, 10}, {10, 18}); break;
    case OptionsGlyph::canvas:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawRoundedRect(QRectF(7, 8, 10, 8), 1, 1);
        break;
    case OptionsGlyph::sparkles: {
        auto star = [&p](QPointF c, double r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            // Using the centre as control point bends each side inwards: for r = 7 the middle of a
            // side is 1.75 units from the centre on both axes, where a straight side would have
            // 3.5.
            path.quadTo(c, QPointF(c.x() + r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() + r));
            path.quadTo(c, QPointF(c.x() - r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() - r));
            p.drawPath(path);
        };
        star({10, 13}, 7);
        star({18, 5.5}, 3);
        break;
    }
    case OptionsGlyph::exportTray:
        p.drawPolyline(QPolygonF{QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)});
        arrow({12, 15}, {12, 3}, {7.5, 7.5}, {16.5, 7.5});
        break;
    case OptionsGlyph::blocked:
        p.drawEllipse(QRectF(4, 4, 16, 16));
        p.drawLine(QPointF(6.5, 17.5), QPointF(17.5, 6.5));
        break;
    }
}

QIcon render(OptionsGlyph glyph) {
    QPixmap pm(96, 96);
    // A new pixmap has undefined content, so it is cleared before the strokes go on.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(4, 4);
    drawGlyph(p, glyph);
    // The painter must release the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pm);
}

}  // namespace

ui::AppIcon optionsIcon(OptionsGlyph glyph) {
    static std::map<OptionsGlyph, QIcon> cache;
    auto it = cache.find(glyph);
    // A glyph without a case in drawGlyph() would be cached as well, as an empty icon.
    if (it == cache.end()) it = cache.emplace(glyph, render(glyph)).first;
    return ui::AppIcon(it->second);
}

}  // namespace pelorin::app
