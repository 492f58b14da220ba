/*
 * Renders the SVG icon resources as tinted pixmaps, using the artwork's brightness as a stencil.
 * overlayIcon() collects the results at two pixel densities into one icon.
 */
#include "Runner/Overlays/OverlayIcons.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cmath>

namespace pelorin {

namespace {
QString resourcePath(const QString& symbol) { return QStringLiteral(":/overlays/icons/") + symbol + QStringLiteral(".svg"); }
}  // namespace

bool hasOverlayIcon(const QString& symbol) { return QFile::exists(resourcePath(symbol)); }

QPixmap overlayPixmap(const QString& symbol, const QColor& tint, double points, qreal dpr) {
    QImageReader reader(resourcePath(symbol));
    // The size is in device pixels and at least 1: 18 points at a ratio of 2 give 36.
    int side = std::max(1, int(std::lround(points * dpr)));
    // Set before reading, so that the vector image is rendered at its final size.
    reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // The loop below needs 32-bit pixels whose colour is not premultiplied by alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = row[x];
            double lum = (0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)) / 255.0;
            // Darkness becomes opacity: with an opaque tint, opaque black keeps alpha 255, white
            // drops to 0 and a grey of 128 gives 127.
            int alpha = int(std::lround(qAlpha(p) * (1.0 - lum) * tint.alphaF()));
            row[x] = qRgba(tint.red(), tint.green(), tint.blue(), alpha);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QIcon overlayIcon(const QString& symbol, const QColor& tint, double points) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap p = overlayPixmap(symbol, tint, points, dpr);
        // An unknown symbol adds no pixmap and leaves the icon null.
        if (!p.isNull()) icon.addPixmap(p);
    }
    return icon;
}

}  // namespace pelorin
