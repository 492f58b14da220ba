#pragma once
// The follow logic shared by the export's zoom and the live preview's zoom: the on/off
// hysteresis of the zoom state, the step-rate independent smoothing factor, and the opt-in
// parity trace (PELORIN_ZOOM_PARITY_DEBUG) that lets the two be compared sample by sample.
//
// Threads and ownership: ZoomHysteresis is a plain value used by its one owner on one thread.
// zoomParityDebugEnabled() is decided once per process (safe against concurrent first calls).
#include <string>

namespace pelorin {

class ZoomHysteresis {
public:
    double zoomInDelay = 0.2;
    double zoomOutDelay = 0.3;
    double minZoomOnDuration = 0.3;

    // Feeds one sample (times non-decreasing); returns the steady zoom state.
    bool update(bool raw, double time);
    // Clears the state; the delays stay.
    void reset();

    bool stableZoomActive = false;
    bool lastRaw = false;
    double rawChangedAt = 0;
    double zoomTurnedOnAt = 0;
};

// Smoothing factor in [0, 1] for one step of `dt` seconds; equals the strength at one step of
// 1/referenceFps. Strength is limited to [0.05, 0.5] (0.15 when not finite), dt to [1/240, 1/15].
double followAlpha(double strength, double dt, double referenceFps);

// The strength and step followAlpha actually uses (for the smoother's log record).
double limitedFollowStrength(double strength);
double limitedFollowStep(double dt);

// Whether PELORIN_ZOOM_PARITY_DEBUG is "1", "true" or "yes" (trimmed, any case), read once.
bool zoomParityDebugEnabled();
// The rule behind it, for any value of the variable (absent counts as empty).
bool parseZoomParityFlag(const char* value);

// Logs "Zoom follow sample" (category "ZoomParity") when the parity switch is on.
void logZoomFollowSample(const std::string& source, double time, double zoom, double centerX, double centerY,
                         double targetZoom, double targetCenterX, double targetCenterY);

}  // namespace pelorin
