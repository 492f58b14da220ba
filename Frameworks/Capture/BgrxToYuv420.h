#pragma once
// Converts 32-bit BGRX pixels (the X screen's layout) to 4:2:0 planar YUV, BT.709 limited range.
// Each 2 x 2 block's chroma is the average of its own four pixels and nothing else, so a
// rectangle at even coordinates converts exactly as it would inside the whole picture: a
// picture can be brought up to date one changed rectangle at a time.
//
// Threads: pure functions, callable from any thread.
#include <cstdint>

namespace pelorin::capture {

struct Yuv420Planes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int yStride = 0, uStride = 0, vStride = 0;
};

// Converts the `width` x `height` pixels at `src` into `dst` at luma position (x, y) of the
// planes. x, y, width and height must be even.
void convertBgrxToYuv420(const uint8_t* src, int srcStride, int width, int height, const Yuv420Planes& dst, int x, int y);

}  // namespace pelorin::capture
