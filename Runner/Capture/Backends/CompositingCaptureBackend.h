#pragma once
// `CompositingCaptureBackend`: the CaptureBackend of a normal X11 desktop. Records one
// display, one window alone (through XComposite: its own pixels, even where covered) or an area,
// with the program's own windows left out while the camera overlay stays in, optionally with
// system audio (the default sink's monitor) and one microphone, into a QuickTime movie with HEVC
// video (hvc1) and AAC tracks (system audio first, then the microphone). Samples the pointer
// into the cursor sidecar and reports microphone levels. Log category "SCKBackend".
//
// Threads and ownership:
// - start, stop and updateOverlay are called on the main thread and every state change happens
//   there; the stream (Frameworks/Capture ScreenCaptureStream) opens, updates and finishes on
//   its own queue and brings each completion back to the main queue. Waits and polls (the pause
//   after the stream stopped, the readiness checks, window following) are main-queue timers;
//   the shareable content, the followed window's frame and the readiness probe of the movie
//   file are read on the probe queue. A movie that failed (a full disk) is reported at once and
//   not read here: the facade cuts it back and reads it. The main thread never blocks.
// - Every continuation holds the backend weakly (a token dropped in the destructor). A backend
//   destroyed while recording or stopping hands its stream and cursor recorder to a finishing
//   job that completes the movie and writes the cursor sidecar; nothing is reported then.
// - The cursor is recorded in every mode, also with the recorder's windows left out: X never
//   puts the pointer into the picture, so the cursor sidecar is the only record of it.
// - One recording at a time (RecordingReports): a start while another starts, runs or stops is
//   refused with onFinished(no URL, RECORDING_ERROR); each recording reports at most one
//   onStarted and one onFinished. A stream that cannot start is RECORDING_ERROR with its
//   description, or DISK_FULL when the movie found the disk or the quota full (startFailure).
//
// Files: CompositingCaptureBackend.cpp (construction, start), CompositingCaptureBackendStop.cpp
// (stop, readiness, finish, stream errors), CompositingCaptureBackendUpdates.cpp (overlay
// updates, window following, microphone levels).
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Runner/Capture/Backends/CaptureGeometryDiagnostics.h"
#include "Runner/Capture/Backends/RecordingReports.h"
#include "Runner/Capture/Backends/ScreenCaptureContent.h"
#include "Runner/Capture/CaptureTypes.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

namespace capture {
class ScreenCaptureStream;
}
namespace foundation {
class SerialQueue;
}
class CursorRecorder;

class CompositingCaptureBackend : public CaptureBackend {
public:
    static constexpr const char* kLogCategory = "SCKBackend";
    static constexpr const char* kDiagnosticName = "screencapturekit";  // the capture diagnostics' "backend"
    static constexpr std::chrono::milliseconds kStopFlushPause{500};
    static constexpr std::chrono::milliseconds kWindowFollowInterval{200};
    static constexpr double kMicLevelEmitInterval = 1.0 / 15.0;

    CompositingCaptureBackend();
    ~CompositingCaptureBackend() override;

    std::optional<std::string> recordingURL() const override { return recordingURL_; }
    void start(const CaptureStartConfig& config) override;
    void stop() override;
    void updateOverlay(std::optional<WindowID> overlayWindowID) override;

    // Diagnostics and tests.
    const std::shared_ptr<CursorRecorder>& cursorRecorder() const { return cursorRecorder_; }
    const std::optional<StreamConfiguration>& activeStreamConfig() const { return activeStreamConfig_; }
    const std::optional<gfx::Rect>& lastSourceRect() const { return lastSourceRect_; }
    std::optional<WindowID> currentOverlayWindowID() const { return currentOverlayWindowID_; }
    bool isFollowingWindow() const { return followingWindow_.has_value(); }
    int sourceRectUpdates() const { return sourceRectUpdates_; }
    double smoothedMicLevel() const { return smoothedMicLevelLinear_; }
    // Frame counts of the last recording that stopped (also logged as "Capture statistics").
    const std::optional<capture::VideoRecordingStats>& lastRecordingStats() const { return lastStats_; }
    // Test hook: the running stream fails as a lost display would.
    void simulateStreamFailure();
    // The level smoothing step, on the main thread (exposed for tests).
    void handleMicrophonePeak(double peak, double nowSeconds);

    struct Token {
        CompositingCaptureBackend* backend;
    };

private:
    // A continuation that runs `step(backend, args...)` only while this backend lives and still
    // serves the recording it was made for.
    template <class Step>
    auto sameRecording(Step step) {
        return [weak = std::weak_ptr<Token>(token_), generation = generation_, step = std::move(step)](auto&&... args) {
            auto t = weak.lock();
            if (t && t->backend->generation_ == generation) step(*t->backend, std::forward<decltype(args)>(args)...);
        };
    }

    void runStartSequence();
    void continueStart(const Result<ShareableContent>& content);
    void configureStream(const CaptureStartConfig& config, const ContentFilter& filter, const std::optional<gfx::Rect>& sourceRect);
    void startStream(const ContentFilter& filter, const StreamConfiguration& sc, const std::optional<gfx::Rect>& sourceRect);
    void failStart(const engine::ChannelError& error);
    void confirmStarted(const std::string& url);
    void resetCaptureState();
    void stopSequence();
    void streamStopped(const std::optional<std::string>& url, const std::optional<Error>& error,
                       const capture::VideoRecordingStats& stats);
    void finishAfterStop(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    void finalizeRecording(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    void finishRecording(const std::optional<std::string>& url, const std::optional<FinishedMovie>& movie,
                         const std::optional<engine::ChannelError>& error);
    void handleStreamError(const Error& error);
    void applyOverlayFilter(std::optional<WindowID> overlayWindowID, const Result<ShareableContent>& content);
    void startWindowFollowing();
    void followWindowTick(WindowID windowID);
    void applyWindowFrame(const gfx::CoordinateSpace& space, const gfx::Rect& bounds);

    std::shared_ptr<Token> token_;
    RecordingReports reports_{*this, kLogCategory};
    CaptureGeometryDiagnostics geometry_{kLogCategory};
    std::shared_ptr<CursorRecorder> cursorRecorder_;
    std::shared_ptr<capture::ScreenCaptureStream> stream_;
    std::shared_ptr<foundation::SerialQueue> probeQueue_;
    std::optional<StreamConfiguration> activeStreamConfig_;
    std::optional<ContentFilter> activeFilter_;
    std::optional<std::string> recordingURL_;
    bool didStart_ = false;
    bool stopRequested_ = false;
    bool stopWhileStarting_ = false;  // stop came before the stream existed
    uint64_t generation_ = 0;    // one per start; late continuations of an older one do nothing
    DisplayID currentDisplayID_ = 0;
    std::optional<gfx::Rect> currentCaptureRect_;
    double currentCursorRasterScale_ = 1.0;
    std::optional<CaptureStartConfig> currentConfig_;
    std::optional<WindowID> currentOverlayWindowID_;
    std::optional<WindowID> followingWindow_;
    std::optional<gfx::Rect> lastSourceRect_;
    int sourceRectUpdates_ = 0;
    double smoothedMicLevelLinear_ = 0;
    double lastMicLevelEmitAt_ = 0;
    std::optional<engine::ChannelError> streamError_;  // a failure while recording, reported with the movie
    std::optional<capture::VideoRecordingStats> lastStats_;
};

}  // namespace pelorin
