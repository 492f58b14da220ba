/*
 * Draws each glyph as strokes from fixed coordinates, so one set of shapes serves every size.
 * paintTimelineGlyph() maps a 24-unit grid onto the target box and then runs the case for the
 * glyph. timelineIcon() uses the same function on a transparent pixmap, so icons and directly
 * painted glyphs match. The painter's state is saved and restored around the drawing, and callers
 * keep their own pen, brush and transform.
 */
#include "App/app/home/timeline/timeline_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelorin::app {

// Glyphs are drawn on a 24 x 24 grid scaled into the box.
void paintTimelineGlyph(QPainter& p, TimelineGlyph glyph, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The pen width scales with the grid: 2 units become about 1.4 px in a 17 px box and 4 px in
    // the 48 px icon. A box that is not square stretches the glyph.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The barbs end 4 units above and below the tip, shifted by dx. A positive dx makes the head
    // point left, a negative one right; up and down are not possible with it.
    auto arrowHead = [&](QPointF tip, double dx) {
        p.drawLine(tip, tip + QPointF(dx, -4));
        p.drawLine(tip, tip + QPointF(dx, 4));
    };
    // There is no default case: a new enumerator draws nothing until it gets a case here.
    switch (glyph) {
    case TimelineGlyph::timeline:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawLine(QPointF(3, 14), QPointF(21, 14));
        p.drawLine(QPointF(9, 14), QPointF(9, 19));
        break;
    case TimelineGlyph::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case TimelineGlyph::pin: {
        QPainterPath head;
        head.moveTo(8, 4);
        head.lineTo(16, 4);
        head.lineTo(15, 10);
        head.lineTo(18, 14);
        head.lineTo(6, 14);
        head.lineTo(9, 10);
        head.closeSubpath();
        p.drawPath(head);
        p.drawLine(QPointF(12, 14), QPointF(12, 21));
        break;
    }
    case TimelineGlyph::layers: {
        QPolygonF top({{12, 4}, {21, 9}, {12, 14}, {3, 9}});
        p.drawPolygon(top);
        // An open line repeats the lower edges of the diamond 4 units further down, so it reads as
        // a second sheet partly covered by the first.
        p.drawPolyline(QPolygonF({{3, 13}, {12, 18}, {21, 13}}));
        break;
    }
    case TimelineGlyph::remove:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(9, 7), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(15, 7));
        p.drawPolyline(QPolygonF({{6, 7}, {7, 20}, {17, 20}, {18, 7}}));
        p.drawLine(QPointF(10, 11), QPointF(10, 16));
        p.drawLine(QPointF(14, 11), QPointF(14, 16));
        break;
    case TimelineGlyph::undo: {
        QPainterPath path;
        path.moveTo(5, 10);
        path.lineTo(15, 10);
        // The curve bulges to the right and joins the upper line to the lower one, making a U-turn
        // that ends at the arrow head on the left.
        path.cubicTo(22, 10, 22, 20, 15, 20);
        path.lineTo(9, 20);
        p.drawPath(path);
        arrowHead({5, 10}, 4);
        break;
    }
    case TimelineGlyph::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case TimelineGlyph::arrowLeft:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        arrowHead({5, 12}, 5);
        break;
    case TimelineGlyph::arrowRight:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        arrowHead({19, 12}, -5);
        break;
    case TimelineGlyph::move:
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        arrowHead({3, 12}, 3);
        arrowHead({21, 12}, -3);
        // The vertical heads are written out line by line, since arrowHead() handles left and
        // right only.
        p.drawLine(QPointF(12, 3), QPointF(9, 6));
        p.drawLine(QPointF(12, 3), QPointF(15, 6));
        p.drawLine(QPointF(12, 21), QPointF(9, 18));
        p.drawLine(QPointF(12, 21), QPointF(15, 18));
        break;
    case TimelineGlyph::selectAll:
        p.setPen(QPen(colour, 2.0, Qt::DashLine, Qt::RoundCap));
        p.drawRect(QRectF(4, 4, 16, 16));
        // Back to the solid pen, or the inner square would be dashed as well.
        p.setPen(pen);
        p.drawRect(QRectF(9, 9, 6, 6));
        break;
    case TimelineGlyph::tools:
        p.drawRoundedRect(QRectF(4, 6, 16, 12), 2, 2);
        p.drawLine(QPointF(8, 10), QPointF(16, 10));
        p.drawLine(QPointF(8, 14), QPointF(13, 14));
        break;
    }
    p.restore();
}

QIcon timelineIcon(TimelineGlyph glyph) {
    // Twice the grid size, so each unit covers two pixels. Black serves as the ink because the
    // icon's shape is what counts once a button tints it.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintTimelineGlyph(p, glyph, QRectF(0, 0, 48, 48), Qt::black);
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace pelorin::app
