#pragma once
// Draws a canvas frame straight into the encoders' 4:2:0 planes from a 4:2:0 video picture:
// the same picture composeCanvasFrame draws (followed by rgbaToYuv420) within a small
// tolerance, without converting the video to RGBA and the canvas back. The background colour
// or image, the bilinear crop-and-scale of the zoomed video, the rounded mask and the cursor
// sprite are all drawn in luma and chroma; a chroma sample on an edge blends by the coverage
// of its four pixels. The export draws its movie frames with it.
//
// Threads and ownership: one compositor per thread; it keeps the background image converted
// to 4:2:0 between frames (converted again when the state names another image). Inputs are
// only read; `out` belongs to the caller.
#include "Frameworks/Media/CanvasFrameState.h"
#include "Frameworks/Media/Yuv420Picture.h"

#include <cstdint>
#include <vector>

namespace pelorin::media {

class Yuv420Compositor {
public:
    // False (and nothing drawn) when `out` is not the canvas's size or the size is odd.
    bool compose(const CanvasFrameState& state, const Yuv420Picture& video, const Yuv420Planes& out);

private:
    const Yuv420Picture* backgroundFor(const CanvasFrameState& state);

    SharedImage backgroundSource_;
    Yuv420Picture background_;
    std::vector<uint8_t> scratch_;
};

}  // namespace pelorin::media
