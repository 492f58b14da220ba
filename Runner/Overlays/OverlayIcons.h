#pragma once
// The overlays' icons: our own SVG resources named after the symbols the bar and the popover
// show ("record.circle", "mic", ...), drawn at a size in points and tinted: dark parts take the
// tint, white parts become transparent. An unknown symbol gives a null pixmap.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace pelorin {

QPixmap overlayPixmap(const QString& symbol, const QColor& tint, double points, qreal devicePixelRatio = 1.0);
QIcon overlayIcon(const QString& symbol, const QColor& tint, double points);
// Whether a symbol has a resource.
bool hasOverlayIcon(const QString& symbol);

}  // namespace pelorin
