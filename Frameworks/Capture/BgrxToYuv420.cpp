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

inline int blue(uint32_t p) { return int(p & 255); }
inline int green(uint32_t p) { return int((p >> 8) & 255); }
inline int red(uint32_t p) { return int((p >> 16) & 255); }

// Whole pixels as 32-bit words and one plane per loop, so the compiler vectorises both loops
// (this file is built with -O3; the AVX2 clone is picked at run time where the CPU has it).
__attribute__((target_clones("avx2", "default"))) void lumaRow(const uint32_t* s, int width, uint8_t* y) {
    for (int x = 0; x < width; ++x) y[x] = uint8_t((kYR * red(s[x]) + kYG * green(s[x]) + kYB * blue(s[x]) + kLumaBias) >> 16);
}

__attribute__((target_clones("avx2", "default"))) void chromaRow(const uint32_t* s0, const uint32_t* s1, int pairs, uint8_t* u,
                                                                 uint8_t* v) {
    for (int x = 0; x < pairs; ++x) {
        const uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
        const int sb = blue(a) + blue(b) + blue(c) + blue(d);
        const int sg = green(a) + green(b) + green(c) + green(d);
        const int sr = red(a) + red(b) + red(c) + red(d);
        u[x] = uint8_t((kUR * sr + kUG * sg + kUB * sb + kChromaBias) >> 16);
        v[x] = uint8_t((kVR * sr + kVG * sg + kVB * sb + kChromaBias) >> 16);
    }
}
}  // namespace

void convertBgrxToYuv420(const uint8_t* src, int srcStride, int width, int height, const Yuv420Planes& dst, int x, int y) {
    width &= ~1;
    for (int row = 0; row + 1 < height; row += 2) {
        const auto* s0 = reinterpret_cast<const uint32_t*>(src + static_cast<ptrdiff_t>(row) * srcStride);
        const auto* s1 = reinterpret_cast<const uint32_t*>(src + static_cast<ptrdiff_t>(row + 1) * srcStride);
        uint8_t* y0 = dst.y + static_cast<ptrdiff_t>(y + row) * dst.yStride + x;
        lumaRow(s0, width, y0);
        lumaRow(s1, width, y0 + dst.yStride);
        chromaRow(s0, s1, width / 2, dst.u + static_cast<ptrdiff_t>((y + row) / 2) * dst.uStride + x / 2,
                  dst.v + static_cast<ptrdiff_t>((y + row) / 2) * dst.vStride + x / 2);
    }
}

}  // namespace pelorin::capture
