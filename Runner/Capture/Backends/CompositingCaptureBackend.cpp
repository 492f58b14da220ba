// CompositingCaptureBackend: construction and the start sequence.
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"

#include "Frameworks/Capture/ScreenCaptureStream.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/MicrophoneLevelMonitor.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <atomic>

namespace pelorin {

namespace {

// Turns a start request into a running capture through a chain of steps on the main queue. The
// first step resets the state and makes the output location, the probe queue then reads the
// shareable content, and the next step builds the filter and the configuration and starts the
// stream. currentConfig_ and recordingURL_ carry the request from one step to the next. The steps
// are wrapped by sameRecording, so a late one does nothing once the backend is gone or a newer
// start has raised generation_. Success ends in confirmStarted(), a failure in failStart(), and
// both answer through reports_.
bool compositingOnThisDisplay() {
    static const bool available = capture::compositingAvailable();
    return available;
}

// Monotonic nanoseconds as seconds, so 2,500,000,000 gives 2.5. Setting the wall clock can
// therefore neither stall nor speed up the microphone level throttle that uses it.
double mediaSecondsNow() { return static_cast<double>(foundation::Clock::monotonicNanos()) / 1e9; }

}  // namespace

// The token carries a plain pointer back to this object. Continuations and stream callbacks keep
// weak references to it and lock them before they touch the backend.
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
        // Copied into locals because the completion runs after the members are destroyed. A
        // recording already being stopped is left out here: the completion made in stopSequence()
        // writes its sidecar.
        auto cursor = cursorRecorder_;
        auto url = recordingURL_;
        stream_->stopCapture([cursor, url](const std::optional<Error>&, const capture::VideoRecordingStats&) {
            if (url) cursor->stop(CursorSidecar::sidecarPath(*url), {});
        });
    }
    // From here on, locking the weak token fails, so jobs still queued end without reaching this
    // object.
    token_.reset();
}

// reports_.begin() refuses the call while another recording is active, and then nothing of that
// recording is touched.
void CompositingCaptureBackend::start(const CaptureStartConfig& config) {
    if (!reports_.begin()) return;
    currentConfig_ = config;
    currentOverlayWindowID_ = config.cameraOverlayWindowID;
    // Raised before sameRecording() copies it. The other way round, the step queued below would
    // belong to the previous recording and be skipped.
    ++generation_;
    foundation::MainQueue::async(sameRecording([](CompositingCaptureBackend& self) { self.runStartSequence(); }));
}

// Clears what an earlier recording left behind before the first check that can fail, then makes
// the output location and asks for the shareable content.
void CompositingCaptureBackend::runStartSequence() {
    if (!currentConfig_) return;
    // A copy, so that `target`, which refers into it, does not depend on currentConfig_ staying
    // unchanged.
    const CaptureStartConfig config = *currentConfig_;
    const CaptureTarget& target = config.target;
    didStart_ = false;
    stopRequested_ = false;
    // A stop() called right after start() queues its stopSequence() behind this step, so it sets
    // the flag after this line and is not lost.
    stopWhileStarting_ = false;
    // resetCaptureState() does not clear this one. Left set, an old error would be reported with
    // the new movie.
    streamError_.reset();
    smoothedMicLevelLinear_ = 0;
    lastMicLevelEmitAt_ = 0;
    currentDisplayID_ = target.displayID;
    currentCaptureRect_ = target.cropRect;
    currentCursorRasterScale_ = 1.0;

    // Refused before an output location is made; a rate of 0 or below never reaches the stream
    // configuration.
    if (config.frameRate < 1) return failStart(engine::ChannelError{"RECORDING_ERROR", "Invalid frame rate", {}});

    Result<std::string> url = makeOutputLocation(config.makeOutputURL);
    if (!url) return failStart(engine::ChannelError{"OUTPUT_URL_ERROR", url.error().description, {}});
    recordingURL_ = url.value();

    NativeLogger::info(kLogCategory, "Start requested",
                       {{"mode", caseName(target.mode)},
                        {"windowID", target.windowID ? engine::EncodableValue(static_cast<int64_t>(*target.windowID))
                                                     : engine::EncodableValue()},
                        {"displayID", static_cast<int64_t>(target.displayID)},
                        {"hasCropRect", target.cropRect.has_value()},
                        {"out", *recordingURL_}});

    // The shareable content is read off the main thread; the sequence goes on when it is there.
    auto continueOnMain = sameRecording([](CompositingCaptureBackend& self, const Result<ShareableContent>& content) {
        self.continueStart(content);
    });
    probeQueue_->async([continueOnMain] {
        // Held by a shared pointer, so the hop to the main queue passes a pointer and not a copy
        // of the whole content.
        auto content = std::make_shared<Result<ShareableContent>>(ShareableContent::current());
        foundation::MainQueue::async([continueOnMain, content] { continueOnMain(*content); });
    });
}

// The order counts: the configuration is made from the filter and its source rectangle, and
// startStream() takes the configuration that configureStream() has just stored in
// activeStreamConfig_.
void CompositingCaptureBackend::continueStart(const Result<ShareableContent>& content) {
    if (!currentConfig_ || !recordingURL_) return;
    const CaptureStartConfig config = *currentConfig_;
    const CaptureTarget& target = config.target;
    if (!content) return failStart(engine::ChannelError{"SCREEN_INPUT_ERROR", content.error().description, {}});
    auto filter = makeContentFilter(target, content.value(), config.excludeRecorderApp, config.cameraOverlayWindowID);
    if (!filter) return failStart(*filter.error);
    const ContentFilter& f = filter.value->filter;
    const std::optional<gfx::Rect> sourceRect = filter.value->sourceRect;
    activeFilter_ = f;
    // The baseline for window following: applyWindowFrame() sends the stream nothing while the
    // window's frame equals this rectangle.
    lastSourceRect_ = sourceRect;
    // A window target without a crop: the cursor is placed relative to the window's frame.
    if (target.mode == DisplayTargetMode::singleAppWindow && !currentCaptureRect_ && target.windowID) {
        // A window missing from the list leaves currentCaptureRect_ empty, and the start goes on
        // without it.
        for (const auto& w : content.value().windows)
            if (w.id == *target.windowID) currentCaptureRect_ = content.value().space.rootToGlobal(w.bounds);
    }
    // May come before the stream exists: the first tick is due 200 ms later, and a tick that finds
    // no stream_ changes nothing.
    startWindowFollowing();
    configureStream(config, f, sourceRect);
    startStream(f, *activeStreamConfig_, sourceRect);
}

// Fixes the picture's pixel size and stores the configuration, then derives from it the scale at
// which the cursor is recorded.
void CompositingCaptureBackend::configureStream(const CaptureStartConfig& config, const ContentFilter& f,
                                                const std::optional<gfx::Rect>& sourceRect) {
    geometry_.logIntent(f, sourceRect);
    StreamConfiguration sc = makeStreamConfiguration(config.quality, f, config.includeAudioDevice, config.includeSystemAudio,
                                                     config.excludeMicFromSystemAudio, sourceRect, config.frameRate);
    activeStreamConfig_ = sc;
    const gfx::Rect base = geometry_.baseRectPoints();
    // Output pixels per point on the axis with the smaller ratio. A 1920x1080 picture of a
    // 1920x1200 base gives min(1.0, 0.9) = 0.9, and 2880x1800 of 1440x900 gives 2.0. The inner
    // max() keeps an empty base from dividing by zero, and the clamp then cuts the huge ratio down
    // to 8.
    currentCursorRasterScale_ = std::clamp(std::min(sc.width / std::max(1.0, base.width), sc.height / std::max(1.0, base.height)), 0.1, 8.0);
    NativeLogger::debug(kLogCategory, "Cursor raster scale computed",
                        {{"baseRectPtsW", base.width}, {"baseRectPtsH", base.height}, {"configW", sc.width},
                         {"configH", sc.height}, {"cursorRasterScale", currentCursorRasterScale_}});
    NativeLogger::info(kLogCategory, "Stream configured",
                       {{"config_px", std::to_string(sc.width) + "x" + std::to_string(sc.height)},
                        {"scalesToFit", sc.scalesToFit},
                        {"captureResolution", sc.captureResolution},
                        {"minimumFrameInterval", 1.0 / sc.frameRate},
                        {"capturesAudio", sc.capturesAudio},
                        {"captureMicrophone", sc.captureMicrophone},
                        {"microphoneCaptureDeviceID", sc.microphoneCaptureDeviceID.value_or("default")}});
    geometry_.logConfigured(config.target, sc);
    if (sc.excludesCurrentProcessAudio)
        NativeLogger::debug(kLogCategory, "System audio is the sink's whole mix: this process's own sound cannot be left out");
}

// Creates the stream and sets its callbacks and recording output before startCapture(), so an
// early frame or error already finds its handler.
void CompositingCaptureBackend::startStream(const ContentFilter& f, const StreamConfiguration& sc,
                                            const std::optional<gfx::Rect>& sourceRect) {
    capture::ScreenStreamConfiguration ssc;
    // A window alone gets the display's root origin with the configured size: a display at root
    // (1920, 0) and an 800x600 configuration give {1920, 0, 800, 600}. Other kinds get the
    // rectangle that rootRectOf() makes from the filter and the source rectangle.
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
    const bool recorderExcluded = currentConfig_ && currentConfig_->excludeRecorderApp;
    // The choice is made once, when the stream is created. A display with an empty exclusion list
    // but excludeRecorderApp set has composed == false, yet gets the compositor where compositing
    // is available. A filter that is composed anyway does not ask for availability.
    const bool compositor = composed || (recorderExcluded && compositingOnThisDisplay());
    stream_ = capture::ScreenCaptureStream::create(f.composite, compositor, ssc);
    // The stream can outlive this backend while it finishes the movie, so its callbacks must not
    // hold the backend itself.
    std::weak_ptr<Token> weak = token_;
    stream_->onStopWithError = [weak](const Error& e) {
        if (auto t = weak.lock()) t->backend->handleStreamError(e);
    };
    stream_->onWarning = [](const std::string& message, const Error& e) {
        NativeLogger::warning(kLogCategory, message, {{"error", e.description}});
    };
    stream_->onMicrophoneChunk = [weak](const capture::AudioChunk& chunk) {
        // Measured here, while the chunk is at hand, so only one number crosses to the main queue.
        // A chunk without a level is dropped and leaves the smoothed level as it was.
        auto level = MicrophoneLevelMonitor::peakLevel(chunk);
        if (!level) return;
        const double peak = std::clamp(level->linear, 0.0, 1.0);
        foundation::MainQueue::async([weak, peak] {
            if (auto t = weak.lock()) t->backend->handleMicrophonePeak(peak, mediaSecondsNow());
        });
    };
    auto cursor = cursorRecorder_;
    // Zero stands for "no frame yet". Atomic and shared, because the first-frame callback writes
    // it and the start's completion on the main queue reads it.
    auto firstFrame = std::make_shared<std::atomic<int64_t>>(0);
    stream_->onFirstFrame = [cursor, firstFrame](int64_t t) {
        firstFrame->store(t);
        cursor->setTimeZero(t);
    };
    stream_->addRecordingOutput(*recordingURL_);
    // A copy for the completion, which may run after recordingURL_ has changed.
    const std::string movie = *recordingURL_;
    stream_->startCapture(sameRecording([movie, firstFrame](CompositingCaptureBackend& self, const std::optional<Error>& error) {
        if (error) return self.failStart(startFailure(*error, {"RECORDING_ERROR", error->description, {}}));
        NativeLogger::info(kLogCategory, "Stream started (await startCapture returned)");
        // The movie writer has begun: the recording output's own start.
        NativeLogger::info(kLogCategory, "Recording started (delegate)");
        if (self.stopRequested_) return;  // a stop while starting: its finish is the outcome
        self.confirmStarted(movie);
        // The first frame may have come before the cursor recorder started: its time zero.
        if (const int64_t zero = firstFrame->load(); zero != 0) self.cursorRecorder_->setTimeZero(zero);
    }));
    // The remembered stop is replayed only now, after startCapture(), so that stopSequence() finds
    // a stream to end. If it runs before the start completes, stopRequested_ is set and the start
    // is not confirmed.
    if (stopWhileStarting_) {
        stopWhileStarting_ = false;
        stop();
    }
}

// Releases the stream and clears the state before reporting, so whoever receives the failure
// already finds recordingURL() empty.
void CompositingCaptureBackend::failStart(const engine::ChannelError& error) {
    NativeLogger::log("ERROR", kLogCategory, "Start failed", {{"error", error.message.value_or(error.code)}});
    stream_.reset();
    resetCaptureState();
    reports_.finished(std::nullopt, error);
}

// didStart_ lets this run once per recording. The cursor recorder is started before the start is
// reported.
void CompositingCaptureBackend::confirmStarted(const std::string& url) {
    if (didStart_) return;
    didStart_ = true;
    // Also with the recorder's windows left out: X never draws the pointer into the picture.
    if (currentConfig_) {
        CaptureTarget t = currentConfig_->target;
        // The capture rectangle can differ from the requested crop: continueStart() fills it with
        // the window's frame when a window target has none.
        t.cropRect = currentCaptureRect_;
        cursorRecorder_->journalTo(CursorJournal::journalPath(url));
        cursorRecorder_->start(t, currentCursorRasterScale_);
    }
    reports_.started(url);
}

// Ends one recording's state but keeps currentConfig_, lastSourceRect_ and lastStats_, so the last
// two can still be read afterwards. With activeStreamConfig_ empty, a window-follow tick still on
// its way changes nothing.
void CompositingCaptureBackend::resetCaptureState() {
    didStart_ = false;
    stopRequested_ = false;
    recordingURL_.reset();
    currentCaptureRect_.reset();
    activeStreamConfig_.reset();
}

}  // namespace pelorin
