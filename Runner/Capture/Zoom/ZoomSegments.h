#pragma once
// Zoom intervals on a recording's time line, in milliseconds (start included, end excluded),
// and the merge that joins overlapping or nearly touching ones.
#include <cstdint>
#include <vector>

namespace pelorin {

struct ZoomTimelineSegment {
    int64_t startMs = 0;
    int64_t endMs = 0;
    bool operator==(const ZoomTimelineSegment&) const = default;
};

// One automatic segment as ZoomTimelineBuilder::buildSegments returns it.
struct AutoZoomSegment {
    int64_t startMs = 0;
    int64_t endMs = 0;
    bool operator==(const AutoZoomSegment&) const = default;
};

// Sorts by start (stable) and folds every segment whose start is at most `gapMs` after the end
// of the running merged segment into it.
std::vector<ZoomTimelineSegment> mergeSegments(int64_t gapMs, std::vector<ZoomTimelineSegment> segments);

// True when some segment holds `ms` (startMs <= ms < endMs).
bool segmentsContain(const std::vector<ZoomTimelineSegment>& segments, int64_t ms);

}  // namespace pelorin
