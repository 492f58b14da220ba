#pragma once
// The colour key on camera frames: pixels whose RGB distance to the key colour (components
// 0..1) is below the strength become fully transparent; every other pixel is left as it is.
#include "Frameworks/Capture/CameraFrame.h"

namespace pelorin {

struct KeyColor {
    double r = 0, g = 1, b = 0;  // 0..1
};

// In place on a BGRA frame.
void applyChromaKey(capture::CameraFrame& frame, KeyColor key, float strength);

}  // namespace pelorin
