/*
 * Draws a canvas picture in memory: the background, then the scaled video with rounded corners,
 * then the cursor clipped to the video. composeCanvasFrame() builds the whole picture, while
 * composeCanvasFrameOver() works on a buffer that still holds the previous one and repaints only
 * what can differ. Both take their geometry from canvas::layerOf() and canvas::pixelSpan(), so the
 * two paths place the video alike. The last two functions prepare the background and sprite
 * pictures used here.
 */
#include "Frameworks/Media/CanvasCompositor.h"

#include "Frameworks/Media/CanvasGeometry.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelorin::media {

namespace {

using canvas::Layer;
using canvas::PixelSpan;
using canvas::Tap;

// ---- Background ----

// 0xAARRGGBB drawn over black, as an opaque pixel in memory order R, G, B, A.
uint32_t premultipliedOverBlack(uint32_t argb) {
    // Blending over black is just scaling by alpha: 0x80FF0000 has alpha 128 and gives R 128, G 0,
    // B 0, with the result's own alpha fixed at 255.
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
    // The image is copied one to one, so it is used only when it has exactly the canvas size;
    // otherwise the plain colour is drawn.
    if (image && image->width == out.width && image->height == out.height) {
        std::memcpy(out.row(y) + size_t(x0) * 4, image->row(y) + size_t(x0) * 4, size_t(x1 - x0) * 4);
        return;
    }
    auto* row = reinterpret_cast<uint32_t*>(out.row(y));
    std::fill(row + x0, row + x1, colour);
}

// The background everywhere the opaque video will not cover (rows with rounded corners whole).
void drawBackground(const CanvasFrameState& st, RgbaImage& out, PixelSpan video, const Layer* layer) {
    const uint32_t colour = premultipliedOverBlack(st.backgroundArgb);
    for (int y = 0; y < out.height; ++y) {
        const bool covered = layer && y >= video.y0 && y < video.y1;
        if (!covered || layer->nearCornerRow(y)) {
            fillBackground(st, out, y, 0, out.width, colour);
        } else {
            fillBackground(st, out, y, 0, video.x0, colour);
            fillBackground(st, out, y, video.x1, out.width, colour);
        }
    }
}

// Under the rounded corners the video is blended with the background: those rows get it back.
void redrawBackgroundUnderCorners(const CanvasFrameState& st, RgbaImage& out, PixelSpan video, const Layer& layer) {
    const uint32_t colour = premultipliedOverBlack(st.backgroundArgb);
    for (int y = video.y0; y < video.y1; ++y)
        if (layer.nearCornerRow(y)) fillBackground(st, out, y, 0, out.width, colour);
}

// Everything but the cursor and the picture in it is the same.
bool sameBackdrop(const CanvasFrameState& a, const CanvasFrameState& b) {
    return a.canvasWidth == b.canvasWidth && a.canvasHeight == b.canvasHeight && a.backgroundArgb == b.backgroundArgb &&
           a.backgroundImage == b.backgroundImage && a.contentFrame == b.contentFrame &&
           a.cornerRadius == b.cornerRadius && a.zoomScale == b.zoomScale && a.zoomCenter == b.zoomCenter &&
           a.zoomAnchor == b.zoomAnchor;
}

// ---- Video ----

// The four 8-bit channels of a pixel spread into 16-bit lanes, so one multiplication weighs
// all four at once.
inline uint64_t spread(uint32_t p) {
    // Keeps the channel order: 0xAABBCCDD becomes 0x00AA00BB00CC00DD. gather() is the inverse.
    uint64_t x = p;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

inline uint32_t gather(uint64_t x) {
    // After the shift in lerp() the upper byte of each lane holds fraction bits of its neighbour;
    // the mask drops them before packing.
    x &= 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return uint32_t(x | (x >> 16));
}

// `f` runs from 0 (all `a`) to 256 (all `b`). A lane reaches at most 255 * 256 + 128 = 65408, so
// nothing carries into the next one. Channels 10 and 20 with f 128 give 3968 >> 8 = 15.
inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t f) {
    return gather((spread(a) * (256 - f) + spread(b) * f + 0x0080008000800080ull) >> 8);
}

// Bilinear in two passes: the two source rows are blended once per canvas row (over the
// columns in use), then each canvas pixel blends two neighbours of that row. Video pictures
// are opaque.
void drawVideo(const RgbaImage& video, const Layer& layer, PixelSpan span, RgbaImage& out) {
    const gfx::Rect& v = layer.video;
    const double radius = layer.radius;
    const canvas::PixelRowSampler cols(canvas::taps(span.x0, span.x1 - span.x0, v.x, video.width / v.width, video.width));
    const auto rows = canvas::taps(span.y0, span.y1 - span.y0, v.y, video.height / v.height, video.height);
    const int first = cols.first();
    std::vector<uint32_t> blended(cols.lineLength());
    std::vector<uint32_t> sampled(cols.count());  // a row with rounded corners, before the mask
    for (int y = span.y0; y < span.y1; ++y) {
        const Tap& ty = rows[size_t(y - span.y0)];
        // Offset by `first` because the row sampler counts its columns from there; only that
        // stretch of the source row is blended.
        const auto* r0 = reinterpret_cast<const uint32_t*>(video.row(ty.i0)) + first;
        const auto* r1 = reinterpret_cast<const uint32_t*>(video.row(ty.i1)) + first;
        const uint32_t* line = r0;
        // With weight 0 the upper row is the result, so it is sampled directly without a copy.
        if (ty.f != 0) {
            canvas::blendRows(reinterpret_cast<const uint8_t*>(r0), reinterpret_cast<const uint8_t*>(r1),
                              reinterpret_cast<uint8_t*>(blended.data()), blended.size() * 4, ty.f);
            line = blended.data();
        }
        auto* dst = reinterpret_cast<uint32_t*>(out.row(y));
        if (!layer.nearCornerRow(y)) {
            cols.sample(line, dst + span.x0, 0xFF000000u);
            continue;
        }
        // Sampled aside, not into `out`, because the corner pixels still need the background that
        // is there.
        cols.sample(line, sampled.data(), 0xFF000000u);
        for (int x = span.x0; x < span.x1; ++x) {
            uint32_t px = sampled[size_t(x - span.x0)];
            // Coverage is taken at the pixel's centre: 256 is fully inside and leaves the video
            // pixel as it is, lower values let the background through.
            const uint32_t cover = canvas::cornerCoverage(x + 0.5, y + 0.5, v, radius);
            if (cover < 256) px = lerp(dst[x], px, cover) | 0xFF000000u;
            dst[x] = px;
        }
    }
}

// ---- Cursor ----

void drawCursor(const CanvasCursor& cursor, gfx::Point at, double scale, PixelSpan clip, RgbaImage& out) {
    const RgbaImage& sprite = *cursor.sprite;
    const double w = cursor.size.width * scale, h = cursor.size.height * scale;
    // Written as !(w > 0) so that a NaN size is rejected as well as zero and negative ones.
    if (!(w > 0) || !(h > 0) || sprite.isEmpty()) return;
    // The anchor is a fraction of the cursor's size: with anchor 0.5 and width 32 the box starts
    // 16 pixels left of the point.
    const gfx::Rect box{at.x - cursor.anchor.x * w, at.y - cursor.anchor.y * h, w, h};
    const PixelSpan span = canvas::intersect(canvas::pixelSpan(box, out.width, out.height), clip);
    for (int y = span.y0; y < span.y1; ++y) {
        // Takes the nearest sprite pixel at the canvas pixel's centre; the clamp keeps rounding at
        // the box's edges inside the sprite.
        const int sy = std::clamp(int((y + 0.5 - box.y) / h * sprite.height), 0, sprite.height - 1);
        uint8_t* dst = out.row(y);
        for (int x = span.x0; x < span.x1; ++x) {
            const int sx = std::clamp(int((x + 0.5 - box.x) / w * sprite.width), 0, sprite.width - 1);
            const uint8_t* s = sprite.at(sx, sy);
            if (s[3] == 0) continue;
            uint8_t* o = dst + x * 4;
            // The sprite is premultiplied, so its colour is added unscaled: 100 at alpha 128 over
            // 200 gives 100 + 99 = 199. The cap at 255 stops wrap-around when a channel exceeds
            // its alpha. The canvas alpha is not touched.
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
    // A buffer that already fits is reused, so drawing frame after frame into the same `out` does
    // not allocate.
    if (out.width != st.canvasWidth || out.height != st.canvasHeight || out.stride != st.canvasWidth * 4)
        out = RgbaImage(st.canvasWidth, st.canvasHeight);
    const auto layer = canvas::layerOf(st, !video.isEmpty());
    if (!layer) {
        drawBackground(st, out, {}, nullptr);
        return;
    }
    const PixelSpan span = canvas::pixelSpan(layer->video, out.width, out.height);
    drawBackground(st, out, span, &*layer);
    if (span.isEmpty()) return;
    drawVideo(video, *layer, span, out);
    if (st.cursorVisible && st.cursor.sprite)
        drawCursor(st.cursor, layer->toCanvas(st.cursor.position), layer->scale, span, out);
}

// `out` must hold the picture drawn for `previous`. The opaque video overwrites the old cursor,
// which was clipped to the same span; only rows with rounded corners need their background back
// first, or the old blend would show through. Anything that moves the video or changes the
// background goes through the full drawing.
void composeCanvasFrameOver(const CanvasFrameState& st, const CanvasFrameState& previous, const RgbaImage& video,
                            RgbaImage& out) {
    const bool sized = out.width == st.canvasWidth && out.height == st.canvasHeight && out.stride == st.canvasWidth * 4;
    const auto layer = canvas::layerOf(st, !video.isEmpty());
    if (!sized || !layer || !sameBackdrop(st, previous) || !canvas::layerOf(previous, true)) {
        composeCanvasFrame(st, video, out);
        return;
    }
    const PixelSpan span = canvas::pixelSpan(layer->video, out.width, out.height);
    if (span.isEmpty()) return;
    redrawBackgroundUnderCorners(st, out, span, *layer);
    drawVideo(video, *layer, span, out);
    if (st.cursorVisible && st.cursor.sprite)
        drawCursor(st.cursor, layer->toCanvas(st.cursor.position), layer->scale, span, out);
}

Result<SharedImage> loadBackgroundImage(const std::string& path, int width, int height) {
    QImage image(QString::fromStdString(path));
    if (image.isNull() || width <= 0 || height <= 0)
        return Error{"MediaImage", 1, "The image \"" + path + "\" could not be read."};
    // The larger factor makes the image cover the canvas, and the excess is cropped evenly. A
    // 1000x500 image for 400x400 gets factor 0.8, becomes 800x400 and loses 200 columns on each
    // side.
    const double f = std::max(double(width) / image.width(), double(height) / image.height());
    // The max() guards against rounding leaving the scaled image smaller than the crop.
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
    // Checked before multiplying, so the byte count stays at or below 2048 * 2048 * 4 and the
    // casts to int below lose nothing.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    const int64_t bytes = width * height * 4;
    // Too little data is refused, since the copy below would read past its end; surplus bytes are
    // ignored.
    if (int64_t(pixels.size()) < bytes) return nullptr;
    auto image = std::make_shared<RgbaImage>(int(width), int(height));
    std::memcpy(image->pixels.data(), pixels.data(), size_t(bytes));
    return image;
}

}  // namespace pelorin::media
