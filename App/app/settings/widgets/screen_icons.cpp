/*
 * Draws line icons as vector paths on a 24 x 24 grid and wraps them as icons. screenIcon() puts a
 * GlyphEngine into a QIcon; when the icon is painted, the engine maps the grid onto the target
 * rectangle, mirrors it if asked, and calls drawGlyph(). That function collects the whole shape in
 * one path and strokes it once with a single pen, so the glyphs share one line weight and nothing
 * is filled. No bitmap is stored, so an icon stays sharp at any size.
 */
#include "App/app/settings/widgets/screen_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelorin::app {

namespace {

// Expects a painter already scaled so that one unit is a 24th of the icon's side. The cases only
// add to the path; the stroke after the switch makes them visible, so a glyph without a case would
// draw nothing.
void drawGlyph(QPainter& p, ScreenGlyph g) {
    QPainterPath path;
    switch (g) {
    case ScreenGlyph::grid:
        // Squares of 7 units at 4 and 13 span 4 to 11 and 13 to 20, leaving a gap of 2 and equal
        // margins of 4.
        for (int x : {4, 13})
            for (int y : {4, 13}) path.addRoundedRect(x, y, 7, 7, 1.5, 1.5);
        break;
    case ScreenGlyph::keyboard:
        path.addRoundedRect(2, 6, 20, 12, 2, 2);
        // Four keys, at x 5, 9, 13 and 17. The 1.8 pen covers the inside of a 1.5 square, so each
        // appears as a solid block about 3.3 units wide.
        for (int x = 5; x <= 17; x += 4) path.addRect(x, 9, 1.5, 1.5);
        path.moveTo(7, 15);
        path.lineTo(17, 15);
        break;
    case ScreenGlyph::lockShield:
    case ScreenGlyph::shield:
        path.moveTo(12, 2.5);
        path.lineTo(20, 5.5);
        path.lineTo(20, 11);
        // The two curves mirror each other about x = 12 and meet at the bottom tip (12, 21.5); a
        // change to one needs the matching change to the other.
        path.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
        path.cubicTo(7.5, 19.5, 4, 16, 4, 11);
        path.lineTo(4, 5.5);
        path.closeSubpath();
        if (g == ScreenGlyph::lockShield) {
            path.addRect(9, 11, 6, 5);
            path.moveTo(10, 11);
            path.lineTo(10, 9.5);
            // Starting at 180 degrees, the point (10, 9.5), a sweep of -180 runs clockwise over
            // the top to (14, 9.5) and forms the shackle.
            path.arcTo(10, 7.5, 4, 4, 180, -180);
            path.lineTo(14, 11);
        }
        break;
    case ScreenGlyph::wrench:
        path.moveTo(14.5, 3.5);
        path.arcTo(13, 3, 8, 8, 150, -300);
        path.lineTo(5, 19);
        path.lineTo(5, 19);
        path.moveTo(14, 10);
        path.lineTo(4, 20);
        break;
    case ScreenGlyph::info:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.moveTo(12, 11);
        path.lineTo(12, 17);
        // With a radius of 0.6 and a pen reaching 0.9 to either side, the outline closes up into a
        // solid dot of radius 1.5.
        path.addEllipse(QPointF(12, 7.5), 0.6, 0.6);
        break;
    case ScreenGlyph::close:
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
        break;
    case ScreenGlyph::refresh:
        // arcMoveTo() goes to the arc's start without drawing; arcTo() alone would first draw a
        // line from the path's current point. The sweep of 290 degrees leaves an opening of 70,
        // and the arrow head sits by the start.
        path.arcMoveTo(4, 4, 16, 16, 60);
        path.arcTo(4, 4, 16, 16, 60, 290);
        path.moveTo(16, 3);
        path.lineTo(16.5, 7);
        path.lineTo(20.5, 6.5);
        break;
    case ScreenGlyph::folder:
    case ScreenGlyph::folderPlus:
        path.moveTo(3, 6);
        path.lineTo(9, 6);
        path.lineTo(11, 8);
        path.lineTo(21, 8);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        // The plus is centred on (12, 13.5), midway between the folder body's edges at y 8 and 19.
        if (g == ScreenGlyph::folderPlus) {
            path.moveTo(12, 10.5);
            path.lineTo(12, 16.5);
            path.moveTo(9, 13.5);
            path.lineTo(15, 13.5);
        }
        break;
    case ScreenGlyph::document:
        path.moveTo(6, 3);
        path.lineTo(14, 3);
        path.lineTo(19, 8);
        path.lineTo(19, 21);
        path.lineTo(6, 21);
        path.closeSubpath();
        path.moveTo(9, 12);
        path.lineTo(16, 12);
        path.moveTo(9, 16);
        path.lineTo(16, 16);
        break;
    case ScreenGlyph::clipboard:
    case ScreenGlyph::copy:
        path.addRoundedRect(5, 5, 14, 16, 2, 2);
        // The clip spans y 3 to 7 and so straddles the board's top edge at 5.
        path.addRoundedRect(9, 3, 6, 4, 1, 1);
        break;
    case ScreenGlyph::globe:
        path.addEllipse(QPointF(12, 12), 9, 9);
        // The narrow ellipse has the same height as the outer circle, so the two touch at the
        // poles like meridians.
        path.addEllipse(QPointF(12, 12), 4, 9);
        path.moveTo(3, 12);
        path.lineTo(21, 12);
        break;
    case ScreenGlyph::envelope:
        path.addRoundedRect(3, 6, 18, 12, 2, 2);
        path.moveTo(3.5, 7);
        path.lineTo(12, 13);
        path.lineTo(20.5, 7);
        break;
    case ScreenGlyph::arrowUpRight:
        path.moveTo(7, 17);
        path.lineTo(17, 7);
        path.moveTo(9, 7);
        path.lineTo(17, 7);
        path.lineTo(17, 15);
        break;
    case ScreenGlyph::videoCamera:
        path.addRoundedRect(3, 7, 13, 10, 2, 2);
        // The lens starts and ends on the body's right edge at x = 16, which closes the shape
        // without closeSubpath().
        path.moveTo(16, 11);
        path.lineTo(21, 8);
        path.lineTo(21, 16);
        path.lineTo(16, 13);
        break;
    case ScreenGlyph::desktop:
        path.addRoundedRect(3, 4, 18, 12, 1.5, 1.5);
        path.moveTo(12, 16);
        path.lineTo(12, 20);
        path.moveTo(8, 20);
        path.lineTo(16, 20);
        break;
    case ScreenGlyph::microphone:
        path.addRoundedRect(9, 3, 6, 11, 3, 3);
        path.moveTo(6, 11);
        // The curve's lowest point is halfway along, at 0.25 x 11 + 0.75 x 19 = 17, which is where
        // the stem below begins.
        path.cubicTo(6, 19, 18, 19, 18, 11);
        path.moveTo(12, 17);
        path.lineTo(12, 21);
        break;
    case ScreenGlyph::mouse:
        path.addRoundedRect(7, 3, 10, 18, 5, 5);
        path.moveTo(12, 6);
        path.lineTo(12, 9);
        break;
    case ScreenGlyph::hand:
        path.moveTo(7, 13);
        path.lineTo(7, 6);
        path.moveTo(10, 12);
        path.lineTo(10, 4);
        path.moveTo(13, 12);
        path.lineTo(13, 4.5);
        path.moveTo(16, 12);
        path.lineTo(16, 6);
        // Back to the foot of the first finger, from which the palm sweeps round and up to the tip
        // of the last one.
        path.moveTo(7, 13);
        path.cubicTo(7, 20, 16, 22, 17, 15);
        path.lineTo(16, 6);
        break;
    case ScreenGlyph::film:
        path.addRoundedRect(4, 3, 16, 18, 1.5, 1.5);
        path.moveTo(8, 3);
        path.lineTo(8, 21);
        path.moveTo(16, 3);
        path.lineTo(16, 21);
        path.moveTo(4, 12);
        path.lineTo(20, 12);
        break;
    case ScreenGlyph::target:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.addEllipse(QPointF(12, 12), 5, 5);
        path.addEllipse(QPointF(12, 12), 1, 1);
        break;
    case ScreenGlyph::heart:
        path.moveTo(12, 20);
        // The left half runs from the bottom tip to the notch at (12, 8); the right half repeats
        // it mirrored about x = 12.
        path.cubicTo(2, 13, 3, 4, 9, 5);
        path.cubicTo(11, 5.5, 12, 7, 12, 8);
        path.cubicTo(12, 7, 13, 5.5, 15, 5);
        path.cubicTo(21, 4, 22, 13, 12, 20);
        break;
    case ScreenGlyph::question:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.moveTo(9.5, 9.5);
        path.cubicTo(9.5, 6, 14.5, 6, 14.5, 9.5);
        path.cubicTo(14.5, 11.5, 12, 11.5, 12, 14);
        path.addEllipse(QPointF(12, 17), 0.6, 0.6);
        break;
    case ScreenGlyph::arrowForward:
        path.moveTo(4, 12);
        path.lineTo(20, 12);
        path.moveTo(14, 6);
        path.lineTo(20, 12);
        path.lineTo(14, 18);
        break;
    case ScreenGlyph::chevronLeft:
        path.moveTo(15, 5);
        path.lineTo(8, 12);
        path.lineTo(15, 19);
        break;
    case ScreenGlyph::chevronRight:
        path.moveTo(9, 5);
        path.lineTo(16, 12);
        path.lineTo(9, 19);
        break;
    case ScreenGlyph::check:
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19, 7);
        break;
    case ScreenGlyph::cursorRays:
        path.moveTo(10, 10);
        path.lineTo(20, 14);
        path.lineTo(15.5, 15.5);
        path.lineTo(14, 20);
        path.closeSubpath();
        path.moveTo(7, 3);
        path.lineTo(7.5, 6);
        path.moveTo(3, 7);
        path.lineTo(6, 7.5);
        path.moveTo(3.5, 3.5);
        path.lineTo(5.5, 5.5);
        break;
    }
    // The width is in grid units and scales with the icon: 1.8 becomes 1.2 pixels at size 16 and
    // 3.6 at size 48.
    p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Holds just the glyph and the mirror flag, and ignores the icon mode and state when painting.
class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(ScreenGlyph glyph, bool mirrored) : glyph_(glyph), mirrored_(mirrored) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        // The painter belongs to the caller, so the transform, pen and brush changed below must be
        // undone by restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        if (mirrored_) {
            // Together these map x to 24 - x. For chevronRight, 9 and 16 become 15 and 8, exactly
            // the points of chevronLeft. The shift must come before the flip, or the glyph would
            // land outside the rectangle.
            painter->translate(24, 0);
            painter->scale(-1, 1);
        }
        drawGlyph(*painter, glyph_);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new QPixmap has undefined contents, so it is cleared before the strokes go on.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // QIcon calls this when a shared icon needs an engine of its own; the caller owns the result.
    QIconEngine* clone() const override { return new GlyphEngine(glyph_, mirrored_); }

private:
    ScreenGlyph glyph_;
    bool mirrored_;
};

}  // namespace

// The QIcon takes ownership of the engine.
ui::AppIcon screenIcon(ScreenGlyph glyph) { return ui::AppIcon(QIcon(new GlyphEngine(glyph, false))); }

ui::AppIcon screenIcon(ScreenGlyph glyph, Qt::LayoutDirection direction) {
    return ui::AppIcon(QIcon(new GlyphEngine(glyph, direction == Qt::RightToLeft)));
}

}  // namespace pelorin::app
