#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"

namespace pelorin {

GrabPipelineCaptureBackend::GrabPipelineCaptureBackend(std::shared_ptr<CapturePipeline> pipeline)
    : pipeline_(std::move(pipeline)), token_(std::make_shared<Token>(Token{this})) {
    std::weak_ptr<Token> weak = token_;
    pipeline_->onStarted = [weak](const std::string& url) {
        auto t = weak.lock();
        if (!t) return;
        auto* self = t->backend;
        if (!self->busy_ || self->startDelivered_) return;
        self->startDelivered_ = true;
        if (self->onStarted) self->onStarted(url);
    };
    pipeline_->onFinished = [weak](const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error) {
        auto t = weak.lock();
        if (!t) return;
        auto* self = t->backend;
        if (!self->busy_) return;
        self->busy_ = false;
        self->startDelivered_ = false;
        if (self->onFinished) self->onFinished(url, error);
    };
}

GrabPipelineCaptureBackend::~GrabPipelineCaptureBackend() {
    // A recording still running is stopped; the pipeline keeps itself alive until its movie
    // and cursor sidecar are finished (nothing is reported: the callbacks go with this object).
    if (busy_) pipeline_->stop();
    token_.reset();
    pipeline_->onStarted = nullptr;
    pipeline_->onFinished = nullptr;
}

std::optional<std::string> GrabPipelineCaptureBackend::recordingURL() const { return pipeline_->outputFileURL(); }

void GrabPipelineCaptureBackend::start(const CaptureStartConfig& config) {
    if (busy_) {
        NativeLogger::warning("AVFBackend", "Start ignored: this backend is already recording");
        std::weak_ptr<Token> weak = token_;
        foundation::MainQueue::async([weak] {
            auto t = weak.lock();
            if (t && t->backend->onFinished)
                t->backend->onFinished(std::nullopt, engine::ChannelError{"RECORDING_ERROR", "A recording is already running.", {}});
        });
        return;
    }
    busy_ = true;
    startDelivered_ = false;
    // An area's crop is display-local; a window target carries the window's global frame.
    const auto space = config.target.mode == DisplayTargetMode::singleAppWindow ? CapturePipeline::CropSpace::global
                                                                                : CapturePipeline::CropSpace::displayLocal;
    pipeline_->start(config.target.displayID, config.target.cropRect, config.quality, config.frameRate, config.includeAudioDevice,
                     config.makeOutputURL, space);
}

void GrabPipelineCaptureBackend::stop() { pipeline_->stop(); }

void GrabPipelineCaptureBackend::updateOverlay(std::optional<WindowID>) {}

}  // namespace pelorin
