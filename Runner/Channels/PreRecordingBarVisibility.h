#pragma once
// When the pre-recording bar may be on screen: only while the app is idle (phase 0), the bar
// is enabled, not closed for the current idle stretch, no countdown runs and no area is being
// chosen. A return to phase 0 from any other phase starts a new stretch and re-arms a closed
// bar; showing, toggling a hidden bar and enabling re-arm it at once.
//
// Threads and ownership: a plain value owned by the main window; main thread.
#include <cstdint>

namespace pelorin::channels {

struct PreRecordingBarVisibility {
    bool preRecordingBarEnabled = true;
    bool preRecordingBarDismissedForCurrentCycle = false;
    bool isCountdownActive = false;
    bool isAreaSelectionInProgress = false;
    int64_t appPhaseRaw = 0;

    bool shouldShowPreRecordingBar() const {
        return preRecordingBarEnabled && !preRecordingBarDismissedForCurrentCycle && appPhaseRaw == 0 &&
               !isCountdownActive && !isAreaSelectionInProgress;
    }

    void setAppPhase(int64_t phase) {
        if (appPhaseRaw != 0 && phase == 0) preRecordingBarDismissedForCurrentCycle = false;
        appPhaseRaw = phase;
    }
    // False when nothing was done (the bar is disabled): the caller then skips the rule too.
    bool showPreRecordingBar() {
        if (!preRecordingBarEnabled) return false;
        preRecordingBarDismissedForCurrentCycle = false;
        return true;
    }
    bool togglePreRecordingBar(bool panelVisible) {
        if (!preRecordingBarEnabled) return false;
        if (panelVisible)
            preRecordingBarDismissedForCurrentCycle = true;
        else
            preRecordingBarDismissedForCurrentCycle = false;
        return true;
    }
    void setPreRecordingBarEnabled(bool enabled) {
        preRecordingBarEnabled = enabled;
        preRecordingBarDismissedForCurrentCycle = !enabled;
    }
    void dismissForCurrentCycle() { preRecordingBarDismissedForCurrentCycle = true; }
};

}  // namespace pelorin::channels
