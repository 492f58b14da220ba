/*
 * Converts RGBA pixels to 4:2:0 planes in integer arithmetic, with coefficients scaled by 256.
 * Each step of the loop takes a 2x2 block, writes four luma values and derives one chroma pair
 * from the block's summed colours. The single-colour function follows the same rounding, so its
 * result matches a flat block.
 */
#include "Frameworks/Media/YuvConversion.h"

namespace pelorin::media {

namespace {

// Adding 128 before the shift rounds to nearest. White gives (220 * 255 + 128) >> 8 = 219, plus 16
// = 235; black gives 16.
inline uint8_t luma(int r, int g, int b) { return uint8_t(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16); }

}  // namespace

void rgbaToYuv420(const RgbaImage& image, uint8_t* const planes[3], const int strides[3]) {
    // Rounding down to even, 101 to 100 for example, keeps row y + 1 and pixel x + 1 inside the
    // image.
    const int w = image.width & ~1, h = image.height & ~1;
    for (int y = 0; y < h; y += 2) {
        const uint8_t* a = image.row(y);
        const uint8_t* b = image.row(y + 1);
        uint8_t* y0 = planes[0] + size_t(y) * size_t(strides[0]);
        uint8_t* y1 = y0 + strides[0];
        uint8_t* u = planes[1] + size_t(y / 2) * size_t(strides[1]);
        uint8_t* v = planes[2] + size_t(y / 2) * size_t(strides[2]);
        for (int x = 0; x < w; x += 2) {
            const uint8_t* p = a + x * 4;
            const uint8_t* q = b + x * 4;
            y0[x] = luma(p[0], p[1], p[2]);
            y0[x + 1] = luma(p[4], p[5], p[6]);
            y1[x] = luma(q[0], q[1], q[2]);
            y1[x + 1] = luma(q[4], q[5], q[6]);
            // These are sums of four pixels, so the shift below is 10 (256 times 4) and the
            // rounding term 512. Flat pure blue sums to 1020, and (112 * 1020 + 512) >> 10 = 112
            // gives u = 240.
            const int r = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int bl = p[2] + p[6] + q[2] + q[6];
            u[x / 2] = uint8_t(((-26 * r - 87 * g + 112 * bl + 512) >> 10) + 128);
            v[x / 2] = uint8_t(((112 * r - 102 * g - 10 * bl + 512) >> 10) + 128);
        }
    }
}

Yuv420Picture rgbaToYuv420Picture(const RgbaImage& image) {
    Yuv420Planes planes;
    Yuv420Picture picture = Yuv420Picture::allocate(image.width & ~1, image.height & ~1, &planes);
    rgbaToYuv420(image, planes.data, planes.stride);
    return picture;
}

YuvColour yuvOfRgb(int r, int g, int b) {
    // The factor 4 stands for the four equal pixels of a flat block.
    return {luma(r, g, b), uint8_t(((4 * chromaUOf(r, g, b) + 512) >> 10) + 128),
            uint8_t(((4 * chromaVOf(r, g, b) + 512) >> 10) + 128)};
}

}  // namespace pelorin::media
