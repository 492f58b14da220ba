#pragma once
// The edit settings of a finished recording as the channel hands them to the facade: the
// look shared by the preview ("processVideo") and the export ("exportVideo"), plus what each
// of the two adds. Plain values; the defaults are those of a call that leaves a key out.
#include "Runner/Capture/Zoom/ZoomSegments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct EditArguments {
    std::string path;                      // the raw recording
    std::string layoutPreset = "auto";     // canvas aspect
    std::string resolutionPreset = "auto"; // short side of the canvas
    double padding = 0;
    double cornerRadius = 0;
    double cursorSize = 1.0;
    double zoomFactor = 1.5;
    double audioGainDb = 0;            // limited to 0...24 by the facade
    double audioVolumePercent = 100;   // limited to 0...100 by the facade
    std::string fitMode = "fit";
    std::optional<int64_t> backgroundColor;  // 0xAARRGGBB
    std::optional<std::string> backgroundImagePath;
    bool showCursor = true;
};

struct ProcessVideoArguments : EditArguments {
    // The effective zoom segments; none lets the preview zoom by itself (differs from empty).
    std::optional<std::vector<ZoomTimelineSegment>> zoomSegments;
};

struct ExportVideoArguments : EditArguments {
    double targetLoudnessDbfs = -16;   // limited to -24...-6 by the facade
    std::optional<std::string> filename;
    std::optional<std::string> directoryOverride;
    std::string format = "mov";
    std::string codec = "hevc";
    std::string bitrate = "auto";
    bool autoNormalizeOnExport = false;
};

}  // namespace pelorin
