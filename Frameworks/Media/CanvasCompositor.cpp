#include "Frameworks/Media/CanvasCompositor.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelorin::media {

namespace {

// Pixel rows [y0, y1) and columns [x0, x1) whose centres lie inside `r`, clipped to the canvas.
struct PixelSpan {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
};

PixelSpan pixelSpan(const gfx::Rect& r, int width, int height) {
    auto lo = [](double v, int limit) { return int(std::clamp(std::ceil(v - 0.5), 0.0, double(limit))); };
    return {lo(r.x, width), lo(r.maxX(), width), lo(r.y, height), lo(r.maxY(), height)};
}

PixelSpan intersect(PixelSpan a, PixelSpan b) {
    return {std::max(a.x0, b.x0), std::min(a.x1, b.x1), std::max(a.y0, b.y0), std::min(a.y1, b.y1)};
}

// ---- Background ----

void fillColour(RgbaImage& out, uint32_t argb) {
    const uint32_t a = (argb >> 24) & 0xFF;
    const uint8_t px[4] = {uint8_t(((argb >> 16) & 0xFF) * a / 255), uint8_t(((argb >> 8) & 0xFF) * a / 255),
                           uint8_t((argb & 0xFF) * a / 255), 255};
    uint32_t word;
    std::memcpy(&word, px, 4);
    for (int y = 0; y < out.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.row(y));
        std::fill(row, row + out.width, word);
    }
}

void drawBackground(const CanvasFrameState& st, RgbaImage& out) {
    const auto& image = st.backgroundImage;
    if (image && image->width == out.width && image->height == out.height) {
        for (int y = 0; y < out.height; ++y) std::memcpy(out.row(y), image->row(y), size_t(out.width) * 4);
        return;
    }
    fillColour(out, st.backgroundArgb);
}

// ---- Video ----

struct Tap {
    int i0, i1;     // neighbouring source indices
    uint32_t f;     // weight of i1, 0..256
};

std::vector<Tap> taps(int first, int count, double origin, double step, int sourceSize) {
    std::vector<Tap> out(size_t(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        const double u = ((first + k) + 0.5 - origin) * step - 0.5;
        const double fl = std::floor(u);
        int i0 = int(fl);
        uint32_t f = uint32_t(std::lround((u - fl) * 256));
        if (i0 < 0) { i0 = 0; f = 0; }
        if (i0 >= sourceSize - 1) { i0 = sourceSize - 1; f = 0; }
        out[size_t(k)] = {i0, std::min(i0 + 1, sourceSize - 1), std::min<uint32_t>(f, 256)};
    }
    return out;
}

// Coverage (0..256) of the rounded mask at a pixel centre near a corner; 256 elsewhere.
uint32_t cornerCoverage(double px, double py, const gfx::Rect& v, double r) {
    if (r <= 0) return 256;
    double cx, cy;
    if (px < v.x + r) cx = v.x + r;
    else if (px > v.maxX() - r) cx = v.maxX() - r;
    else return 256;
    if (py < v.y + r) cy = v.y + r;
    else if (py > v.maxY() - r) cy = v.maxY() - r;
    else return 256;
    const double d = std::hypot(px - cx, py - cy);
    return uint32_t(std::clamp((r - d + 0.5) * 256, 0.0, 256.0));
}

void drawVideo(const RgbaImage& video, const gfx::Rect& v, double radius, PixelSpan span, RgbaImage& out) {
    const auto cols = taps(span.x0, span.x1 - span.x0, v.x, video.width / v.width, video.width);
    const auto rows = taps(span.y0, span.y1 - span.y0, v.y, video.height / v.height, video.height);
    for (int y = span.y0; y < span.y1; ++y) {
        const Tap& ty = rows[size_t(y - span.y0)];
        const uint8_t* r0 = video.row(ty.i0);
        const uint8_t* r1 = video.row(ty.i1);
        const uint32_t fy = ty.f, gy = 256 - fy;
        uint8_t* dst = out.row(y);
        const bool nearEdge = radius > 0 && (y + 0.5 < v.y + radius || y + 0.5 > v.maxY() - radius);
        for (int x = span.x0; x < span.x1; ++x) {
            const Tap& tx = cols[size_t(x - span.x0)];
            const uint8_t* a = r0 + tx.i0 * 4;
            const uint8_t* b = r0 + tx.i1 * 4;
            const uint8_t* c = r1 + tx.i0 * 4;
            const uint8_t* d = r1 + tx.i1 * 4;
            const uint32_t fx = tx.f, gx = 256 - fx;
            uint8_t* o = dst + x * 4;
            const uint32_t cover = nearEdge ? cornerCoverage(x + 0.5, y + 0.5, v, radius) : 256;
            uint32_t px[4];
            for (int ch = 0; ch < 4; ++ch) {
                const uint32_t top = a[ch] * gx + b[ch] * fx;
                const uint32_t bottom = c[ch] * gx + d[ch] * fx;
                px[ch] = (top * gy + bottom * fy + 32768) >> 16;
            }
            if (cover == 256 && px[3] == 255) {
                o[0] = uint8_t(px[0]); o[1] = uint8_t(px[1]); o[2] = uint8_t(px[2]); o[3] = 255;
                continue;
            }
            const uint32_t srcA = px[3] * cover / 256;
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = uint8_t(std::min<uint32_t>(255, (px[ch] * cover / 256) + o[ch] * (255 - srcA) / 255));
            o[3] = 255;
        }
    }
}

// ---- Cursor ----

void drawCursor(const CanvasCursor& cursor, gfx::Point at, double scale, PixelSpan clip, RgbaImage& out) {
    const RgbaImage& sprite = *cursor.sprite;
    const double w = cursor.size.width * scale, h = cursor.size.height * scale;
    if (!(w > 0) || !(h > 0) || sprite.isEmpty()) return;
    const gfx::Rect box{at.x - cursor.anchor.x * w, at.y - cursor.anchor.y * h, w, h};
    const PixelSpan span = intersect(pixelSpan(box, out.width, out.height), clip);
    for (int y = span.y0; y < span.y1; ++y) {
        const int sy = std::clamp(int((y + 0.5 - box.y) / h * sprite.height), 0, sprite.height - 1);
        uint8_t* dst = out.row(y);
        for (int x = span.x0; x < span.x1; ++x) {
            const int sx = std::clamp(int((x + 0.5 - box.x) / w * sprite.width), 0, sprite.width - 1);
            const uint8_t* s = sprite.at(sx, sy);
            if (s[3] == 0) continue;
            uint8_t* o = dst + x * 4;
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = uint8_t(std::min<uint32_t>(255, s[ch] + o[ch] * (255u - s[3]) / 255));
        }
    }
}

}  // namespace

void composeCanvasFrame(const CanvasFrameState& st, const RgbaImage& video, RgbaImage& out) {
    if (st.canvasWidth <= 0 || st.canvasHeight <= 0) {
        out = RgbaImage();
        return;
    }
    if (out.width != st.canvasWidth || out.height != st.canvasHeight || out.stride != st.canvasWidth * 4)
        out = RgbaImage(st.canvasWidth, st.canvasHeight);
    drawBackground(st, out);

    const gfx::Rect& cf = st.contentFrame;
    if (video.isEmpty() || !(cf.width > 0) || !(cf.height > 0)) return;
    const double s = std::isfinite(st.zoomScale) ? std::max(st.zoomScale, 0.0001) : 1.0;
    auto toCanvas = [&](gfx::Point p) {
        return gfx::Point{st.zoomAnchor.x + s * (p.x - st.zoomCenter.x), st.zoomAnchor.y + s * (p.y - st.zoomCenter.y)};
    };
    const gfx::Point origin = toCanvas({cf.x, cf.y});
    const gfx::Rect v{origin.x, origin.y, cf.width * s, cf.height * s};
    const double radius = std::clamp(std::isfinite(st.cornerRadius) ? st.cornerRadius : 0.0, 0.0,
                                     std::min(cf.width, cf.height) / 2) * s;
    const PixelSpan span = pixelSpan(v, out.width, out.height);
    if (span.isEmpty()) return;
    drawVideo(video, v, radius, span, out);
    if (st.cursorVisible && st.cursor.sprite) drawCursor(st.cursor, toCanvas(st.cursor.position), s, span, out);
}

Result<SharedImage> loadBackgroundImage(const std::string& path, int width, int height) {
    QImage image(QString::fromStdString(path));
    if (image.isNull() || width <= 0 || height <= 0)
        return Error{"MediaImage", 1, "The image \"" + path + "\" could not be read."};
    const double f = std::max(double(width) / image.width(), double(height) / image.height());
    const int sw = std::max(width, int(std::ceil(image.width() * f)));
    const int sh = std::max(height, int(std::ceil(image.height() * f)));
    QImage scaled = image.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .copy((sw - width) / 2, (sh - height) / 2, width, height)
                        .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto out = std::make_shared<RgbaImage>(width, height);
    for (int y = 0; y < height; ++y) std::memcpy(out->row(y), scaled.constScanLine(y), size_t(width) * 4);
    return SharedImage(std::move(out));
}

SharedImage makeSpriteImage(int64_t width, int64_t height, const std::vector<uint8_t>& pixels) {
    constexpr int64_t kMaxSide = 2048;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    const int64_t bytes = width * height * 4;
    if (int64_t(pixels.size()) < bytes) return nullptr;
    auto image = std::make_shared<RgbaImage>(int(width), int(height));
    std::memcpy(image->pixels.data(), pixels.data(), size_t(bytes));
    return image;
}

}  // namespace pelorin::media
