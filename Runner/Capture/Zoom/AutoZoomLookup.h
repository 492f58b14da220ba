#pragma once
// The automatic zoom segments of a movie as the UI asks for them: its length from the movie's
// header, its cursor samples from the cursor recording (sidecar or journal), and when that fails
// the one record to log about it.
//
// Stateless; blocking file work, any thread but the main one.
#include "Engine/EncodableValue.h"
#include "Runner/Capture/Zoom/ZoomSegments.h"

#include <string>
#include <vector>

namespace pelorin {

struct ZoomLookup {
    std::vector<AutoZoomSegment> segments;
    std::string level;  // empty when it worked
    std::string message;
    engine::EncodableMap context;
};

ZoomLookup lookUpZoomSegments(const std::string& videoPath);

}  // namespace pelorin
