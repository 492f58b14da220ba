/*
 * Moves damage rectangles into frame coordinates, clips them, rounds them out to even edges and
 * merges neighbours, then settles on patches, a whole frame or no change. At most one of the two
 * flags is set, and the patch list is empty whenever one is.
 */
#include "Frameworks/Capture/ChangedArea.h"

#include <algorithm>
#include <cstddef>

namespace pelorin::capture {

namespace {
// Beyond these, one whole grab costs less than many small ones.
constexpr size_t kMaxPatches = 64;
constexpr double kMaxPatchShare = 0.5;
// Tested before merging, because the pairwise scan grows at least with the square of the count.
constexpr size_t kMaxDamageRects = 512;

// Equality counts, so rectangles that share just an edge or a corner are joined too.
bool touch(const VideoFrame::Patch& a, const VideoFrame::Patch& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Patches that overlap or touch become their bounding box: XFixes hands a region out as
// horizontal bands, so overlapping changes come as many small rectangles.
void mergeTouching(std::vector<VideoFrame::Patch>& patches) {
    // A patch that has grown may now reach one it was already compared with, so passes repeat
    // until one merges nothing.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < patches.size(); ++i) {
            for (size_t j = i + 1; j < patches.size();) {
                auto& a = patches[i];
                const auto& b = patches[j];
                if (!touch(a, b)) {
                    ++j;
                    continue;
                }
                const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
                a.x = std::min(a.x, b.x);
                a.y = std::min(a.y, b.y);
                a.width = x1 - a.x;
                a.height = y1 - a.y;
                patches.erase(patches.begin() + static_cast<ptrdiff_t>(j));
                merged = true;
            }
        }
    }
}

}  // namespace

ChangedArea changedAreaOf(const std::vector<ScreenRect>& damage, const ScreenRect& frame) {
    ChangedArea area;
    const int evenW = frame.width & ~1, evenH = frame.height & ~1;
    int64_t covered = 0;
    for (const ScreenRect& d : damage) {
        int x0 = std::max(d.x - frame.x, 0), y0 = std::max(d.y - frame.y, 0);
        int x1 = std::min(d.x + d.width - frame.x, evenW), y1 = std::min(d.y + d.height - frame.y, evenH);
        if (x1 <= x0 || y1 <= y0) continue;
        // Left and top round down, right and bottom round up: a span from 3 to 7 becomes 2 to 8.
        // The cap is itself even, so it cannot bring back an odd edge.
        x0 &= ~1;
        y0 &= ~1;
        x1 = std::min((x1 + 1) & ~1, evenW);
        y1 = std::min((y1 + 1) & ~1, evenH);
        area.patches.push_back({x0, y0, x1 - x0, y1 - y0, nullptr, 0});
    }
    if (area.patches.size() > kMaxDamageRects) {
        area.wholeFrame = true;
        area.patches.clear();
        return area;
    }
    mergeTouching(area.patches);
    // Counted after merging, so the share includes unchanged pixels inside the bounding boxes,
    // which would be fetched as well.
    for (const auto& p : area.patches) covered += int64_t(p.width) * p.height;
    if (area.patches.empty()) {
        area.unchanged = true;
    } else if (area.patches.size() > kMaxPatches || double(covered) > kMaxPatchShare * double(evenW) * double(evenH)) {
        area.wholeFrame = true;
        area.patches.clear();
    }
    return area;
}

}  // namespace pelorin::capture
