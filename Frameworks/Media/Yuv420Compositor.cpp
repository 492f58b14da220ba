/*
 * Builds one canvas picture directly in 4:2:0 planes, without going through RGBA: background
 * first, then the video layer with its rounded corners, then the cursor sprite. The order matters,
 * because partly covered samples are blended with what the output already holds. Cover ties the
 * passes together: the background pass leaves out exactly those samples that the video passes
 * later overwrite by plain copy, so a change to one side's spans needs the same change on the
 * other. The scratch buffer and the converted background image live in the compositor between
 * calls, so one compositor must not compose on two threads at once.
 */
#include "Frameworks/Media/Yuv420Compositor.h"

#include "Frameworks/Media/CanvasGeometry.h"
#include "Frameworks/Media/YuvConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelorin::media {

namespace {

using canvas::Layer;
using canvas::PixelSpan;
using canvas::Tap;

// ---- Background ----

// What lies under the video: a flat colour, or the canvas-sized image in 4:2:0.
struct Background {
    // Black in limited range: luma 16 with neutral chroma 128.
    YuvColour colour{16, 128, 128};
    // Borrowed, and takes precedence over the colour. It must have the output's size, since fill()
    // uses the same coordinates for both.
    const Yuv420Picture* image = nullptr;

    // x0, x1 and y count samples of the given plane, so chroma callers pass halved values. An
    // empty range is ignored, which lets callers pass the strips beside a layer that touches the
    // canvas edge.
    void fill(const Yuv420Planes& out, int plane, int y, int x0, int x1) const {
        if (x1 <= x0) return;
        uint8_t* row = out.data[plane] + size_t(y) * size_t(out.stride[plane]);
        if (image) {
            std::memcpy(row + x0, image->row(plane, y) + x0, size_t(x1 - x0));
            return;
        }
        std::memset(row + x0, plane == 0 ? colour.y : plane == 1 ? colour.u : colour.v, size_t(x1 - x0));
    }
};

// The planes carry no alpha, so a translucent colour is darkened to its look on black: 0x80FF0000
// has alpha 128 and gives RGB (128, 0, 0).
YuvColour colourOverBlack(uint32_t argb) {
    const uint32_t a = (argb >> 24) & 0xFF;
    return yuvOfRgb(int(((argb >> 16) & 0xFF) * a / 255), int(((argb >> 8) & 0xFF) * a / 255), int((argb & 0xFF) * a / 255));
}

// ---- Coverage of the video layer ----

// Where the opaque video lies: pixel coverage (0..256) and the chroma samples it covers.
struct Cover {
    const Layer* layer = nullptr;
    PixelSpan span;        // pixels whose centres lie in the layer
    PixelSpan chroma;      // chroma samples with at least one such pixel
    PixelSpan fullChroma;  // chroma samples all four of whose pixels lie in it

    // Whole coverage is 256, not 255, so that mix() can divide by a shift and return the video
    // sample unchanged.
    uint32_t pixel(int x, int y) const {
        if (!layer || !span.contains(x, y)) return 0;
        if (!layer->nearCornerRow(y)) return 256;
        return canvas::cornerCoverage(x + 0.5, y + 0.5, layer->video, layer->radius);
    }
    // Averages the four pixels under one chroma sample; those outside the span count as 0. With
    // two pixels whole and two outside, (512 + 2) / 4 gives 128, an even blend.
    uint32_t chromaSample(int cx, int cy) const {
        return (pixel(2 * cx, 2 * cy) + pixel(2 * cx + 1, 2 * cy) + pixel(2 * cx, 2 * cy + 1) + pixel(2 * cx + 1, 2 * cy + 1) + 2) / 4;
    }
    // Pixel columns [x0, x1) of a row with rounded corners whose coverage is whole: those
    // between the two corners' circles.
    PixelSpan wholeColumns() const {
        const gfx::Rect& v = layer->video;
        // A pixel counts when its centre lies between the corner circles' centres. With v.x = 10,
        // maxX = 110 and radius 8 the columns are 18 to 101, so x1 is 102. A large radius can
        // leave x1 at or below x0, which callers must check.
        const int x0 = int(std::ceil(v.x + layer->radius - 0.5)), x1 = int(std::floor(v.maxX() - layer->radius - 0.5)) + 1;
        // Only the columns are meaningful here; the rows are left at 0.
        return {std::max(x0, span.x0), std::min(x1, span.x1), 0, 0};
    }
    // Chroma row cy is wholly video between fullChroma's columns.
    bool plainChromaRow(int cy) const {
        return cy >= fullChroma.y0 && cy < fullChroma.y1 && !layer->nearCornerRow(2 * cy) && !layer->nearCornerRow(2 * cy + 1);
    }
};

Cover coverOf(const Layer* layer, int width, int height) {
    Cover c;
    c.layer = layer;
    if (!layer) return c;
    c.span = canvas::pixelSpan(layer->video, width, height);
    if (c.span.isEmpty()) return c;
    // The touched samples round outwards and the full ones inwards. Pixel columns [3, 10) give
    // chroma [1, 5) and fullChroma [2, 5): sample 1 covers pixels 2 and 3, of which only 3 is
    // video.
    c.chroma = {c.span.x0 / 2, (c.span.x1 + 1) / 2, c.span.y0 / 2, (c.span.y1 + 1) / 2};
    c.fullChroma = {(c.span.x0 + 1) / 2, c.span.x1 / 2, (c.span.y0 + 1) / 2, c.span.y1 / 2};
    return c;
}

void drawBackground(const Background& bg, const Cover& cover, const Yuv420Planes& out) {
    for (int y = 0; y < out.height; ++y) {
        const bool covered = !cover.span.isEmpty() && y >= cover.span.y0 && y < cover.span.y1;
        // Rows crossing a rounded corner are filled across, because drawLuma() blends the corner
        // pixels with what lies here.
        if (!covered || cover.layer->nearCornerRow(y)) {
            bg.fill(out, 0, y, 0, out.width);
        } else {
            bg.fill(out, 0, y, 0, cover.span.x0);
            bg.fill(out, 0, y, cover.span.x1, out.width);
        }
    }
    const int cw = out.width / 2;
    for (int cy = 0; cy < out.height / 2; ++cy) {
        for (int plane = 1; plane <= 2; ++plane) {
            if (cover.span.isEmpty() || !cover.plainChromaRow(cy)) {
                bg.fill(out, plane, cy, 0, cw);
            } else {
                // Only the fully covered samples are left out; an edge sample that shares its
                // block with the background is blended later and needs a value underneath.
                bg.fill(out, plane, cy, 0, cover.fullChroma.x0);
                bg.fill(out, plane, cy, cover.fullChroma.x1, cw);
            }
        }
    }
}

// ---- Video ----

// Bilinear samples of one source plane for the destination samples of `span`, row by row:
// the two source rows are blended once per row, then each sample blends two neighbours.
class PlaneSampler {
public:
    PlaneSampler(const uint8_t* plane, int stride, int width, int height, const gfx::Rect& dest, PixelSpan span,
                 std::vector<uint8_t>& scratch)
        : plane_(plane), stride_(stride), span_(span),
          rows_(canvas::taps(span.y0, span.y1 - span.y0, dest.y, height / dest.height, height)),
          cols_(canvas::taps(span.x0, span.x1 - span.x0, dest.x, width / dest.width, width)), scratch_(scratch) {
        // The buffer holds the blended source line, 16 bytes of padding, then the output samples.
        // Each new sampler resizes it, so samplers sharing a scratch buffer must be used one after
        // another.
        scratch_.resize(cols_.lineLength() + 16 + cols_.count());
    }

    // The samples of destination row y, columns span.x0 .. span.x1 - 1.
    const uint8_t* row(int y) {
        // y must lie within the span given to the constructor. The result points into the scratch
        // buffer and is overwritten by the next call.
        const Tap& ty = rows_[size_t(y - span_.y0)];
        const uint8_t* r0 = plane_ + size_t(ty.i0) * size_t(stride_) + cols_.first();
        const uint8_t* r1 = plane_ + size_t(ty.i1) * size_t(stride_) + cols_.first();
        // The blended line always lives in the scratch buffer, padded for the sampler's wide reads.
        uint8_t* line = scratch_.data();
        canvas::blendRows(r0, r1, line, cols_.lineLength(), ty.f);
        uint8_t* out = line + cols_.lineLength() + 16;
        cols_.sample(line, out);
        return out;
    }

private:
    const uint8_t* plane_;
    int stride_;
    PixelSpan span_;
    std::vector<Tap> rows_;
    canvas::RowSampler cols_;
    std::vector<uint8_t>& scratch_;
};

// The weights add up to 256 and 128 rounds to nearest: under 16, over 235 and cover 128 give 32256
// >> 8 = 126. Cover 0 returns the lower sample exactly.
inline uint8_t mix(uint32_t under, uint32_t over, uint32_t cover) {
    return uint8_t((under * (256 - cover) + over * cover + 128) >> 8);
}

void drawLuma(const Yuv420Picture& video, const Cover& cover, const Yuv420Planes& out, std::vector<uint8_t>& scratch) {
    const PixelSpan& span = cover.span;
    PlaneSampler sampler(video.data[0], video.stride[0], video.width, video.height, cover.layer->video, span, scratch);
    for (int y = span.y0; y < span.y1; ++y) {
        const uint8_t* src = sampler.row(y);
        uint8_t* dst = out.data[0] + size_t(y) * size_t(out.stride[0]) + span.x0;
        if (!cover.layer->nearCornerRow(y)) {
            std::memcpy(dst, src, size_t(span.x1 - span.x0));
            continue;
        }
        const PixelSpan whole = cover.wholeColumns();
        for (int x = span.x0; x < span.x1; ++x) {
            if (x == whole.x0 && whole.x1 > x) {
                std::memcpy(dst + (x - span.x0), src + (x - span.x0), size_t(whole.x1 - x));
                // Stops one short because the loop's own increment then lands on the first pixel
                // of the right corner.
                x = whole.x1 - 1;
                continue;
            }
            const uint32_t c = cover.pixel(x, y);
            dst[x - span.x0] = c >= 256 ? src[x - span.x0] : mix(dst[x - span.x0], src[x - span.x0], c);
        }
    }
}

void drawChroma(const Yuv420Picture& video, const Cover& cover, const Yuv420Planes& out, std::vector<uint8_t>& scratch) {
    const PixelSpan& span = cover.chroma;
    const gfx::Rect& v = cover.layer->video;
    // Chroma planes have half the resolution both ways, so the layer is halved too, keeping its
    // fractional position.
    const gfx::Rect half{v.x / 2, v.y / 2, v.width / 2, v.height / 2};
    // In rows with rounded corners, the samples between the corners whose four pixels are whole.
    const PixelSpan whole = cover.wholeColumns();
    const int wholeFrom = (whole.x0 + 1) / 2, wholeTo = whole.x1 / 2;
    for (int plane = 1; plane <= 2; ++plane) {
        PlaneSampler sampler(video.data[plane], video.stride[plane], video.width / 2, video.height / 2, half, span, scratch);
        for (int cy = span.y0; cy < span.y1; ++cy) {
            // Shifted back so that source and destination are both indexed by cx.
            const uint8_t* src = sampler.row(cy) - span.x0;
            uint8_t* dst = out.data[plane] + size_t(cy) * size_t(out.stride[plane]);
            const bool plain = cover.plainChromaRow(cy);
            const bool rowsInside = cy >= cover.fullChroma.y0 && cy < cover.fullChroma.y1;
            // Plain rows copy the fully covered samples, and corner rows copy those between the
            // corners. A row only half inside the layer gets span.x1, which cx never reaches, so
            // each of its samples is blended by coverage.
            const int copyFrom = plain ? cover.fullChroma.x0 : rowsInside ? wholeFrom : span.x1;
            const int copyTo = plain ? cover.fullChroma.x1 : rowsInside ? wholeTo : span.x1;
            for (int cx = span.x0; cx < span.x1; ++cx) {
                if (cx == copyFrom && copyTo > cx) {
                    std::memcpy(dst + cx, src + cx, size_t(copyTo - cx));
                    cx = copyTo - 1;
                    continue;
                }
                const uint32_t c = cover.chromaSample(cx, cy);
                dst[cx] = c >= 256 ? src[cx] : mix(dst[cx], src[cx], c);
            }
        }
    }
}

// ---- Cursor ----

// The premultiplied sprite blended over the picture: luma per pixel, chroma per 2x2 block
// from the block's average colour and transparency (the conversion is linear, so this is the
// RGBA blend converted).
void drawCursor(const CanvasCursor& cursor, gfx::Point at, double scale, PixelSpan clip, const Yuv420Planes& out) {
    const RgbaImage& sprite = *cursor.sprite;
    const double w = cursor.size.width * scale, h = cursor.size.height * scale;
    if (!(w > 0) || !(h > 0) || sprite.isEmpty()) return;
    // The anchor is a fraction of the sprite's size: at 0.5, a sprite 32 pixels wide starts 16
    // pixels left of the point.
    const gfx::Rect box{at.x - cursor.anchor.x * w, at.y - cursor.anchor.y * h, w, h};
    const PixelSpan span = canvas::intersect(canvas::pixelSpan(box, out.width, out.height), clip);
    if (span.isEmpty()) return;
    // Nearest sprite pixel for a canvas pixel, or null where nothing is drawn: outside the clip or
    // fully transparent.
    auto sample = [&](int x, int y) -> const uint8_t* {
        if (!span.contains(x, y)) return nullptr;
        const int sx = std::clamp(int((x + 0.5 - box.x) / w * sprite.width), 0, sprite.width - 1);
        const int sy = std::clamp(int((y + 0.5 - box.y) / h * sprite.height), 0, sprite.height - 1);
        const uint8_t* s = sprite.at(sx, sy);
        return s[3] == 0 ? nullptr : s;
    };
    for (int cy = span.y0 / 2; cy < (span.y1 + 1) / 2; ++cy) {
        for (int cx = span.x0 / 2; cx < (span.x1 + 1) / 2; ++cx) {
            int sumU = 0, sumV = 0, clear = 0, drawn = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * cx + dx, y = 2 * cy + dy;
                    const uint8_t* s = sample(x, y);
                    if (!s) {
                        clear += 255;
                        continue;
                    }
                    ++drawn;
                    uint8_t& luma = out.data[0][size_t(y) * size_t(out.stride[0]) + x];
                    const int over = (lumaOf(s[0], s[1], s[2]) + 128) >> 8;
                    // The sprite's luma is already multiplied by alpha, so only the picture below
                    // is scaled. Black at alpha 128 over luma 235 gives 16 + 0 + 109 = 125.
                    luma = uint8_t(std::clamp(16 + over + ((int(luma) - 16) * (255 - s[3]) + 127) / 255, 0, 255));
                    sumU += chromaUOf(s[0], s[1], s[2]);
                    sumV += chromaVOf(s[0], s[1], s[2]);
                    // One opaque pixel among three undrawn ones gives 765 of 1020, so the block
                    // keeps three quarters of its chroma's distance from 128.
                    clear += 255 - s[3];
                }
            if (!drawn) continue;
            uint8_t& u = out.data[1][size_t(cy) * size_t(out.stride[1]) + cx];
            uint8_t& v = out.data[2][size_t(cy) * size_t(out.stride[2]) + cx];
            // sum / 1024 is the block's average premultiplied chroma; clear / 1020 the share let through.
            u = uint8_t(std::clamp(128 + (sumU + 512) / 1024 + ((int(u) - 128) * clear + 510) / 1020, 0, 255));
            v = uint8_t(std::clamp(128 + (sumV + 512) / 1024 + ((int(v) - 128) * clear + 510) / 1020, 0, 255));
        }
    }
}

}  // namespace

// Converts the image only when the state brings a different one from last time. Returns null,
// meaning the flat colour, without an image or when its size is not the canvas's. The pointer
// refers to the compositor's own copy, which the next conversion replaces.
const Yuv420Picture* Yuv420Compositor::backgroundFor(const CanvasFrameState& st) {
    const auto& image = st.backgroundImage;
    if (!image || image->width != st.canvasWidth || image->height != st.canvasHeight) return nullptr;
    if (image != backgroundSource_) {
        background_ = rgbaToYuv420Picture(*image);
        backgroundSource_ = image;
    }
    return &background_;
}

bool Yuv420Compositor::compose(const CanvasFrameState& st, const Yuv420Picture& video, const Yuv420Planes& out) {
    // Each chroma sample stands for a 2x2 block, so odd sizes are refused. Both size checks come
    // before the first write, leaving the output untouched on false.
    if (st.canvasWidth <= 0 || st.canvasHeight <= 0 || st.canvasWidth % 2 || st.canvasHeight % 2) return false;
    if (out.width != st.canvasWidth || out.height != st.canvasHeight) return false;
    Background bg;
    bg.colour = colourOverBlack(st.backgroundArgb);
    bg.image = backgroundFor(st);
    const auto layer = canvas::layerOf(st, !video.isEmpty() && video.width >= 2 && video.height >= 2);
    const Cover cover = coverOf(layer ? &*layer : nullptr, out.width, out.height);
    drawBackground(bg, cover, out);
    // Without visible video the background alone is the finished picture and the cursor is not
    // drawn. Past this point the layer is known to exist.
    if (cover.span.isEmpty()) return true;
    drawLuma(video, cover, out, scratch_);
    drawChroma(video, cover, out, scratch_);
    if (st.cursorVisible && st.cursor.sprite)
        drawCursor(st.cursor, layer->toCanvas(st.cursor.position), layer->scale, cover.span, out);
    return true;
}

}  // namespace pelorin::media
