#pragma once
// RGBA canvas pictures to the encoders' 4:2:0 planes (BT.709, limited range): luma per pixel,
// chroma from the average of each 2x2 block. Written out here because the library's general
// converter takes several times longer for this one case.
// Threads and ownership: a pure function; call from any thread.
#include "Frameworks/Media/RgbaImage.h"
#include "Frameworks/Media/Yuv420Picture.h"

#include <cstdint>

namespace pelorin::media {

// `planes` and `strides` are Y, U, V; the picture's width and height are even.
void rgbaToYuv420(const RgbaImage& image, uint8_t* const planes[3], const int strides[3]);

// The same conversion into a picture of its own (an odd last row or column is left out).
Yuv420Picture rgbaToYuv420Picture(const RgbaImage& image);

// Luma and the two chroma values of one opaque colour, as rgbaToYuv420 gives for a flat area.
struct YuvColour {
    uint8_t y, u, v;
};
YuvColour yuvOfRgb(int r, int g, int b);

// The parts of the conversion without their offsets, for blending premultiplied colours:
// luma = 16 + lumaOf, chroma = 128 + chromaU/VOf (each 256 times too large, rounded by the caller).
inline int lumaOf(int r, int g, int b) { return 47 * r + 157 * g + 16 * b; }
inline int chromaUOf(int r, int g, int b) { return -26 * r - 87 * g + 112 * b; }
inline int chromaVOf(int r, int g, int b) { return 112 * r - 102 * g - 10 * b; }

}  // namespace pelorin::media
