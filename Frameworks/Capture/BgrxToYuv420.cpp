#include "Frameworks/Capture/BgrxToYuv420.h"

#include <cstddef>

namespace pelorin::capture {

namespace {
// 16.16 fixed point. Luma: 16 + 219/255 x (0.2126 R + 0.7152 G + 0.0722 B).
constexpr int kYR = 11966, kYG = 40254, kYB = 4064;
// Chroma from the sum of four pixels (hence a quarter of the 16.16 factor):
// 128 + 224/255 x (-0.1146 R - 0.3854 G + 0.5 B), 128 + 224/255 x (0.5 R - 0.4542 G - 0.0458 B).
constexpr int kUR = -1649, kUG = -5547, kUB = 7196;
constexpr int kVR = 7196, kVG = -6537, kVB = -659;
constexpr int kLumaBias = (16 << 16) + (1 << 15);
constexpr int kChromaBias = (128 << 16) + (1 << 15);

inline uint8_t luma(const uint8_t* p) { return uint8_t((kYR * p[2] + kYG * p[1] + kYB * p[0] + kLumaBias) >> 16); }

void convertRowPair(const uint8_t* s0, const uint8_t* s1, int width, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    for (int x = 0; x < width; x += 2) {
        const uint8_t* a = s0 + x * 4;
        const uint8_t* b = s1 + x * 4;
        y0[x] = luma(a);
        y0[x + 1] = luma(a + 4);
        y1[x] = luma(b);
        y1[x + 1] = luma(b + 4);
        const int sb = a[0] + a[4] + b[0] + b[4];
        const int sg = a[1] + a[5] + b[1] + b[5];
        const int sr = a[2] + a[6] + b[2] + b[6];
        u[x / 2] = uint8_t((kUR * sr + kUG * sg + kUB * sb + kChromaBias) >> 16);
        v[x / 2] = uint8_t((kVR * sr + kVG * sg + kVB * sb + kChromaBias) >> 16);
    }
}
}  // namespace

void convertBgrxToYuv420(const uint8_t* src, int srcStride, int width, int height, const Yuv420Planes& dst, int x, int y) {
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* s0 = src + static_cast<ptrdiff_t>(row) * srcStride;
        uint8_t* y0 = dst.y + static_cast<ptrdiff_t>(y + row) * dst.yStride + x;
        uint8_t* u = dst.u + static_cast<ptrdiff_t>((y + row) / 2) * dst.uStride + x / 2;
        uint8_t* v = dst.v + static_cast<ptrdiff_t>((y + row) / 2) * dst.vStride + x / 2;
        convertRowPair(s0, s0 + srcStride, width & ~1, y0, y0 + dst.yStride, u, v);
    }
}

}  // namespace pelorin::capture
