#include "Frameworks/Capture/ChangedArea.h"

#include <algorithm>

namespace pelorin::capture {

namespace {
// Beyond these, one whole grab costs less than many small ones.
constexpr size_t kMaxPatches = 32;
constexpr double kMaxPatchShare = 0.5;
}  // namespace

ChangedArea changedAreaOf(const std::vector<ScreenRect>& damage, const ScreenRect& frame) {
    ChangedArea area;
    const int evenW = frame.width & ~1, evenH = frame.height & ~1;
    int64_t covered = 0;
    for (const ScreenRect& d : damage) {
        int x0 = std::max(d.x - frame.x, 0), y0 = std::max(d.y - frame.y, 0);
        int x1 = std::min(d.x + d.width - frame.x, evenW), y1 = std::min(d.y + d.height - frame.y, evenH);
        if (x1 <= x0 || y1 <= y0) continue;
        x0 &= ~1;
        y0 &= ~1;
        x1 = std::min((x1 + 1) & ~1, evenW);
        y1 = std::min((y1 + 1) & ~1, evenH);
        area.patches.push_back({x0, y0, x1 - x0, y1 - y0, nullptr, 0});
        covered += int64_t(x1 - x0) * (y1 - y0);
    }
    if (area.patches.empty()) {
        area.unchanged = true;
    } else if (area.patches.size() > kMaxPatches || double(covered) > kMaxPatchShare * double(evenW) * double(evenH)) {
        area.wholeFrame = true;
        area.patches.clear();
    }
    return area;
}

}  // namespace pelorin::capture
