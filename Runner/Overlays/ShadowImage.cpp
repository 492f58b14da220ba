/*
 * Rasterises the path into an 8-bit coverage mask, blurs that mask as floats, then writes it out
 * as the alpha of a black image. The blur stays within the given size and treats everything
 * outside as empty, so the caller has to leave room around the shape for the shadow to spread.
 */
#include "Runner/Overlays/ShadowImage.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace pelorin {

namespace {

// One horizontal or vertical box pass over the alpha plane.
void boxPass(std::vector<float>& a, int w, int h, int r, bool horizontal) {
    if (r <= 0) return;
    std::vector<float> out(a.size());
    int n = horizontal ? w : h, lines = horizontal ? h : w;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? a[size_t(l) * w + i] : a[size_t(i) * w + l]; };
        auto put = [&](int i) -> float& { return horizontal ? out[size_t(l) * w + i] : out[size_t(i) * w + l]; };
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? at(i) : 0;
        for (int i = 0; i < n; ++i) {
            put(i) = sum / float(2 * r + 1);
            int add = i + r + 1, drop = i - r;
            if (add < n) sum += at(add);
            if (drop >= 0) sum -= at(drop);
        }
    }
    a.swap(out);
}

}  // namespace

QImage makeShadowImage(QSize size, const QPainterPath& shape, double radius, double opacity) {
    int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return {};
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, Qt::black);
    }
    std::vector<float> a(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = row[x] / 255.0f;
    }
    // Half the radius, rounded: 10 gives 5, an 11-pixel window; below 1 gives 0 and no blur.
    int box = std::max(0, int(radius / 2 + 0.5));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(a, w, h, box, true);
        boxPass(a, w, h, box, false);
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int alpha = std::clamp(int(a[size_t(y) * w + x] * opacity * 255 + 0.5f), 0, 255);
            row[x] = qRgba(0, 0, 0, alpha);
        }
    }
    return out;
}

}  // namespace pelorin
