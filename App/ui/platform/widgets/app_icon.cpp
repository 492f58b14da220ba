/*
 * Paints a kit icon in a single colour by one of two routes. Built-in glyphs are stroked as
 * vectors on a scaled painter, while a `QIcon` is rendered to a pixmap, recoloured through its
 * alpha and then drawn. `paintIcon` saves and restores the painter around both, which lets
 * `strokeGlyph` change pen and brush freely.
 */
#include "App/ui/platform/widgets/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelorin::ui {
namespace {

// Glyphs are drawn on a 24-unit grid scaled into the box.
void strokeGlyph(QPainter& p, KitGlyph glyph, const QColor& colour) {
    // The pen width is in grid units and scales with the painter: 2.0 comes out as 1.5 px in an 18
    // px box.
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case KitGlyph::infoOutlined:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
            // Dots are filled without a pen, because a 2-unit outline would grow the radius from
            // 1.3 to 2.3.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 7.8), 1.3, 1.3);
            break;
        case KitGlyph::checkCircleOutlined:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawPolyline(QPolygonF({QPointF(8, 12.2), QPointF(10.8, 15), QPointF(16.2, 9.4)}));
            break;
        case KitGlyph::warningRounded: {
            QPainterPath tri;
            tri.moveTo(12, 3.5);
            tri.lineTo(21.5, 20);
            tri.lineTo(2.5, 20);
            // Closing the path gives the last corner a round join like the others, rather than two
            // loose line ends.
            tri.closeSubpath();
            p.drawPath(tri);
            p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 17), 1.3, 1.3);
            break;
        }
        case KitGlyph::errorOutlined:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 7), QPointF(12, 13));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
            break;
        case KitGlyph::selectAllRounded:
            // The dashes apply to the outer frame only; the inner square is a plain fill.
            p.setPen(QPen(colour, 2.0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(8, 8, 8, 8), 1.5, 1.5);
            break;
        case KitGlyph::chevronDown:
            p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
            break;
        case KitGlyph::check:
            // This replaces the shared pen with a heavier one for the bare tick.
            p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(5.5, 12.5), QPointF(10, 17), QPointF(18.5, 7.5)}));
            break;
        case KitGlyph::alertBubble: {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(2.5, 3, 19, 14.5), 4, 4);
            // The tail is a separate open subpath that starts and ends on the bubble's bottom
            // edge, y 17.5 (3 + 14.5).
            bubble.moveTo(8, 17.5);
            bubble.lineTo(7, 21.5);
            bubble.lineTo(12, 17.5);
            p.drawPath(bubble);
            p.drawLine(QPointF(12, 6.5), QPointF(12, 11.5));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 14.2), 1.2, 1.2);
            break;
        }
        case KitGlyph::close:
            p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
            p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
            break;
        case KitGlyph::none: break;
    }
}

}  // namespace

void paintIcon(QPainter& painter, const AppIcon& icon, const QRectF& box, const QColor& colour) {
    // An empty box stops here, before it could produce a zero scale or an empty pixmap request.
    if (icon.isNull() || box.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A glyph takes precedence if both a glyph and a `QIcon` are set.
    if (icon.glyph != KitGlyph::none) {
        painter.translate(box.topLeft());
        // Each axis scales on its own, so a box that is not square stretches the glyph.
        painter.scale(box.width() / 24.0, box.height() / 24.0);
        strokeGlyph(painter, icon.glyph, colour);
    } else {
        // The pixmap is requested at the target's pixel ratio to stay sharp: at ratio 2 an 18-unit
        // box asks for up to 36 pixels a side.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QPixmap pm = icon.icon.pixmap(box.size().toSize(), dpr);
        QPainter tint(&pm);
        // SourceIn keeps the icon's alpha as a mask and replaces its colours, so a multicoloured
        // icon becomes a flat silhouette.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), colour);
        // Painting on the pixmap has to end before it serves as a source below.
        tint.end();
        // `QIcon` may return a smaller pixmap than requested; drawing into the box rectangle
        // scales it up to fit.
        painter.drawPixmap(box.toRect(), pm);
    }
    painter.restore();
}

}  // namespace pelorin::ui
