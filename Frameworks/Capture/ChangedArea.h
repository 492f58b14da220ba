#pragma once
// Turns what changed on the screen (damage rectangles, root pixels) into the patches of one
// frame: each clipped to the frame's even size and widened to even coordinates, so the 2 x 2
// chroma blocks a patch touches are converted from its own pixels; patches that overlap or
// touch are joined into their bounding box.
//
// Threads: pure functions.
#include "Frameworks/Capture/FrameSource.h"

#include <vector>

namespace pelorin::capture {

struct ChangedArea {
    bool unchanged = false;   // nothing inside the frame changed
    bool wholeFrame = false;  // so much changed that fetching the whole frame is cheaper
    std::vector<VideoFrame::Patch> patches;  // otherwise: where it changed (pixels not yet set)
};

// `frame` is the grabbed rectangle in root pixels.
ChangedArea changedAreaOf(const std::vector<ScreenRect>& damage, const ScreenRect& frame);

}  // namespace pelorin::capture
