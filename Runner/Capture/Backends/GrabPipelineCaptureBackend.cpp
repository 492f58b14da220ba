#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"

namespace pelorin {

GrabPipelineCaptureBackend::GrabPipelineCaptureBackend(std::shared_ptr<CapturePipeline> pipeline)
    : pipeline_(std::move(pipeline)), token_(std::make_shared<Token>(Token{this})) {
    std::weak_ptr<Token> weak = token_;
    pipeline_->onStarted = [weak](const std::string& url) {
        if (auto t = weak.lock()) t->backend->reports_.started(url);
    };
    pipeline_->onFinished = [weak](const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error) {
        if (auto t = weak.lock()) t->backend->reports_.finished(url, error);
    };
}

GrabPipelineCaptureBackend::~GrabPipelineCaptureBackend() {
    // A recording still running is stopped; the pipeline keeps itself alive until its movie
    // and cursor sidecar are finished (nothing is reported: the callbacks go with this object).
    if (reports_.active()) pipeline_->stop();
    token_.reset();
    pipeline_->onStarted = nullptr;
    pipeline_->onFinished = nullptr;
}

std::optional<std::string> GrabPipelineCaptureBackend::recordingURL() const { return pipeline_->outputFileURL(); }

void GrabPipelineCaptureBackend::start(const CaptureStartConfig& config) {
    if (!reports_.begin()) return;
    // An area's crop is display-local; a window target carries the window's global frame.
    const auto space = config.target.mode == DisplayTargetMode::singleAppWindow ? CapturePipeline::CropSpace::global
                                                                                : CapturePipeline::CropSpace::displayLocal;
    pipeline_->start(config.target.displayID, config.target.cropRect, config.quality, config.frameRate, config.includeAudioDevice,
                     config.makeOutputURL, space);
}

void GrabPipelineCaptureBackend::stop() { pipeline_->stop(); }

void GrabPipelineCaptureBackend::updateOverlay(std::optional<WindowID>) {}

}  // namespace pelorin
