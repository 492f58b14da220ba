#pragma once
// One camera picture in 32-bit BGRA (bytes B, G, R, A in memory; A is 255 for camera frames),
// the format the colour key and the overlay's drawing read.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin::capture {

struct CameraFrame {
    int width = 0;
    int height = 0;
    int stride = 0;               // bytes per row (at least width * 4)
    std::vector<uint8_t> pixels;  // height * stride bytes

    static CameraFrame filled(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
        CameraFrame f{width, height, width * 4, std::vector<uint8_t>(size_t(width) * height * 4)};
        for (size_t i = 0; i < f.pixels.size(); i += 4) {
            f.pixels[i] = b, f.pixels[i + 1] = g, f.pixels[i + 2] = r, f.pixels[i + 3] = a;
        }
        return f;
    }
    bool isEmpty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    uint8_t* row(int y) { return pixels.data() + size_t(y) * stride; }
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * stride; }
};

}  // namespace pelorin::capture
