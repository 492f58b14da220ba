#pragma once
// The timeline's glyphs, drawn with the painter in one colour: as a QIcon for the kit's icon
// buttons (tinted by them) or painted directly into a box.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace pelorin::app {

enum class TimelineGlyph { timeline, add, pin, layers, remove, undo, close, arrowLeft, arrowRight, move, selectAll, tools };

void paintTimelineGlyph(QPainter& painter, TimelineGlyph glyph, const QRectF& box, const QColor& colour);
QIcon timelineIcon(TimelineGlyph glyph);

}  // namespace pelorin::app
