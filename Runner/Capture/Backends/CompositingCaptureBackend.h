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
//   file are read on the probe queue. The main thread never blocks.
// - Every continuation holds the backend weakly (a token dropped in the destructor). A backend
//   destroyed while recording or stopping hands its stream and cursor recorder to a finishing
//   job that completes the movie and writes the cursor sidecar; nothing is reported then.
// - One recording at a time: a start while another starts, runs or stops is refused with
//   onFinished(no URL, RECORDING_ERROR); each recording reports at most one onStarted and one
//   onFinished.
#include "Frameworks/Capture/VideoRecordingPipeline.h"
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
    static constexpr std::chrono::milliseconds kStopFlushPause{500};
    static constexpr std::chrono::milliseconds kReadinessPause{200};
    static constexpr std::chrono::milliseconds kReadinessInterval{150};
    static constexpr double kReadinessTimeoutSeconds = 3.0;
    static constexpr int64_t kMinimumMovieBytes = 1000;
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
    void runStartSequence(uint64_t generation);
    void continueStart(uint64_t generation, const Result<ShareableContent>& content);
    void applyWindowFrame(const gfx::CoordinateSpace& space, const gfx::Rect& bounds);
    void failStart(const engine::ChannelError& error);
    void confirmStarted(const std::string& url);
    void resetCaptureState();
    void startWindowFollowing();
    void followWindowTick(WindowID windowID);
    void handleStreamError(const Error& error);
    void finishAfterStop(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    void finalizeRecording(const std::optional<std::string>& url, std::optional<engine::ChannelError> error);
    void pollReadiness(std::string url, std::optional<engine::ChannelError> error, std::chrono::steady_clock::time_point started,
                       int attempts);
    void finishRecording(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    void report(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    static void logFinalTrackInfo(const std::string& url);

    std::shared_ptr<Token> token_;
    std::shared_ptr<CursorRecorder> cursorRecorder_;
    std::shared_ptr<capture::ScreenCaptureStream> stream_;
    std::shared_ptr<foundation::SerialQueue> probeQueue_;
    std::optional<StreamConfiguration> activeStreamConfig_;
    std::optional<ContentFilter> activeFilter_;
    std::optional<std::string> recordingURL_;
    bool busy_ = false;          // from start until its finish was reported
    bool didStart_ = false;
    bool stopRequested_ = false;
    bool stopWhileStarting_ = false;  // stop came before the stream existed
    bool finishReported_ = false;
    uint64_t generation_ = 0;    // one per start; late continuations of an older one do nothing
    DisplayID currentDisplayID_ = 0;
    std::optional<gfx::Rect> currentCaptureRect_;
    bool captureRectIsLocal_ = false;
    double currentCursorRasterScale_ = 1.0;
    bool isRecorderExcluded_ = false;
    std::optional<CaptureStartConfig> currentConfig_;
    std::optional<WindowID> currentOverlayWindowID_;
    std::optional<WindowID> followingWindow_;
    std::optional<gfx::Rect> lastSourceRect_;
    int sourceRectUpdates_ = 0;
    double smoothedMicLevelLinear_ = 0;
    double lastMicLevelEmitAt_ = 0;
    std::optional<engine::ChannelError> streamError_;
    std::optional<capture::VideoRecordingStats> lastStats_;  // a failure while recording, reported with the movie
};

}  // namespace pelorin
