#pragma once
// Automatic zoom: the stretches of a recording in which the pointer shows a cursor image other
// than the recording's usual one, found by sampling the cursor frames at a fixed rate and
// applying the zoom hysteresis (on after 0.2 s, off after 0.3 s and at least 0.3 s on).
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Zoom/ZoomSegments.h"

#include <vector>

namespace pelorin {

class ZoomTimelineBuilder {
public:
    // Segments in time order, non-overlapping, each at least two sample intervals long.
    // Empty for no frames or a duration x fps that is not a finite, non-negative number.
    std::vector<AutoZoomSegment> buildSegments(const std::vector<CursorFrame>& frames, double duration,
                                               double fps) const;
};

// A sample is in bounds when its frame shows a sprite and lies inside the captured area.
bool cursorFrameInBounds(const CursorFrame& frame);

// The recording's usual sprite: the first in-bounds frame's sprite, else the first frame's.
int64_t defaultSpriteID(const std::vector<CursorFrame>& frames);

}  // namespace pelorin
