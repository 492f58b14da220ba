#pragma once
// `GrabPipelineCaptureBackend`: the CaptureBackend over one CapturePipeline. Records a
// display, or an area of it (the target's crop rectangle: display-local, top-left origin, points
// = X pixels), with an optional microphone; a window target arrives already resolved by the
// facade to the display area under the window. System audio, the exclusion switches, the camera
// overlay id and updateOverlay are ignored, and onMicrophoneLevel is never called.
//
// Threads: start, stop and updateOverlay are called on the main thread; the callbacks are
// delivered on the main thread. The pipeline's callbacks hold the backend weakly (through a
// token the backend drops in its destructor), so a gone backend reports nothing.
//
// Guard: one recording at a time. A start while a recording starts or runs (after start,
// before its finish was delivered) is refused with a WARNING and an onFinished carrying no URL
// and RECORDING_ERROR "A recording is already running."; each recording reports at most one
// onStarted and one onFinished. Destroying the backend stops a running recording; the pipeline
// lives on until that movie and its cursor sidecar are finished.
#include "Runner/Capture/Backends/CapturePipeline.h"
#include "Runner/Capture/Backends/RecordingReports.h"
#include "Runner/Capture/CaptureTypes.h"

#include <memory>

namespace pelorin {

class GrabPipelineCaptureBackend : public CaptureBackend {
public:
    static constexpr const char* kDiagnosticName = "avfoundation";  // the capture diagnostics' "backend"
    explicit GrabPipelineCaptureBackend(std::shared_ptr<CapturePipeline> pipeline = CapturePipeline::create());
    ~GrabPipelineCaptureBackend() override;

    std::optional<std::string> recordingURL() const override;
    void start(const CaptureStartConfig& config) override;
    void stop() override;
    void updateOverlay(std::optional<WindowID> overlayWindowID) override;

    const std::shared_ptr<CapturePipeline>& pipeline() const { return pipeline_; }

private:
    struct Token {
        GrabPipelineCaptureBackend* backend;
    };
    std::shared_ptr<CapturePipeline> pipeline_;
    std::shared_ptr<Token> token_;
    RecordingReports reports_{*this, "AVFBackend"};
};

}  // namespace pelorin
