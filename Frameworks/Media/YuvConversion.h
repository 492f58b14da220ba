#pragma once
// RGBA canvas pictures to the encoders' 4:2:0 planes (BT.709, limited range): luma per pixel,
// chroma from the average of each 2x2 block. Written out here because the library's general
// converter takes several times longer for this one case.
// Threads and ownership: a pure function; call from any thread.
#include "Frameworks/Media/RgbaImage.h"

#include <cstdint>

namespace pelorin::media {

// `planes` and `strides` are Y, U, V; the picture's width and height are even.
void rgbaToYuv420(const RgbaImage& image, uint8_t* const planes[3], const int strides[3]);

}  // namespace pelorin::media
