/*
 * Joins zoom intervals that overlap or nearly touch, and tests whether a moment falls inside one
 * of them.
 */
#include "Runner/Capture/Zoom/ZoomSegments.h"

#include <algorithm>

namespace pelorin {

std::vector<ZoomTimelineSegment> mergeSegments(int64_t gapMs, std::vector<ZoomTimelineSegment> segments) {
    std::vector<ZoomTimelineSegment> out;
    if (segments.empty()) return out;
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
    ZoomTimelineSegment current = segments.front();
    for (size_t i = 1; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (s.startMs <= current.endMs + gapMs) {
            // Taking the larger end keeps a nested segment from shortening the running one: 0-1000
            // followed by 200-400 stays 0-1000.
            current.endMs = std::max(current.endMs, s.endMs);
        } else {
            out.push_back(current);
            current = s;
        }
    }
    // The loop pushes a segment only when a later one starts beyond the gap, so the last one is
    // still pending here.
    out.push_back(current);
    return out;
}

bool segmentsContain(const std::vector<ZoomTimelineSegment>& segments, int64_t ms) {
    return std::any_of(segments.begin(), segments.end(),
                       [ms](const auto& s) { return s.startMs <= ms && ms < s.endMs; });
}

}  // namespace pelorin
