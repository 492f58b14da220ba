#include "Frameworks/Capture/ChangedArea.h"

#include <algorithm>
#include <tuple>

namespace pelorin::capture {

namespace {
// Beyond these, one whole grab costs less than many small ones.
constexpr size_t kMaxPatches = 64;
constexpr double kMaxPatchShare = 0.5;
// XFixes hands a region out as horizontal bands: bands with the same columns that touch or
// overlap (once widened to even rows) become one patch.
void joinBands(std::vector<VideoFrame::Patch>& patches) {
    std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) {
        return std::tie(a.x, a.width, a.y) < std::tie(b.x, b.width, b.y);
    });
    std::vector<VideoFrame::Patch> joined;
    for (const auto& p : patches) {
        if (!joined.empty()) {
            auto& last = joined.back();
            if (last.x == p.x && last.width == p.width && p.y <= last.y + last.height) {
                last.height = std::max(last.y + last.height, p.y + p.height) - last.y;
                continue;
            }
        }
        joined.push_back(p);
    }
    patches = std::move(joined);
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
        x0 &= ~1;
        y0 &= ~1;
        x1 = std::min((x1 + 1) & ~1, evenW);
        y1 = std::min((y1 + 1) & ~1, evenH);
        area.patches.push_back({x0, y0, x1 - x0, y1 - y0, nullptr, 0});
    }
    joinBands(area.patches);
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
