#pragma once
// The look of one recording for preview and export: canvas, layout, background, cursor, zoom
// and audio settings. A plain value.
#include "Runner/Capture/Zoom/ZoomSegments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct CompositionParams {
    double targetWidth = 1920;        // the canvas in pixels; the export renders this size
    double targetHeight = 1080;
    double padding = 0;               // free pixels on each side around the fitted video
    double cornerRadius = 0;          // rounded mask around the video
    std::optional<int64_t> backgroundColor;       // 0xAARRGGBB; a value below 0x1000000 is opaque
    std::optional<std::string> backgroundImagePath;
    double cursorSize = 1.0;          // sprite scale relative to the recorded size
    bool showCursor = true;
    bool zoomEnabled = true;
    double zoomFactor = 1.5;
    double followStrength = 0.15;
    int32_t fpsHint = 60;
    std::optional<std::string> fitMode;  // "fill" fills; anything else (or none) fits
    double audioGainDb = 0;
    double audioVolumePercent = 100;
    // The zoom segments to apply; none: the zoom is decided automatically from the cursor.
    std::optional<std::vector<ZoomTimelineSegment>> zoomSegments;

    // Field by field; doubles numerically (a NaN is never equal).
    bool operator==(const CompositionParams& o) const;
};

}  // namespace pelorin
