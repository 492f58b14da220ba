#pragma once
// The size, scale and frame rate at which the preview composes its canvas: as many device
// pixels as the canvas covers on screen, with the long edge capped (1440 by default) so large
// canvases stay cheap to play. A plain value; two profiles are equal when every field is.
#include <cstdint>

namespace pelorin {

struct PreviewProfile {
    // The long-edge ceiling every caller passes.
    static double defaultMaxLongEdge();

    double canvasRenderWidth = 1;   // whole pixels, at least 1
    double canvasRenderHeight = 1;
    double renderScale = 1;         // render pixels per canvas point, at least 0.0001
    int32_t fps = 30;               // 1..30
    double maxLongEdge = 1440;

    // fpsHint: frames per second asked for; view size in points with its backing scale;
    // target: the canvas in points.
    static PreviewProfile make(int32_t fpsHint, double viewWidth, double viewHeight, double backingScale,
                               double targetWidth, double targetHeight, double maxLongEdge);

    bool operator==(const PreviewProfile&) const = default;
};

}  // namespace pelorin
