#pragma once
// A screen capture stream with its recording output: the picture of a content filter (the
// plain root grab or the XComposite compositor) at the configured rate and size, optionally the
// default sink's monitor (system audio) and one microphone, written into one movie (HEVC by
// default, system audio first, then the microphone, each its own AAC track).
//
// Threads and ownership:
// - `queue` ("com.pelorin.screen-stream") opens, starts, updates and stops the stream, one step at
//   a time; opening the sound server's streams and finishing the movie block that queue, never
//   the caller. Every completion and onStopWithError are delivered on the main queue.
// - The recording's threads belong to the VideoRecordingPipeline the stream owns; the audio
//   streams' delivery threads push into it. onMicrophoneChunk runs on the microphone's delivery
//   thread (the owner only reads the peak there).
// - Every function handed to a thread or queue holds the stream weakly, except the stop, which
//   keeps it alive until the movie is finished.
#include "Frameworks/Capture/AudioBuffer.h"
#include "Frameworks/Capture/CompositeFrameSource.h"
#include "Frameworks/Capture/MovieWriter.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Frameworks/Foundation/Result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelorin::foundation {
class SerialQueue;
}

namespace pelorin::capture {

struct ScreenStreamConfiguration {
    ScreenRect sourceRect;          // root pixels: what a display filter shows
    int width = 0, height = 0;      // the movie's picture (0: the source's size); scaled to fit
    int frameRate = 60;
    bool capturesAudio = false;     // system audio: the default sink's monitor
    bool capturesMicrophone = false;
    std::string microphoneSource;   // PulseAudio source name; empty: the default source
    VideoCodecKind codec = VideoCodecKind::hevc;
    std::string preset = "ultrafast";
    int crf = 26;
    double fragmentSeconds = 1.0;
};

class ScreenCaptureStream : public std::enable_shared_from_this<ScreenCaptureStream> {
public:
    using Completion = std::function<void(const std::optional<Error>& error)>;
    using StopCompletion = std::function<void(const std::optional<Error>& error, const VideoRecordingStats& stats)>;

    // `useCompositor` false: the plain root grab of sourceRect (no window is left out).
    static std::shared_ptr<ScreenCaptureStream> create(const CompositeFilter& filter, bool useCompositor,
                                                       const ScreenStreamConfiguration& configuration);
    ~ScreenCaptureStream();

    // Where the movie goes; set before startCapture.
    void addRecordingOutput(const std::string& moviePath);

    // Main thread. startCapture's completion carries the first error of: the picture source
    // (domain "ScreenGrabber"), the system-audio stream ("PulseAudio"), the movie ("MovieWriter").
    // A microphone that the server lists but whose stream fails is left out (onWarning).
    void startCapture(Completion completion);
    // Ends the audio streams and the picture, then finishes the movie.
    void stopCapture(StopCompletion completion);
    void updateConfiguration(const ScreenRect& sourceRect, Completion completion);
    // A plain-screen stream takes a filter that leaves nothing out as it is; any other is an error.
    void updateContentFilter(const CompositeFilter& filter, Completion completion);

    // Main thread: the stream stopped on its own (disk full, lost display, encoder failure).
    std::function<void(const Error& error)> onStopWithError;
    // Main thread: a warning (the microphone left out or lost, the movie left unmarked); the
    // recording goes on.
    std::function<void(const std::string& message, const Error& error)> onWarning;
    // Microphone delivery thread.
    std::function<void(const AudioChunk& chunk)> onMicrophoneChunk;
    // Grab thread: the monotonic time of the first picture (time 0 of the movie).
    std::function<void(int64_t firstFrameNanos)> onFirstFrame;

    // Test hook: makes the running stream fail as a lost display would.
    void simulateFailure(const Error& error);

    struct Running;

private:
    ScreenCaptureStream(const CompositeFilter& filter, bool useCompositor, const ScreenStreamConfiguration& configuration);
    void startOnQueue(Completion completion);
    void reportRuntimeError(const Error& error);

    CompositeFilter filter_;
    bool useCompositor_ = false;
    ScreenStreamConfiguration config_;
    std::string moviePath_;
    std::unique_ptr<foundation::SerialQueue> queue_;
    std::mutex mutex_;
    std::shared_ptr<Running> running_;  // from a successful start until the stop
    CompositeFrameSource* compositor_ = nullptr;  // owned by the running pipeline
};

}  // namespace pelorin::capture
