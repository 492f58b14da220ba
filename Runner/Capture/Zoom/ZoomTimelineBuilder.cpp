/*
 * Turns cursor frames into zoom segments in three passes. The first samples the frames at a fixed
 * rate and switches a zoom state on and off with delays, the second joins segments with short
 * gaps, and the third trims to the duration and drops short results. Sampling works in seconds and
 * segments are rounded to milliseconds as they are recorded, so the later passes compare whole
 * numbers.
 */
#include "Runner/Capture/Zoom/ZoomTimelineBuilder.h"

#include "Runner/Logging/NativeLogger.h"

#include <cmath>
#include <string>

namespace pelorin {

namespace {

int64_t roundMs(double seconds) { return int64_t(std::llround(seconds * 1000.0)); }

// The inline hysteresis over fixed-rate samples; appends the raw (unmerged) segments.
std::vector<AutoZoomSegment> rawSegments(const std::vector<CursorFrame>& frames, double duration, double fps,
                                         int64_t defaultSprite) {
    std::vector<AutoZoomSegment> raw;
    // Truncated, so the last sample can lie up to one interval before the duration; segments still
    // open there are closed at the duration instead.
    const int64_t n = int64_t(duration * fps);
    bool active = false, lastRaw = false;
    // A segment starts when the state switches on, not when the sprite changed. At 4 fps, a change
    // at 1.0 s switches on at 1.25 s, and a change back at 2.0 s switches off at 2.5 s, giving
    // 1250-2500.
    double rawChangedAt = 0, turnedOnAt = 0, start = 0;
    // Moves only forward, so frames must be in ascending time order. Samples earlier than the
    // first frame's time use that first frame.
    size_t j = 0;
    for (int64_t i = 0; i <= n; ++i) {
        const double tau = double(i) / fps;
        const bool last = i == n;
        while (j + 1 < frames.size() && tau >= frames[j + 1].t) ++j;
        const CursorFrame& f = frames[j];
        // Leaving the bounds ends a segment at once, without the 0.3 s delay. The reset makes a
        // pointer that comes back wait the full 0.2 s again.
        if (!cursorFrameInBounds(f)) {
            if (active) raw.push_back({roundMs(start), roundMs(tau)});
            if (last) break;
            active = lastRaw = false;
            rawChangedAt = turnedOnAt = start = 0;
            continue;
        }
        const bool isRaw = f.spriteID != defaultSprite;
        if (isRaw != lastRaw) rawChangedAt = tau;
        if (isRaw == active) {
            lastRaw = isRaw;
            if (last && active) raw.push_back({roundMs(start), roundMs(duration)});
        } else if (active) {  // raw false
            if (tau - rawChangedAt >= 0.3 && tau - turnedOnAt >= 0.3) {
                raw.push_back({roundMs(start), roundMs(tau)});
                active = lastRaw = false;
            } else {
                lastRaw = isRaw;
                if (last) raw.push_back({roundMs(start), roundMs(duration)});
            }
        } else {  // raw true, not active
            if (tau - rawChangedAt >= 0.2) {
                turnedOnAt = tau;
                if (last) {
                    raw.push_back({roundMs(tau), roundMs(duration)});
                } else {
                    active = true;
                    start = tau;
                    lastRaw = true;
                }
            } else {
                lastRaw = isRaw;
            }
        }
    }
    return raw;
}

std::vector<AutoZoomSegment> mergeClose(const std::vector<AutoZoomSegment>& raw) {
    std::vector<AutoZoomSegment> merged;
    for (const auto& s : raw) {
        // Replacing the end relies on ordered, non-overlapping input. After a segment ending at
        // 2000, one starting at 2119 is joined and one starting at 2120 stays separate.
        if (!merged.empty() && s.startMs - merged.back().endMs <= 119)
            merged.back().endMs = s.endMs;
        else
            merged.push_back(s);
    }
    return merged;
}

std::string describe(const std::vector<AutoZoomSegment>& segments) {
    std::string text;
    for (size_t i = 0; i < segments.size() && i < 5; ++i) {
        if (!text.empty()) text += ", ";
        text += std::to_string(segments[i].startMs) + "-" + std::to_string(segments[i].endMs);
    }
    return text;
}

}  // namespace

bool cursorFrameInBounds(const CursorFrame& f) {
    return f.spriteID >= 0 && f.x >= 0 && f.x <= 1 && f.y >= 0 && f.y <= 1;
}

int64_t defaultSpriteID(const std::vector<CursorFrame>& frames) {
    for (const auto& f : frames)
        if (cursorFrameInBounds(f)) return f.spriteID;
    // With no frame in bounds, no sample can open a segment, so this fallback affects only the
    // logged value.
    return frames.empty() ? 0 : frames.front().spriteID;
}

std::vector<AutoZoomSegment> ZoomTimelineBuilder::buildSegments(const std::vector<CursorFrame>& frames,
                                                                double duration, double fps) const {
    if (frames.empty()) return {};
    const int64_t defaultSprite = defaultSpriteID(frames);
    NativeLogger::debug("ZoomTimelineBuilder", "Default sprite ID chosen", {{"defaultSpriteID", defaultSprite}});
    const double samples = duration * fps;
    // Must run before the sample count is converted to an integer, which is undefined for NaN or
    // values out of range. The fps test also catches a negative duration and negative fps, whose
    // product is positive.
    if (!std::isfinite(samples) || samples < 0 || !(fps > 0) || samples > 1e9) return {};

    auto merged = mergeClose(rawSegments(frames, duration, fps, defaultSprite));
    const int64_t durationMs = roundMs(duration);
    // Two sample intervals in milliseconds: 67 at 30 fps, 33 at 60 fps.
    const int64_t minLength = int64_t(std::llround(1000.0 / fps + 1000.0 / fps));
    std::vector<AutoZoomSegment> kept;
    for (auto s : merged) {
        if (s.startMs < 1) s.startMs = 0;
        if (s.endMs > durationMs) s.endMs = durationMs;
        if (s.endMs - s.startMs >= minLength) kept.push_back(s);
    }
    NativeLogger::debug("ZoomTimelineBuilder", "Built segments",
                        {{"count", int64_t(kept.size())}, {"segments", describe(kept)}});
    return kept;
}

}  // namespace pelorin
