/*
 * Steadies the raw zoom signal and computes how far a follower moves per step. ZoomHysteresis
 * carries state from sample to sample, while the smoothing functions depend only on their
 * arguments. The trace is silent unless the environment switch is on.
 */
#include "Runner/Capture/Zoom/ZoomFollowSmoother.h"

#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace pelorin {

// A change of raw must last for its delay before the steady state follows. With the default
// delays, raw on at 1.0 is still off at 1.1 and turns on at 1.25; raw off at 2.0 is still on at
// 2.25 and turns off at 2.5.
bool ZoomHysteresis::update(bool raw, double time) {
    if (raw != lastRaw) {
        rawChangedAt = time;
        lastRaw = raw;
    }
    if (raw == stableZoomActive) return stableZoomActive;
    const double waited = time - rawChangedAt;
    const double delay = raw ? zoomInDelay : zoomOutDelay;
    if (std::isnan(waited) || waited < delay) return stableZoomActive;
    if (raw) {
        stableZoomActive = true;
        zoomTurnedOnAt = time;
        return true;
    }
    // Has an effect only when minZoomOnDuration exceeds zoomOutDelay, because raw can't drop
    // before the zoom turned on.
    if (time - zoomTurnedOnAt >= minZoomOnDuration) {
        stableZoomActive = false;
        return false;
    }
    return true;
}

void ZoomHysteresis::reset() {
    stableZoomActive = false;
    lastRaw = false;
    rawChangedAt = 0;
    zoomTurnedOnAt = 0;
}

double limitedFollowStrength(double strength) {
    return std::isfinite(strength) ? std::clamp(strength, 0.05, 0.5) : 0.15;
}

double limitedFollowStep(double dt) {
    return std::isfinite(dt) ? std::clamp(dt, 1.0 / 240.0, 1.0 / 15.0) : 1.0 / 60.0;
}

double followAlpha(double strength, double dt, double referenceFps) {
    const double s = limitedFollowStrength(strength);
    const double d = limitedFollowStep(dt);
    const double r = (std::isfinite(referenceFps) && referenceFps > 0) ? referenceFps : 60.0;
    // Raising the remaining distance to the number of reference steps makes the result independent
    // of step rate. Strength 0.15 at dt 1/30 and 60 fps gives 1 - 0.85^2 = 0.2775, the same as two
    // steps of 1/60.
    const double alpha = 1.0 - std::pow(1.0 - s, r * d);
    return (alpha > 0 && alpha <= 1) ? alpha : 0.0;
}

bool parseZoomParityFlag(const char* value) {
    std::string text = value ? value : "";
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    size_t first = 0;
    while (first < text.size() && isSpace(text[first])) ++first;
    text.erase(0, first);
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text == "1" || text == "true" || text == "yes";
}

bool zoomParityDebugEnabled() {
    static const bool enabled = parseZoomParityFlag(std::getenv("PELORIN_ZOOM_PARITY_DEBUG"));
    return enabled;
}

void logZoomFollowSample(const std::string& source, double time, double zoom, double centerX, double centerY,
                         double targetZoom, double targetCenterX, double targetCenterY) {
    if (!zoomParityDebugEnabled()) return;
    NativeLogger::debug("ZoomParity", "Zoom follow sample",
                        {{"source", source}, {"time", time}, {"zoom", zoom}, {"centerX", centerX},
                         {"centerY", centerY}, {"targetZoom", targetZoom}, {"targetCenterX", targetCenterX},
                         {"targetCenterY", targetCenterY}});
}

}  // namespace pelorin
