#include "Runner/Capture/Backends/CompositingCaptureBackend.h"

#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Capture/ScreenCaptureStream.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/MicrophoneLevelMonitor.h"
#include "Runner/Logging/LogFormat.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace pelorin {

namespace {
constexpr const char* kCategory = "SCKBackend";

const char* modeName(DisplayTargetMode m) {
    switch (m) {
        case DisplayTargetMode::explicitID: return "explicitID";
        case DisplayTargetMode::appWindow: return "appWindow";
        case DisplayTargetMode::singleAppWindow: return "singleAppWindow";
        case DisplayTargetMode::areaRecording: return "areaRecording";
        case DisplayTargetMode::mouseAtStart: return "mouseAtStart";
        case DisplayTargetMode::followMouse: return "followMouse";
    }
    return "unknown";
}

double mediaSeconds() { return static_cast<double>(foundation::Clock::monotonicNanos()) / 1e9; }

bool compositingOnThisDisplay() {
    static const bool available = capture::compositingAvailable();
    return available;
}

engine::ChannelError recordingError(const Error& e) { return engine::ChannelError{"RECORDING_ERROR", e.description, {}}; }

// What a stop needs even when the backend is gone by the time the movie is finished.
struct StopJob {
    std::weak_ptr<CompositingCaptureBackend::Token> token;
    std::shared_ptr<CursorRecorder> cursor;
    std::optional<std::string> url;
};

}  // namespace

CompositingCaptureBackend::CompositingCaptureBackend()
    : token_(std::make_shared<Token>(Token{this})),
      cursorRecorder_(CursorRecorder::create()),
      probeQueue_(std::make_shared<foundation::SerialQueue>("com.pelorin.sck.probe")) {
    currentDisplayID_ = gfx::mainDisplayID();
}

CompositingCaptureBackend::~CompositingCaptureBackend() {
    // A recording still running is finished by a job that outlives this object: the stream keeps
    // itself alive until the movie is written, then the cursor sidecar is saved.
    if (stream_ && !stopRequested_) {
        auto job = std::make_shared<StopJob>(StopJob{{}, cursorRecorder_, recordingURL_});
        stream_->stopCapture([job](const std::optional<Error>&, const capture::VideoRecordingStats&) {
            if (job->url) job->cursor->stop(CursorSidecar::sidecarPath(*job->url), {});
        });
    }
    token_.reset();
}

// ------------------------------------------------------------------ start

void CompositingCaptureBackend::start(const CaptureStartConfig& config) {
    std::weak_ptr<Token> weak = token_;
    if (busy_) {
        NativeLogger::warning(kCategory, "Start ignored: this backend is already recording");
        foundation::MainQueue::async([weak] {
            auto t = weak.lock();
            if (t && t->backend->onFinished)
                t->backend->onFinished(std::nullopt, engine::ChannelError{"RECORDING_ERROR", "A recording is already running.", {}});
        });
        return;
    }
    busy_ = true;
    finishReported_ = false;
    currentConfig_ = config;
    currentOverlayWindowID_ = config.cameraOverlayWindowID;
    const uint64_t generation = ++generation_;
    foundation::MainQueue::async([weak, generation] {
        if (auto t = weak.lock()) t->backend->runStartSequence(generation);
    });
}

void CompositingCaptureBackend::runStartSequence(uint64_t generation) {
    if (generation != generation_ || !currentConfig_) return;
    const CaptureStartConfig config = *currentConfig_;
    const CaptureTarget& target = config.target;
    didStart_ = false;
    stopRequested_ = false;
    stopWhileStarting_ = false;
    streamError_.reset();
    smoothedMicLevelLinear_ = 0;
    lastMicLevelEmitAt_ = 0;
    currentDisplayID_ = target.displayID;
    currentCaptureRect_ = target.cropRect;
    currentCursorRasterScale_ = 1.0;
    isRecorderExcluded_ = config.excludeRecorderApp;

    if (config.frameRate < 1) return failStart(engine::ChannelError{"RECORDING_ERROR", "Invalid frame rate", {}});

    Result<std::string> url = config.makeOutputURL && *config.makeOutputURL
                                  ? (*config.makeOutputURL)()
                                  : Result<std::string>(Error{"Capture", 1, "No output location."});
    if (!url) return failStart(engine::ChannelError{"OUTPUT_URL_ERROR", url.error().description, {}});
    recordingURL_ = url.value();

    NativeLogger::info(kCategory, "Start requested",
                       {{"mode", modeName(target.mode)},
                        {"windowID", target.windowID ? engine::EncodableValue(static_cast<int64_t>(*target.windowID))
                                                     : engine::EncodableValue()},
                        {"displayID", static_cast<int64_t>(target.displayID)},
                        {"hasCropRect", target.cropRect.has_value()},
                        {"out", *recordingURL_}});

    // The shareable content is read off the main thread; the sequence goes on when it is there.
    std::weak_ptr<Token> weakToken = token_;
    probeQueue_->async([weakToken, generation] {
        auto content = std::make_shared<Result<ShareableContent>>(ShareableContent::current());
        foundation::MainQueue::async([weakToken, generation, content] {
            auto t = weakToken.lock();
            if (t && t->backend->generation_ == generation) t->backend->continueStart(generation, *content);
        });
    });
}

void CompositingCaptureBackend::continueStart(uint64_t generation, const Result<ShareableContent>& content) {
    if (!currentConfig_ || !recordingURL_) return;
    const CaptureStartConfig config = *currentConfig_;
    const CaptureTarget& target = config.target;
    if (!content) return failStart(engine::ChannelError{"SCREEN_INPUT_ERROR", content.error().description, {}});
    auto filter = makeContentFilter(target, content.value(), config.excludeRecorderApp, config.cameraOverlayWindowID);
    if (!filter) return failStart(*filter.error);
    const ContentFilter& f = filter.value->filter;
    const std::optional<gfx::Rect> sourceRect = filter.value->sourceRect;
    activeFilter_ = f;
    lastSourceRect_ = sourceRect;
    // A window target without a crop: the cursor is placed relative to the window's frame.
    if (target.mode == DisplayTargetMode::singleAppWindow && !currentCaptureRect_ && target.windowID) {
        for (const auto& w : content.value().windows)
            if (w.id == *target.windowID) currentCaptureRect_ = content.value().space.rootToGlobal(w.bounds);
    }
    startWindowFollowing();

    const gfx::Rect base = sourceRect ? *sourceRect : f.contentRect;
    NativeLogger::info(kCategory, "Geometry intent (filter/source/config)",
                       {{"pointPixelScale", f.pointPixelScale},
                        {"filter.contentRect_pts", logRectText(f.contentRect)},
                        {"sourceRect_pts", sourceRect ? logRectText(*sourceRect) : std::string("nil")},
                        {"expected_px", std::to_string(std::lround(base.width * f.pointPixelScale)) + "x" +
                                            std::to_string(std::lround(base.height * f.pointPixelScale))}});

    StreamConfiguration sc = makeStreamConfiguration(config.quality, f, config.includeAudioDevice, config.includeSystemAudio,
                                                     config.excludeMicFromSystemAudio, sourceRect, config.frameRate);
    activeStreamConfig_ = sc;
    currentCursorRasterScale_ = std::clamp(std::min(sc.width / std::max(1.0, base.width), sc.height / std::max(1.0, base.height)), 0.1, 8.0);
    NativeLogger::debug(kCategory, "Cursor raster scale computed",
                        {{"baseRectPtsW", base.width}, {"baseRectPtsH", base.height}, {"configW", sc.width},
                         {"configH", sc.height}, {"cursorRasterScale", currentCursorRasterScale_}});
    NativeLogger::info(kCategory, "Stream configured",
                       {{"config_px", std::to_string(sc.width) + "x" + std::to_string(sc.height)},
                        {"scalesToFit", sc.scalesToFit},
                        {"captureResolution", sc.captureResolution},
                        {"minimumFrameInterval", 1.0 / sc.frameRate},
                        {"capturesAudio", sc.capturesAudio},
                        {"captureMicrophone", sc.captureMicrophone},
                        {"microphoneCaptureDeviceID", sc.microphoneCaptureDeviceID.value_or("default")}});
    if (sc.excludesCurrentProcessAudio)
        NativeLogger::debug(kCategory, "System audio is the sink's whole mix: this process's own sound cannot be left out");

    // The stream and its recording output.
    capture::ScreenStreamConfiguration ssc;
    ssc.sourceRect = f.kind == ContentFilter::Kind::windowAlone
                         ? capture::ScreenRect{int(f.displayFrameRoot.x), int(f.displayFrameRoot.y), sc.width, sc.height}
                         : rootRectOf(f, sourceRect);
    ssc.width = sc.width;
    ssc.height = sc.height;
    ssc.frameRate = sc.frameRate;
    ssc.capturesAudio = sc.capturesAudio;
    ssc.capturesMicrophone = sc.captureMicrophone;
    ssc.microphoneSource = sc.microphoneCaptureDeviceID.value_or("");
    // A whole display with nothing to leave out, now or after an overlay update, is the screen
    // itself: the plain grab costs the X server far less than redirected windows.
    const bool composed = f.kind != ContentFilter::Kind::display || !f.excludedWindows.empty();
    const bool compositor = composed || (isRecorderExcluded_ && compositingOnThisDisplay());
    stream_ = capture::ScreenCaptureStream::create(f.composite, compositor, ssc);
    std::weak_ptr<Token> weak = token_;
    stream_->onStopWithError = [weak](const Error& e) {
        if (auto t = weak.lock()) t->backend->handleStreamError(e);
    };
    stream_->onWarning = [](const std::string& message, const Error& e) {
        NativeLogger::warning(kCategory, message, {{"error", e.description}});
    };
    stream_->onMicrophoneChunk = [weak](const capture::AudioChunk& chunk) {
        auto level = MicrophoneLevelMonitor::peakLevel(chunk);
        if (!level) return;
        const double peak = std::clamp(level->linear, 0.0, 1.0);
        foundation::MainQueue::async([weak, peak] {
            if (auto t = weak.lock()) t->backend->handleMicrophonePeak(peak, mediaSeconds());
        });
    };
    auto cursor = cursorRecorder_;
    auto firstFrame = std::make_shared<std::atomic<int64_t>>(0);
    stream_->onFirstFrame = [cursor, firstFrame](int64_t t) {
        firstFrame->store(t);
        cursor->setTimeZero(t);
    };
    stream_->addRecordingOutput(*recordingURL_);
    const std::string movie = *recordingURL_;
    stream_->startCapture([weak, generation, movie, firstFrame](const std::optional<Error>& error) {
        auto t = weak.lock();
        if (!t || t->backend->generation_ != generation) return;
        auto* self = t->backend;
        if (error) return self->failStart(engine::ChannelError{"RECORDING_ERROR", error->description, {}});
        NativeLogger::info(kCategory, "Stream started (await startCapture returned)");
        if (self->stopRequested_) return;  // a stop while starting: its finish is the outcome
        self->confirmStarted(movie);
        // The first frame may have come before the cursor recorder started: its time zero.
        if (const int64_t zero = firstFrame->load(); zero != 0) self->cursorRecorder_->setTimeZero(zero);
    });
    if (stopWhileStarting_) {
        stopWhileStarting_ = false;
        stop();
    }
}

void CompositingCaptureBackend::failStart(const engine::ChannelError& error) {
    NativeLogger::log("ERROR", kCategory, "Start failed", {{"error", error.message.value_or(error.code)}});
    stream_.reset();
    resetCaptureState();
    report(std::nullopt, error);
}

void CompositingCaptureBackend::confirmStarted(const std::string& url) {
    if (didStart_) return;
    didStart_ = true;
    if (isRecorderExcluded_) {
        NativeLogger::info(kCategory, "Cursor recording disabled (recorder app excluded from capture)");
    } else if (currentConfig_) {
        CaptureTarget t = currentConfig_->target;
        t.cropRect = currentCaptureRect_;
        cursorRecorder_->start(t, currentCursorRasterScale_);
    }
    if (onStarted) onStarted(url);
}

void CompositingCaptureBackend::resetCaptureState() {
    didStart_ = false;
    stopRequested_ = false;
    recordingURL_.reset();
    currentCaptureRect_.reset();
    activeStreamConfig_.reset();
}

void CompositingCaptureBackend::report(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error) {
    if (finishReported_) return;
    finishReported_ = true;
    busy_ = false;
    if (onFinished) onFinished(url, error);
}

// ------------------------------------------------------------------ stop

void CompositingCaptureBackend::stop() {
    followingWindow_.reset();
    std::weak_ptr<Token> weak = token_;
    foundation::MainQueue::async([weak] {
        auto t = weak.lock();
        if (!t) return;
        auto* self = t->backend;
        if (!self->stream_) {
            if (self->busy_ && !self->finishReported_) {  // still starting: stopped once the stream exists
                self->stopWhileStarting_ = true;
                return;
            }
            NativeLogger::warning(kCategory, "Stop called but stream=nil");
            return;
        }
        if (self->stopRequested_) return;  // already stopping
        const std::optional<std::string> url = self->recordingURL_;
        NativeLogger::info(kCategory, "Stop requested",
                           {{"out", url.value_or("nil")}, {"cursor", url ? CursorSidecar::sidecarPath(*url) : std::string("nil")}});
        self->stopRequested_ = true;
        self->smoothedMicLevelLinear_ = 0;
        self->lastMicLevelEmitAt_ = 0;
        NativeLogger::debug(kCategory, "Stopping stream capture...");
        auto job = std::make_shared<StopJob>(StopJob{weak, self->cursorRecorder_, url});
        const uint64_t generation = self->generation_;
        self->stream_->stopCapture([job, generation](const std::optional<Error>& error, const capture::VideoRecordingStats& stats) {
            auto t = job->token.lock();
            if (!t) {  // the backend is gone: finish the sidecar all the same
                if (job->url) job->cursor->stop(CursorSidecar::sidecarPath(*job->url), {});
                return;
            }
            auto* self = t->backend;
            if (self->generation_ != generation) return;
            self->lastStats_ = stats;
            NativeLogger::info(kCategory, "Capture statistics",
                               {{"framesGrabbed", stats.framesGrabbed},
                                {"framesEncoded", stats.framesEncoded},
                                {"framesDuplicated", stats.framesDuplicated},
                                {"framesUnchanged", stats.framesUnchanged},
                                {"framesPatched", stats.framesPatched},
                                {"framesDroppedLate", stats.framesDroppedLate},
                                {"framesDroppedQueue", stats.framesDroppedQueue},
                                {"grabErrors", stats.grabErrors},
                                {"grabMethod", stats.grabMethodName}});
            std::optional<engine::ChannelError> failure = self->streamError_;
            if (error && !failure) failure = recordingError(*error);
            if (error && stats.framesEncoded == 0 && !self->streamError_) {
                NativeLogger::log("ERROR", kCategory, "Stop failed", {{"error", error->description}});
                self->stream_.reset();
                self->resetCaptureState();
                return self->report(std::nullopt, failure);
            }
            NativeLogger::debug(kCategory, "Stream stopped, waiting for file flush...");
            std::weak_ptr<Token> weakToken = job->token;
            foundation::MainQueue::asyncAfter(kStopFlushPause, [weakToken, job, failure, generation] {
                auto t = weakToken.lock();
                if (!t) {
                    if (job->url) job->cursor->stop(CursorSidecar::sidecarPath(*job->url), {});
                    return;
                }
                auto* self = t->backend;
                if (self->generation_ != generation) return;
                NativeLogger::debug(kCategory, "Recording output removed");
                self->stream_.reset();
                NativeLogger::debug(kCategory, "Stream cleanup complete");
                self->finishAfterStop(job->url, failure);
            });
        });
    });
}

void CompositingCaptureBackend::finishAfterStop(const std::optional<std::string>& url,
                                                     const std::optional<engine::ChannelError>& error) {
    if (!url) return finalizeRecording(std::nullopt, error);
    std::weak_ptr<Token> weak = token_;
    const uint64_t generation = generation_;
    cursorRecorder_->stop(CursorSidecar::sidecarPath(*url), [weak, url, error, generation] {
        auto t = weak.lock();
        if (t && t->backend->generation_ == generation) t->backend->finalizeRecording(url, error);
    });
}

void CompositingCaptureBackend::finalizeRecording(const std::optional<std::string>& url,
                                                       std::optional<engine::ChannelError> error) {
    if (!url) {
        NativeLogger::warning(kCategory, "No URL to finalize");
        return finishRecording(std::nullopt, error);
    }
    NativeLogger::debug(kCategory, "Waiting for file readiness", {{"path", *url}});
    std::weak_ptr<Token> weak = token_;
    const uint64_t generation = generation_;
    foundation::MainQueue::asyncAfter(kReadinessPause, [weak, url, error, generation] {
        auto t = weak.lock();
        if (t && t->backend->generation_ == generation)
            t->backend->pollReadiness(*url, error, std::chrono::steady_clock::now(), 0);
    });
}

void CompositingCaptureBackend::pollReadiness(std::string url, std::optional<engine::ChannelError> error,
                                                   std::chrono::steady_clock::time_point started, int attempts) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (elapsed >= kReadinessTimeoutSeconds) {
        NativeLogger::warning(kCategory, "Asset readiness timeout", {{"attempts", attempts}, {"timeout", kReadinessTimeoutSeconds}});
        NativeLogger::log("ERROR", kCategory, "File failed readiness check after timeout", {{"path", url}});
        std::error_code ec;
        const auto size = std::filesystem::file_size(url, ec);
        if (!ec) NativeLogger::log("ERROR", kCategory, "File exists but not playable", {{"size", static_cast<int64_t>(size)}, {"path", url}});
        // Not playable is a failure, reported with what exists.
        if (!error) error = engine::ChannelError{"RECORDING_ERROR", "The recorded movie did not become playable.", {}};
        return finishRecording(url, error);
    }
    ++attempts;
    std::weak_ptr<Token> weak = token_;
    const uint64_t generation = generation_;
    probeQueue_->async([weak, url, error, started, attempts, generation] {
        std::error_code ec;
        bool ready = false;
        int64_t size = 0;
        double duration = 0;
        if (std::filesystem::exists(url, ec)) {
            const auto s = std::filesystem::file_size(url, ec);
            size = ec ? 0 : static_cast<int64_t>(s);
            if (size >= kMinimumMovieBytes) {
                if (auto track = capture::readMovieVideoTrack(url)) {
                    duration = track->durationSeconds;
                    ready = std::isfinite(duration) && duration > 0;
                }
            }
        }
        if (ready) logFinalTrackInfo(url);
        foundation::MainQueue::async([weak, url, error, started, attempts, generation, ready, size, duration] {
            auto t = weak.lock();
            if (!t || t->backend->generation_ != generation) return;
            NativeLogger::debug(kCategory, "File readiness check",
                                {{"attempt", attempts}, {"size", size}, {"isPlayable", ready}, {"duration", duration}});
            if (ready) {
                NativeLogger::info(kCategory, "Asset is playable and ready", {{"attempts", attempts}, {"size", size}, {"duration", duration}});
                NativeLogger::info(kCategory, "File is ready and playable", {{"path", url}});
                return t->backend->finishRecording(url, error);
            }
            foundation::MainQueue::asyncAfter(kReadinessInterval, [weak, url, error, started, attempts, generation] {
                auto t = weak.lock();
                if (t && t->backend->generation_ == generation) t->backend->pollReadiness(url, error, started, attempts);
            });
        });
    });
}

void CompositingCaptureBackend::finishRecording(const std::optional<std::string>& url,
                                                     const std::optional<engine::ChannelError>& error) {
    NativeLogger::info(kCategory, "Finished", {{"url", url.value_or("nil")}});
    resetCaptureState();
    report(url, error);
}

void CompositingCaptureBackend::logFinalTrackInfo(const std::string& url) {
    const auto track = capture::readMovieVideoTrack(url);
    if (!track) {
        NativeLogger::warning(kCategory, "No video track found", {{"url", url}});
        return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(url, ec);
    const int64_t fileBytes = ec ? 0 : static_cast<int64_t>(size);
    const double duration = std::max(track->durationSeconds, 0.001);
    NativeLogger::info(kCategory, "Final video track info",
                       {{"url", url},
                        {"w", static_cast<double>(track->width)},
                        {"h", static_cast<double>(track->height)},
                        {"nominalFps", track->nominalFrameRate},
                        {"estimatedDataRate_bps", track->estimatedDataRate},
                        {"file_bytes", fileBytes},
                        {"duration_s", duration},
                        {"bitrate_from_file_bps", 8.0 * double(fileBytes) / duration}});
}

void CompositingCaptureBackend::handleStreamError(const Error& error) {
    if (stopRequested_) {
        NativeLogger::warning(kCategory, "Unexpected error during stop, ignoring", {{"error", error.description}});
        return;
    }
    NativeLogger::log("ERROR", kCategory, "Stream stopped with error during active recording", {{"error", error.description}});
    // The partial movie and its cursor sidecar are finished and reported with the error.
    streamError_ = recordingError(error);
    stop();
}

void CompositingCaptureBackend::simulateStreamFailure() {
    if (stream_) stream_->simulateFailure(Error{"ScreenCaptureStream", 9, "The stream stopped (simulated)."});
}

// ------------------------------------------------------------------ overlay, following, levels

void CompositingCaptureBackend::updateOverlay(std::optional<WindowID> overlayWindowID) {
    if (!stream_ || !currentConfig_) return;
    currentOverlayWindowID_ = overlayWindowID;
    std::weak_ptr<Token> weak = token_;
    probeQueue_->async([weak, overlayWindowID] {
        auto shared = std::make_shared<Result<ShareableContent>>(ShareableContent::current());
        foundation::MainQueue::async([weak, overlayWindowID, shared] {
        auto t = weak.lock();
        if (!t) return;
        auto* self = t->backend;
        if (!self->stream_ || !self->currentConfig_) return;
        const Result<ShareableContent>& content = *shared;
        if (!content) {
            NativeLogger::log("ERROR", kCategory, "Failed to update overlay", {{"error", content.error().description}});
            return;
        }
        auto filter = makeContentFilter(self->currentConfig_->target, content.value(), self->currentConfig_->excludeRecorderApp,
                                        overlayWindowID);
        if (!filter) {
            NativeLogger::log("ERROR", kCategory, "Failed to update overlay", {{"error", filter.error->message.value_or("")}});
            return;
        }
        self->stream_->updateContentFilter(filter.value->filter.composite, [weak, overlayWindowID](const std::optional<Error>& e) {
            if (!weak.lock()) return;
            if (e)
                NativeLogger::log("ERROR", kCategory, "Failed to update overlay", {{"error", e->description}});
            else
                NativeLogger::info(kCategory, "Overlay updated mid-recording", {{"windowID", static_cast<int64_t>(overlayWindowID.value_or(0))}});
        });
        });
    });
}

void CompositingCaptureBackend::startWindowFollowing() {
    followingWindow_.reset();
    if (!currentConfig_ || currentConfig_->target.mode != DisplayTargetMode::singleAppWindow || !currentConfig_->target.windowID)
        return;
    const WindowID id = *currentConfig_->target.windowID;
    followingWindow_ = id;
    std::weak_ptr<Token> weak = token_;
    const uint64_t generation = generation_;
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weak, id, generation, tick] {
        auto t = weak.lock();
        if (!t) return;
        auto* self = t->backend;
        if (self->generation_ != generation || self->followingWindow_ != id) return;  // ended by stop or the next start
        self->followWindowTick(id);
        std::weak_ptr<std::function<void()>> next = tick;
        foundation::MainQueue::asyncAfter(kWindowFollowInterval, [next] {
            if (auto f = next.lock()) (*f)();
        });
    };
    // The repeating timer holds itself until it ends.
    foundation::MainQueue::asyncAfter(kWindowFollowInterval, [tick] { (*tick)(); });
}

void CompositingCaptureBackend::followWindowTick(WindowID windowID) {
    if (!stream_ || !activeStreamConfig_ || !activeFilter_) return;
    // The window's frame is read off the main thread; the change is applied on it.
    std::weak_ptr<Token> weak = token_;
    const uint64_t generation = generation_;
    probeQueue_->async([weak, windowID, generation] {
        auto* conn = gfx::XConnection::forCurrentThread();
        if (!conn) return;
        auto window = gfx::windowByID(*conn, windowID);
        if (!window || !window->onScreen) return;  // gone or hidden: everything stays as it was
        auto displays = gfx::queryDisplays(*conn);
        if (!displays) return;
        const gfx::CoordinateSpace space = gfx::coordinateSpaceFor(displays.value());
        const gfx::Rect bounds = window->bounds;
        foundation::MainQueue::async([weak, generation, space, bounds] {
            auto t = weak.lock();
            if (t && t->backend->generation_ == generation) t->backend->applyWindowFrame(space, bounds);
        });
    });
}

void CompositingCaptureBackend::applyWindowFrame(const gfx::CoordinateSpace& space, const gfx::Rect& bounds) {
    if (!stream_ || !activeStreamConfig_ || !activeFilter_ || !followingWindow_) return;
    // Display-local, so a window on a secondary display is followed right.
    const gfx::Rect local = space.rootToLocal(bounds, activeFilter_->displayFrameRoot);
    if (lastSourceRect_ && *lastSourceRect_ == local) return;
    lastSourceRect_ = local;
    activeStreamConfig_->sourceRect = local;
    ++sourceRectUpdates_;
    cursorRecorder_->updateCaptureRect(space.rootToGlobal(bounds));
    const capture::ScreenRect root{int(std::lround(bounds.x)), int(std::lround(bounds.y)), int(std::lround(bounds.width)),
                                   int(std::lround(bounds.height))};
    std::weak_ptr<Token> weak = token_;
    stream_->updateConfiguration(root, [weak](const std::optional<Error>& e) {
        if (e && weak.lock()) NativeLogger::log("ERROR", kCategory, "Failed to update sourceRect", {{"error", e->description}});
    });
}

void CompositingCaptureBackend::handleMicrophonePeak(double x, double now) {
    const double c = x >= smoothedMicLevelLinear_ ? 0.35 : 0.18;
    smoothedMicLevelLinear_ = c * x + (1 - c) * smoothedMicLevelLinear_;
    if (now - lastMicLevelEmitAt_ < kMicLevelEmitInterval) return;
    lastMicLevelEmitAt_ = now;
    if (onMicrophoneLevel) {
        MicrophoneLevelSample s;
        s.linear = std::clamp(smoothedMicLevelLinear_, 0.0, 1.0);
        s.dbfs = 20 * std::log10(std::max(1e-9, smoothedMicLevelLinear_));
        onMicrophoneLevel(s);
    }
}

}  // namespace pelorin
