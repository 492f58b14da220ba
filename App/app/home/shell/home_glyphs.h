#pragma once
// The home screen's own icons, drawn with QPainter in one colour: gear, download arrow,
// record dot, stop square, timer, video camera.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace pelorin::app {

enum class HomeGlyph { gear, download, recordDot, stop, timer, videoCamera };

void paintHomeGlyph(QPainter& painter, HomeGlyph glyph, const QRectF& box, const QColor& colour);
// The glyph as an icon of `size` pixels (for the kit's buttons).
QIcon homeGlyphIcon(HomeGlyph glyph, const QColor& colour, int size);

}  // namespace pelorin::app
