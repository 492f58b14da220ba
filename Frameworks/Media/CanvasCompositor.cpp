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

// 0xAARRGGBB drawn over black, as an opaque pixel in memory order R, G, B, A.
uint32_t premultipliedOverBlack(uint32_t argb) {
    const uint32_t a = (argb >> 24) & 0xFF;
    const uint8_t px[4] = {uint8_t(((argb >> 16) & 0xFF) * a / 255), uint8_t(((argb >> 8) & 0xFF) * a / 255),
                           uint8_t((argb & 0xFF) * a / 255), 255};
    uint32_t word;
    std::memcpy(&word, px, 4);
    return word;
}

// Fills columns [x0, x1) of row y with the background.
void fillBackground(const CanvasFrameState& st, RgbaImage& out, int y, int x0, int x1, uint32_t colour) {
    if (x1 <= x0) return;
    const auto& image = st.backgroundImage;
    if (image && image->width == out.width && image->height == out.height) {
        std::memcpy(out.row(y) + size_t(x0) * 4, image->row(y) + size_t(x0) * 4, size_t(x1 - x0) * 4);
        return;
    }
    auto* row = reinterpret_cast<uint32_t*>(out.row(y));
    std::fill(row + x0, row + x1, colour);
}

// The background everywhere the opaque video will not cover (rows with rounded corners whole).
void drawBackground(const CanvasFrameState& st, RgbaImage& out, PixelSpan video, const gfx::Rect& v, double radius) {
    const uint32_t colour = premultipliedOverBlack(st.backgroundArgb);
    for (int y = 0; y < out.height; ++y) {
        const bool covered = y >= video.y0 && y < video.y1;
        const bool nearEdge = radius > 0 && (y + 0.5 < v.y + radius || y + 0.5 > v.maxY() - radius);
        if (!covered || nearEdge) {
            fillBackground(st, out, y, 0, out.width, colour);
        } else {
            fillBackground(st, out, y, 0, video.x0, colour);
            fillBackground(st, out, y, video.x1, out.width, colour);
        }
    }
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
        if (f >= 256) { i0 = std::min(i0 + 1, sourceSize - 1); f = 0; }
        out[size_t(k)] = {i0, std::min(i0 + 1, sourceSize - 1), f};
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

// The four 8-bit channels of a pixel spread into 16-bit lanes, so one multiplication weighs
// all four at once.
inline uint64_t spread(uint32_t p) {
    uint64_t x = p;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

inline uint32_t gather(uint64_t x) {
    x &= 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return uint32_t(x | (x >> 16));
}

inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t f) {
    return gather((spread(a) * (256 - f) + spread(b) * f + 0x0080008000800080ull) >> 8);
}

// out = a x (256 - f) / 256 + b x f / 256, byte by byte (a loop the compiler turns into SIMD).
void blendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t n, uint32_t f) {
    const uint16_t wf = uint16_t(f), wa = uint16_t(256 - f);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((uint16_t(a[i] * wa + b[i] * wf + 128)) >> 8);
}

// Bilinear in two passes: the two source rows are blended once per canvas row (over the
// columns in use), then each canvas pixel blends two neighbours of that row. Video pictures
// are opaque.
void drawVideo(const RgbaImage& video, const gfx::Rect& v, double radius, PixelSpan span, RgbaImage& out) {
    const auto cols = taps(span.x0, span.x1 - span.x0, v.x, video.width / v.width, video.width);
    const auto rows = taps(span.y0, span.y1 - span.y0, v.y, video.height / v.height, video.height);
    const int first = cols.front().i0, last = cols.back().i1;
    std::vector<uint32_t> blended(size_t(last - first + 1));
    for (int y = span.y0; y < span.y1; ++y) {
        const Tap& ty = rows[size_t(y - span.y0)];
        const auto* r0 = reinterpret_cast<const uint32_t*>(video.row(ty.i0)) + first;
        const auto* r1 = reinterpret_cast<const uint32_t*>(video.row(ty.i1)) + first;
        const uint32_t* line = r0;
        if (ty.f != 0) {
            blendRows(reinterpret_cast<const uint8_t*>(r0), reinterpret_cast<const uint8_t*>(r1),
                      reinterpret_cast<uint8_t*>(blended.data()), blended.size() * 4, ty.f);
            line = blended.data();
        }
        auto* dst = reinterpret_cast<uint32_t*>(out.row(y));
        const bool nearEdge = radius > 0 && (y + 0.5 < v.y + radius || y + 0.5 > v.maxY() - radius);
        for (int x = span.x0; x < span.x1; ++x) {
            const Tap& tx = cols[size_t(x - span.x0)];
            uint32_t px = lerp(line[tx.i0 - first], line[tx.i1 - first], tx.f) | 0xFF000000u;
            if (nearEdge) {
                const uint32_t cover = cornerCoverage(x + 0.5, y + 0.5, v, radius);
                if (cover < 256) px = lerp(dst[x], px, cover) | 0xFF000000u;
            }
            dst[x] = px;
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
    const gfx::Rect& cf = st.contentFrame;
    if (video.isEmpty() || !(cf.width > 0) || !(cf.height > 0)) {
        drawBackground(st, out, {}, {}, 0);
        return;
    }
    const double s = std::isfinite(st.zoomScale) ? std::max(st.zoomScale, 0.0001) : 1.0;
    auto toCanvas = [&](gfx::Point p) {
        return gfx::Point{st.zoomAnchor.x + s * (p.x - st.zoomCenter.x), st.zoomAnchor.y + s * (p.y - st.zoomCenter.y)};
    };
    const gfx::Point origin = toCanvas({cf.x, cf.y});
    const gfx::Rect v{origin.x, origin.y, cf.width * s, cf.height * s};
    const double radius = std::clamp(std::isfinite(st.cornerRadius) ? st.cornerRadius : 0.0, 0.0,
                                     std::min(cf.width, cf.height) / 2) * s;
    const PixelSpan span = pixelSpan(v, out.width, out.height);
    drawBackground(st, out, span, v, radius);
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
