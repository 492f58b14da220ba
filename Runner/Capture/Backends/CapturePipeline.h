#pragma once
// The display capture pipeline, on X: the capture session becomes
// Frameworks/Capture's VideoRecordingPipeline (XShm grabs of what changed in the display's
// rectangle, 4:2:0 conversion, libx264 into a fragmented QuickTime movie), the microphone input an AudioCaptureStream of the
// chosen PulseAudio source (one AAC track, "Microphone"), and the movie output's recording
// delegate the first-frame and stop steps below. Log category "AVFBackend".
//
// Threads and ownership:
// - `queue` ("com.pelorin.capture") runs configureAndStart and stop, one at a time; stop blocks
//   that queue (never the main thread) while the recording's threads drain and the movie is
//   finished.
// - The recording's own threads (grab, convert, encode, audio: see VideoRecordingPipeline.h) and
//   the microphone stream's delivery thread belong to the current Recording, which the pipeline
//   owns; the first-frame handler (grab thread) hands the time zero to the cursor recorder and
//   posts onStarted; a failure while recording queues a stop on `queue`.
// - onStarted and onFinished always run on the main thread; each recording reports at most one
//   start and exactly one finish (a start failure is its finish).
// - Every function handed to a thread or queue holds the pipeline weakly.
//
// Guards: a frame rate below 1 is refused with RECORDING_ERROR "Invalid frame
// rate"; a movie that cannot be begun is OUTPUT_ERROR "Cannot add movie output.", or DISK_FULL
// when the disk or the quota is full (startFailure); a crop rectangle narrower or lower than two points counts as none (whole display); a
// microphone that cannot be added (not listed by the sound server, or its stream does not
// start) is logged as a WARNING and the recording goes on without it (AUDIO_INPUT_ERROR remains
// for a sound server that cannot be reached at all);
// video, microphone and cursor share Clock::monotonicNanos(), cursor and audio time 0 being the
// first video frame; the crop rectangle is display-local (top-left, points = X pixels) and is
// handed to the cursor recorder as such with the display id, after the part that lies off the
// screen (which the grabber leaves out) has been cut away, so cursor and picture agree.
#include "Engine/ChannelError.h"
#include "Frameworks/Capture/AudioDevice.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelorin {

class CursorRecorder;

class CapturePipeline : public std::enable_shared_from_this<CapturePipeline> {
public:
    using StartedHandler = std::function<void(const std::string& url)>;
    using FinishedHandler =
        std::function<void(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error)>;

    static constexpr const char* kQueueLabel = "com.pelorin.capture";
    static constexpr double kMovieFragmentInterval = 1.0;  // seconds
    // The encoder settings of raw recordings (sustains 1080p60 on a few cores).
    static constexpr const char* kEncoderPreset = "superfast";
    static constexpr int kEncoderCRF = 23;
    // libx264 frame threads. Its own choice (1.5 a core, 12 on 8 cores) spends about a tenth more
    // CPU on the same movie than four, which keep 1080p60 on 2 cores as on 8.
    static constexpr int kEncoderThreads = 4;

    static std::shared_ptr<CapturePipeline> create();
    ~CapturePipeline();
    CapturePipeline(const CapturePipeline&) = delete;
    CapturePipeline& operator=(const CapturePipeline&) = delete;

    // Set by the backend wrapper before start; called on the main thread.
    StartedHandler onStarted;
    FinishedHandler onFinished;

    // What a crop rectangle given to start is relative to: an area target's crop is display-local
    // (top-left of the display, y down, points); a window target's is the window's frame in the
    // global top-left space, recorded as the display area under it.
    enum class CropSpace { displayLocal, global };

    // Queues configureAndStart on `queue` and returns.
    void start(DisplayID displayID, std::optional<gfx::Rect> cropRect, RecordingQuality quality, int frameRate,
               std::optional<capture::AudioDevice> microphone, std::shared_ptr<MakeOutputURL> makeOutputURL,
               CropSpace cropSpace = CropSpace::displayLocal);
    // Queues the stop of the current recording on `queue`; nothing when none runs.
    void stop();

    // The movie being written (from a successful start until its finish is reported); any thread.
    std::optional<std::string> outputFileURL() const;

    // --- sizing rules, exposed for tests ---
    // Scale factor for a quality and a source size in pixels: 1 for native, else the smaller of
    // target/source per side (sources raised to 1), clamped to [0.1, 1].
    static double scaleFactorFor(RecordingQuality quality, gfx::Size sourceSize);
    // applyScaleFactor: scaleFactorFor(quality, captureSourceSize(crop, display)).
    static double applyScaleFactor(DisplayID displayID, RecordingQuality quality, const std::optional<gfx::Rect>& cropRect);
    // The crop's size, or the display's pixel size (its RandR monitor; the main display's when the
    // id is unknown; 2 x 1920 x 1080 when X gives no display).
    static gfx::Size captureSourceSize(const std::optional<gfx::Rect>& cropRect, DisplayID displayID);
    // Pixels per point of the display (1 on X unless the coordinate module says otherwise).
    static double displayPointPixelScale(DisplayID displayID);
    // displayPointPixelScale x max(scaleFactor, 0.1), clamped to [0.1, 8].
    static double cursorRasterScale(double displayPointPixelScale, double scaleFactor);
    // A crop narrower or lower than two points is no crop (4:2:0 needs 2 x 2 pixels).
    static std::optional<gfx::Rect> effectiveCropRect(const std::optional<gfx::Rect>& cropRect);

    // State of the last start, readable for diagnostics and tests.
    DisplayID currentDisplayID() const;
    std::optional<gfx::Rect> currentCaptureRect() const;
    double currentCursorRasterScale() const;
    const std::shared_ptr<CursorRecorder>& cursorRecorder() const { return cursorRecorder_; }
    // Frame counts of the last recording that stopped (also logged as "Capture statistics").
    std::optional<capture::VideoRecordingStats> lastRecordingStats() const;

private:
    struct Recording;
    CapturePipeline();

    void configureAndStart(DisplayID displayID, std::optional<gfx::Rect> cropRect, RecordingQuality quality, int frameRate,
                           std::optional<capture::AudioDevice> microphone, std::shared_ptr<MakeOutputURL> makeOutputURL,
                           CropSpace cropSpace);
    void reportStartFailure(const std::shared_ptr<Recording>& rec, const engine::ChannelError& error);
    void stopOnQueue(std::optional<Error> failure);
    void handleRecordingFinished(const std::shared_ptr<Recording>& rec, std::optional<engine::ChannelError> error);
    // The movie's first frame is written: onStarted (main thread), once per recording.
    void handleRecordingStarted(const std::shared_ptr<Recording>& rec);
    void reportFinished(const std::shared_ptr<Recording>& rec, const std::optional<std::string>& url,
                        const std::optional<engine::ChannelError>& error);

    std::unique_ptr<foundation::SerialQueue> queue_;
    std::shared_ptr<CursorRecorder> cursorRecorder_;
    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<Recording> current_;  // the recording being started, run or stopped
    DisplayID currentDisplayID_ = 0;
    std::optional<gfx::Rect> currentCaptureRect_;
    double currentCursorRasterScale_ = 1.0;
    std::optional<capture::VideoRecordingStats> lastStats_;
    uint64_t nextRecordingID_ = 1;
};

}  // namespace pelorin
