#pragma once
// Draws one canvas frame from a CanvasFrameState and a decoded video picture: the background
// colour or image, the video scaled (bilinear) into its zoomed content frame, the anti-aliased
// rounded corners of the mask, and the cursor sprite (nearest neighbour, like the picture's
// zoom it is enlarged with the layer). The same code renders the live preview and the export.
//
// Threads and ownership: stateless free functions; safe to call from any number of threads at
// once as long as each call writes its own output image. Inputs are only read.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/CanvasFrameState.h"
#include "Frameworks/Media/RgbaImage.h"

#include <string>

namespace pelorin::media {

// Draws into `out`, which is resized to the canvas when its size differs.
void composeCanvasFrame(const CanvasFrameState& state, const RgbaImage& video, RgbaImage& out);

// The same picture, for an `out` that holds the frame last composed with `previous`: when the
// canvas, the background and the video's place on it are unchanged, the background is kept
// and only the video with its corners and the cursor are drawn again.
void composeCanvasFrameOver(const CanvasFrameState& state, const CanvasFrameState& previous, const RgbaImage& video,
                            RgbaImage& out);

// Loads an image file and scales it to cover a canvas of width x height (aspect fill, centred,
// cropped). Fails for a missing or unreadable file (domain "MediaImage").
Result<SharedImage> loadBackgroundImage(const std::string& path, int width, int height);

// A cursor bitmap (premultiplied RGBA, rows top-down) as an image; none for a zero, negative or
// oversized size, or a byte count that overflows or is too small.
SharedImage makeSpriteImage(int64_t width, int64_t height, const std::vector<uint8_t>& pixels);

}  // namespace pelorin::media
