#pragma once
// Geometry shared by the canvas compositors (RGBA and 4:2:0): where the zoomed video layer
// lands on the canvas, which pixels it covers, the bilinear taps that sample it and the
// coverage of the rounded mask. Both compositors draw from these, so their pictures agree.
// Internal to Frameworks/Media. Pure functions; call from any thread.
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Media/CanvasFrameState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace pelorin::media::canvas {

// Pixel rows [y0, y1) and columns [x0, x1) whose centres lie inside a rectangle.
struct PixelSpan {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

inline PixelSpan pixelSpan(const gfx::Rect& r, int width, int height) {
    auto lo = [](double v, int limit) { return int(std::clamp(std::ceil(v - 0.5), 0.0, double(limit))); };
    return {lo(r.x, width), lo(r.maxX(), width), lo(r.y, height), lo(r.maxY(), height)};
}

inline PixelSpan intersect(PixelSpan a, PixelSpan b) {
    return {std::max(a.x0, b.x0), std::min(a.x1, b.x1), std::max(a.y0, b.y0), std::min(a.y1, b.y1)};
}

// The video layer on the canvas: the zoomed content rectangle and its corner radius.
struct Layer {
    double scale = 1;
    gfx::Rect video;      // canvas pixels
    double radius = 0;    // canvas pixels
    gfx::Point anchor, centre;

    gfx::Point toCanvas(gfx::Point p) const {
        return {anchor.x + scale * (p.x - centre.x), anchor.y + scale * (p.y - centre.y)};
    }
    // Whether pixel row y has rounded corners in it.
    bool nearCornerRow(int y) const {
        return radius > 0 && (y + 0.5 < video.y + radius || y + 0.5 > video.maxY() - radius);
    }
};

// None when only the background is drawn (no picture or an empty content frame).
inline std::optional<Layer> layerOf(const CanvasFrameState& st, bool hasPicture) {
    const gfx::Rect& cf = st.contentFrame;
    if (!hasPicture || !(cf.width > 0) || !(cf.height > 0)) return std::nullopt;
    Layer l;
    l.scale = std::isfinite(st.zoomScale) ? std::max(st.zoomScale, 0.0001) : 1.0;
    l.anchor = st.zoomAnchor;
    l.centre = st.zoomCenter;
    const gfx::Point origin = l.toCanvas({cf.x, cf.y});
    l.video = {origin.x, origin.y, cf.width * l.scale, cf.height * l.scale};
    l.radius = std::clamp(std::isfinite(st.cornerRadius) ? st.cornerRadius : 0.0, 0.0, std::min(cf.width, cf.height) / 2) *
               l.scale;
    return l;
}

struct Tap {
    int i0, i1;     // neighbouring source indices
    uint32_t f;     // weight of i1, 0..256
};

// Source taps for `count` destination samples from `first`: destination sample k's centre
// maps to ((first + k) + 0.5 - origin) x step - 0.5 in source samples.
inline std::vector<Tap> taps(int first, int count, double origin, double step, int sourceSize) {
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
inline uint32_t cornerCoverage(double px, double py, const gfx::Rect& v, double r) {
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

// out = a x (256 - f) / 256 + b x f / 256, byte by byte.
void blendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t n, uint32_t f);

// The horizontal bilinear pass over one row: out[k] = line[index[k]] x (256 - f) / 256 +
// line[index[k] + 1] x f / 256, with the taps prepared once per picture. Four samples at a time
// are picked out of a 16-byte window of the line by a byte shuffle and weighed by one
// multiply-add. `line` must be readable 16 bytes past the largest index.
// Four neighbouring output samples of a RowSampler: where their 16-byte window of the line
// starts, whether all their taps fit in it, and the shuffle that picks them out.
struct SampleUnit {
    int32_t base;          // window start, relative to RowSampler::first()
    bool windowed;
    alignas(16) uint8_t shuffle[16];
};

class RowSampler {
public:
    explicit RowSampler(const std::vector<Tap>& taps);
    void sample(const uint8_t* line, uint8_t* out) const;
    size_t count() const { return count_; }
    int first() const { return first_; }              // the lowest source index used
    size_t lineLength() const { return lineLength_; } // source samples from first() on

private:
    std::vector<SampleUnit> units_;
    std::vector<int32_t> index_;    // per sample, relative to first()
    std::vector<uint32_t> weights_; // per sample: (256 - f) | f << 16; four per unit
    size_t count_ = 0;
    size_t lineLength_ = 0;
    int first_ = 0;
};

// The horizontal bilinear pass over one row of 32-bit pixels, each byte weighed alone:
// out[k] = line[i0] x (256 - f) / 256 + line[i1] x f / 256 (rounded), with `set` bits or-ed into
// every result (an opaque alpha). Eight pixels at a time with AVX2 where the machine has it.
class PixelRowSampler {
public:
    explicit PixelRowSampler(const std::vector<Tap>& taps);
    // `line` holds the source pixels from first() on, lineLength() of them.
    void sample(const uint32_t* line, uint32_t* out, uint32_t set = 0) const;
    size_t count() const { return i0_.size(); }
    int first() const { return first_; }
    size_t lineLength() const { return lineLength_; }

private:
    std::vector<int32_t> i0_, i1_;   // relative to first()
    std::vector<uint64_t> weights_;  // f in each of four 16-bit lanes
    size_t lineLength_ = 0;
    int first_ = 0;
};

// RGBA pixels to the painter's 0xAARRGGBB words (B, G, R, A in memory): red and blue swapped.
void swapRedBlue(const uint32_t* in, uint32_t* out, size_t n);

}  // namespace pelorin::media::canvas
