/*
 * Splits the readable modes by whether they fit the size limit, compares the fitting ones
 * pairwise, and picks a frame interval from the winner alone. The larger modes count when nothing
 * fits, and then size and format order decide without regard to speed.
 */
#include "Frameworks/Capture/CameraModeChoice.h"

#include <algorithm>

namespace pelorin::capture {

namespace {

// Zero when the mode lists no intervals, so such a mode counts as not reaching the wanted rate.
double fastest(const CameraMode& m) {
    double best = 0;
    for (const auto& i : m.intervals) best = std::max(best, i.framesPerSecond());
    return best;
}

std::optional<FrameInterval> intervalFor(const CameraMode& m) {
    std::optional<FrameInterval> slowestReaching, fastestOne;
    for (const auto& i : m.intervals) {
        const double fps = i.framesPerSecond();
        if (fps <= 0) continue;
        // With 15, 30 and 60 frames a second on offer this ends on 30; with 10 and 15 it stays
        // empty and 15 is returned as the fastest.
        if (fps >= kCameraWantedFps && (!slowestReaching || fps < slowestReaching->framesPerSecond())) slowestReaching = i;
        if (!fastestOne || fps > fastestOne->framesPerSecond()) fastestOne = i;
    }
    return slowestReaching ? slowestReaching : fastestOne;
}

}  // namespace

std::optional<CameraModeChoice> chooseCameraMode(const std::vector<CameraMode>& modes, const std::vector<uint32_t>& readable) {
    auto rank = [&](uint32_t fourcc) {
        return size_t(std::find(readable.begin(), readable.end(), fourcc) - readable.begin());
    };
    std::vector<const CameraMode*> usable, larger;
    for (const auto& m : modes) {
        // A format missing from `readable` ranks as readable.size(), one past the last valid
        // index.
        if (rank(m.fourcc) == readable.size() || m.width <= 0 || m.height <= 0) continue;
        (m.width <= kCameraMaxWidth && m.height <= kCameraMaxHeight ? usable : larger).push_back(&m);
    }
    auto area = [](const CameraMode* m) { return int64_t(m->width) * m->height; };
    const CameraMode* best = nullptr;
    if (usable.empty() && !larger.empty()) {
        best = *std::min_element(larger.begin(), larger.end(), [&](auto* a, auto* b) {
            return area(a) != area(b) ? area(a) < area(b) : rank(a->fourcc) < rank(b->fourcc);
        });
    }
    // True when a is the better mode.
    auto better = [&](const CameraMode* a, const CameraMode* b) {
        const bool reachA = fastest(*a) >= kCameraWantedFps, reachB = fastest(*b) >= kCameraWantedFps;
        if (reachA != reachB) return reachA;
        // Both miss the wanted rate here, so 25 frames a second at 640 x 480 beats 10 at 1280 x
        // 720.
        if (!reachA && fastest(*a) != fastest(*b)) return fastest(*a) > fastest(*b);
        if (area(a) != area(b)) return area(a) > area(b);
        return rank(a->fourcc) < rank(b->fourcc);
    };
    for (const CameraMode* m : usable)
        if (!best || better(m, best)) best = m;
    if (!best) return std::nullopt;
    return CameraModeChoice{best->fourcc, best->width, best->height, intervalFor(*best)};
}

}  // namespace pelorin::capture
