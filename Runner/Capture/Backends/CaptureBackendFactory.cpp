/*
 * Chooses and builds the capture backend for a recording: a test maker wins if one is set,
 * otherwise the selection decides within what this build contains. The preprocessor settles
 * whether the full backend exists by looking for its header, so the code compiles either way.
 */
#include "Runner/Capture/Backends/CaptureBackendFactory.h"

#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "Runner/Logging/NativeLogger.h"

#if __has_include("Runner/Capture/Backends/CompositingCaptureBackend.h")
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"
#define PELORIN_HAVE_FULL_BACKEND 1
#else
#define PELORIN_HAVE_FULL_BACKEND 0
#endif

namespace pelorin {

namespace {
// A function-local static is built on first use, so setting the override does not depend on the
// initialisation order of other files' globals.
CaptureBackendFactory::Maker& testMaker() {
    static CaptureBackendFactory::Maker maker;
    return maker;
}
}  // namespace

void CaptureBackendFactory::overrideForTesting(Maker maker) { testMaker() = std::move(maker); }

bool CaptureBackendFactory::fullBackendAvailable() { return PELORIN_HAVE_FULL_BACKEND != 0; }

capture::CaptureBackendKind CaptureBackendFactory::effectiveKind() {
    const auto kind = capture::CaptureBackendSelection::choose();
    if (kind == capture::CaptureBackendKind::full && !fullBackendAvailable()) return capture::CaptureBackendKind::display;
    return kind;
}

std::shared_ptr<CaptureBackend> CaptureBackendFactory::make(const CaptureTarget& target) {
    if (testMaker()) return testMaker()(target);
#if PELORIN_HAVE_FULL_BACKEND
    // The runtime test alone is not enough: without the header the class name below would not
    // compile.
    if (effectiveKind() == capture::CaptureBackendKind::full) {
        NativeLogger::info("CaptureFactory", "Using compositing backend",
                           {{"mode", caseName(target.mode)},
                            {"displayID", int64_t(target.displayID)},
                            {"windowID", int64_t(target.windowID.value_or(0))}});
        return std::make_shared<CompositingCaptureBackend>();
    }
#endif
    // Reached for the display kind, and for whatever was selected in a build without the full
    // backend.
    NativeLogger::info("CaptureFactory", "Using grab pipeline backend " + caseName(target.mode),
                       {{"mode", caseName(target.mode)}, {"displayID", int64_t(target.displayID)}});
    return std::make_shared<GrabPipelineCaptureBackend>(CapturePipeline::create());
}

}  // namespace pelorin
