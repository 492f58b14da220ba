/*
 * Probes the movie for its duration, loads the cursor samples and hands both to the timeline
 * builder; the first step that fails ends the lookup with no segments and a filled log record.
 */
#include "Runner/Capture/Zoom/AutoZoomLookup.h"

#include "Frameworks/Media/MediaAsset.h"
#include "Runner/Capture/Cursor/CursorRecordingLoader.h"
#include "Runner/Capture/Zoom/ZoomTimelineBuilder.h"

#include <cmath>

namespace pelorin {

ZoomLookup lookUpZoomSegments(const std::string& videoPath) {
    auto asset = media::probeMediaAsset(videoPath);
    if (!asset || !std::isfinite(asset->duration))
        return {{}, "ERROR", "getZoomSegments: duration is not numeric", {{"path", videoPath}}};
    auto recording = CursorRecordingLoader::load(videoPath);
    const std::string sidecar = CursorSidecar::sidecarPath(videoPath);
    // Asked before the general failure below, which would otherwise report a missing recording as
    // an ERROR instead of a WARNING.
    if (!recording && CursorRecordingLoader::isMissing(recording.error()))
        return {{}, "WARNING", "getZoomSegments: cursor.json missing", {{"path", sidecar}}};
    if (!recording)
        return {{}, "ERROR", "getZoomSegments: failed to decode cursor.json",
                {{"path", sidecar}, {"error", recording.error().description}}};
    return {ZoomTimelineBuilder().buildSegments(recording->frames, asset->duration, 60), {}, {}, {}};
}

}  // namespace pelorin
