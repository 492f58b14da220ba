#pragma once
// CaptureBackendFactory: a new capture backend for each recording. The full backend
// (CompositingCaptureBackend) where the X server has what it needs, else the display
// backend (GrabPipelineCaptureBackend); Frameworks/Capture's selection setting can force
// either. The choice never depends on the target. Main thread. Log category "CaptureFactory".
#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Runner/Capture/CaptureTypes.h"

#include <functional>
#include <memory>

namespace pelorin {

struct CaptureBackendFactory {
    static std::shared_ptr<CaptureBackend> make(const CaptureTarget& target);
    // The kind make() builds now: the selection's choice, or display while this build has no
    // full backend.
    static capture::CaptureBackendKind effectiveKind();
    static bool fullBackendAvailable();

    // Tests: every make() returns what this function makes (an empty function restores the
    // real choice). Main thread.
    using Maker = std::function<std::shared_ptr<CaptureBackend>(const CaptureTarget&)>;
    static void overrideForTesting(Maker maker);
};

}  // namespace pelorin
