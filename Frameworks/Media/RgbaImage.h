#pragma once
// A plain picture in memory: 8-bit red, green, blue, alpha per pixel (alpha premultiplied),
// rows top-down, `stride` bytes apart. The unit the readers hand out and the compositor draws.
// Threads and ownership: a value type; share read-only copies as std::shared_ptr<const RgbaImage>.
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin::media {

struct RgbaImage {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row, at least width x 4
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), stride(w * 4), pixels(size_t(w) * size_t(h) * 4) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(stride); }
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(stride); }
    // The pixel at (x, y) as 0xAABBGGRR read in memory order R, G, B, A.
    const uint8_t* at(int x, int y) const { return row(y) + size_t(x) * 4; }
};

using SharedImage = std::shared_ptr<const RgbaImage>;

}  // namespace pelorin::media
