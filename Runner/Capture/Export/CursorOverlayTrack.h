#pragma once
// The export's cursor and zoom, worked out once before encoding: per cursor frame the sprite,
// its drawn size, hot spot and place (held until the next frame; the place moves linearly
// between frames), and per zoom sample (fpsHint a second) the smoothed scale and centre
// (interpolated linearly between samples). Canvas pixels, origin top-left, y down.
//
// Threads and ownership: built on one thread, then read-only: frameState-style lookups are
// safe from any number of compose threads at once.
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Media/CanvasFrameState.h"

#include <vector>

namespace pelorin {

struct CursorKeyframe {
    double time = 0;
    bool visible = false;          // opacity 1
    gfx::Point position;           // pointer point on the canvas (layer space)
    media::SharedImage sprite;     // none: transparent
    gfx::Size size;                // drawn size (0 x 0 when the pointer is outside)
    gfx::Point anchor;             // hot spot as a fraction of the size, from the top-left
};

struct ZoomKeyframe {
    double time = 0;
    double scale = 1;
    gfx::Point center;
};

struct CursorOverlayTrack {
    std::vector<CursorKeyframe> cursor;
    std::vector<ZoomKeyframe> zoom;   // empty: no zoom
    bool drawCursor = true;           // false: the zoom follows the pointer but no sprite is drawn

    // Fills the cursor and zoom of `state` for a time of the recording.
    void apply(double time, media::CanvasFrameState& state) const;
};

}  // namespace pelorin
