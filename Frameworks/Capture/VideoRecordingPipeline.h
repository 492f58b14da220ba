#pragma once
// Records a rectangle of the X screen (and optional audio tracks) into a fragmented movie.
//
// Threads and ownership:
//   grab thread    - owns the ScreenGrabber (its own X connection). Wakes at every frame slot
//                    of the monotonic clock, grabs (a grab that finds the screen unchanged waits
//                    a part of a period for a change), lets the FrameRatePacer place the frame
//                    (drops a frame that lands on a taken slot) and offers it to the grab
//                    queue without waiting (a full queue drops the frame, counted).
//   convert thread - pops grabbed frames, converts BGRX to yuv420p (our own converter at the
//                    grab's size, libswscale when scaling down or fitting in) into frames of
//                    the writer's pool, releases the grabbed frame (its shared-memory segment
//                    goes back to the grabber) and pushes to the encode queue, waiting for
//                    room. It keeps the last picture it made: a grab the X server reports as
//                    unchanged is not passed on (the previous picture lasts longer in the
//                    movie), except at each multiple of the keyframe interval and once a
//                    fragment's time, so a still screen still gets keyframes and fragments; a
//                    grab of the changed rectangles only is converted over a copy of it. A
//                    repeat never waits: it goes only into an empty encode queue. The changes
//                    of a frame dropped on the way are fetched again with the next grab.
//   encode thread  - pops converted frames and encodes each at its slot through the
//                    MovieWriter; a slot without a picture shows the previous one (nothing is
//                    encoded for it). At stop the last picture lasts until the slot of the stop's
//                    time, or the last slot grabbed when that is later.
//   audio thread   - pops audio chunks handed in by pushAudio() (from the sound server's
//                    threads), holds them until the first video frame is known, then places
//                    them on the movie's time line (MovieAudioAligner: earlier samples dropped,
//                    gaps filled with silence) and encodes them.
// The pipeline object owns the threads, the bounded queues and the MovieWriter; the grab queue
// and the encode queue are bounded (a few frames), the audio queue too (chunks beyond it are
// dropped and counted). stop() (or the destructor) stops the grab thread, lets the queues
// drain, joins every thread and finishes the movie. From the start until the movie is finished
// the pipeline holds the process's memory trims (a trim would stall its threads' allocations);
// the destructor asks for one. All handlers are called on pipeline threads; the owner hands
// them on to its own thread.
#include "Frameworks/Capture/AudioBuffer.h"
#include "Frameworks/Capture/MovieWriter.h"
#include "Frameworks/Capture/FrameSource.h"
#include "Frameworks/Capture/ScreenGrabber.h"
#include "Frameworks/Foundation/Result.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::capture {

struct VideoRecordingSettings {
    std::string displayName;          // empty: $DISPLAY
    ScreenRect rect;                  // root pixels; clamped to the screen
    int frameRate = 60;
    int outputWidth = 0;              // 0: the grab size; never larger than the grab; rounded down to even
    int outputHeight = 0;
    std::string path;                 // the .mov to write
    VideoCodecKind codec = VideoCodecKind::h264;
    std::string preset = "superfast";
    int crf = 23;
    int keyframeInterval = 0;         // frames; 0: one a second
    int encoderThreads = 0;
    std::vector<MovieAudioTrackSettings> audioTracks;
    double fragmentSeconds = 1.0;
    size_t grabQueueCapacity = 3;
    size_t encodeQueueCapacity = 3;
    size_t audioQueueCapacity = 400;  // chunks
    int grabBuffers = 6;              // shared-memory segments (grab queue + one converting + one grabbing)
    bool allowSharedMemory = true;
    // Lets setGrabRect() change the rectangle's size while recording (window following). The
    // movie keeps its size; a picture of another shape is fitted in, centred, with black bars.
    bool allowRectChanges = false;
    // Grab and convert only what the X server reports as changed (FrameSource::ChangeTracking).
    bool trackChanges = true;
    // Where pictures come from; empty: a ScreenGrabber of `rect` (with the options above).
    std::function<Result<std::unique_ptr<FrameSource>>()> makeSource;
};

// The encode calls of one kind of picture: how many, their time and the longest.
struct EncodeCallTimes {
    int64_t calls = 0;
    double seconds = 0, longestSeconds = 0;
    void add(double s) {
        ++calls;
        seconds += s;
        longestSeconds = std::max(longestSeconds, s);
    }
};

struct VideoRecordingStats {
    int64_t framesGrabbed = 0;        // grabs that produced a picture
    int64_t framesEncoded = 0;        // pictures in the movie (each lasts until the next one's slot)
    int64_t framesRepeated = 0;       // slots of the movie that show the previous picture (not encoded)
    int64_t framesDroppedLate = 0;    // grabs that landed on a slot already taken
    int64_t framesDroppedQueue = 0;   // grabs given up because the grab queue was full
    int64_t framesDroppedNoBuffer = 0;// ticks without a free grab buffer
    int64_t grabErrors = 0;
    int64_t framesUnchanged = 0;      // grabs that repeated the previous picture (nothing changed)
    int64_t framesPatched = 0;        // grabs of the changed rectangles only
    int64_t framesChangedAfterSlot = 0;  // grabs that found nothing at the slot's time, then took a change soon after it
    int64_t framesDroppedQueueEncodeFull = 0;  // of those, while the convert thread waited for the encode queue
    double encodeQueueWaitSeconds = 0;        // the convert thread's waits for room in the encode queue
    // Encode calls: changed pictures, repeats due at a keyframe slot or a fragment's time, and
    // the repeats after those that push the encoder's held pictures out.
    EncodeCallTimes encodedChanges, encodedDueRepeats, encodedFlushRepeats;
    // CPU time of the grab, convert and encode threads (the encoder's own worker threads are
    // not in the last one).
    double grabThreadCpuSeconds = 0, convertThreadCpuSeconds = 0, encodeThreadCpuSeconds = 0;
    int64_t audioChunksDropped = 0;   // audio queue full, or held too long before the first frame
    std::vector<int64_t> audioSilenceFrames;  // per track: silence inserted (gaps and padding)
    std::vector<int64_t> audioSkippedFrames;  // per track: samples before time 0 or overlapping
    double durationSeconds = 0;       // slots of the movie / frameRate
    int64_t bytesWritten = 0;
    ScreenGrabber::Method grabMethod = ScreenGrabber::Method::sharedMemory;
    std::string grabMethodName;       // FrameSource::methodName()
};

struct VideoRecordingOutcome {
    VideoRecordingStats stats;
    std::optional<Error> error;  // a failure while recording or finishing; the movie may still exist
};

class VideoRecordingPipeline {
public:
    using FirstFrameHandler = std::function<void(int64_t firstFrameNanos)>;
    using ErrorHandler = std::function<void(const Error& error)>;

    // Opens the grabber (errors of domain "ScreenGrabber") and the movie (domain "MovieWriter"),
    // then starts the threads. onFirstFrame runs once, on the grab thread, with the monotonic
    // time of the first frame (time 0 of the movie). onError runs at most once, on a pipeline
    // thread, when recording cannot go on (lost X connection, encoder or disk failure).
    static Result<std::unique_ptr<VideoRecordingPipeline>> start(const VideoRecordingSettings& settings,
                                                                 FirstFrameHandler onFirstFrame = {},
                                                                 ErrorHandler onError = {});
    // The two halves of start, for callers that must open the screen before they know where the
    // movie goes: open() opens the picture source only (errors of domain "ScreenGrabber");
    // begin() creates the movie at `path` (domain "MovieWriter") and starts the threads. A
    // pipeline that never began stops with empty statistics and writes nothing.
    static Result<std::unique_ptr<VideoRecordingPipeline>> open(const VideoRecordingSettings& settings);
    Status begin(const std::string& path, FirstFrameHandler onFirstFrame = {}, ErrorHandler onError = {});
    // Replaces the audio tracks of the settings; only before begin().
    void setAudioTracks(std::vector<MovieAudioTrackSettings> tracks);
    ~VideoRecordingPipeline();
    VideoRecordingPipeline(const VideoRecordingPipeline&) = delete;
    VideoRecordingPipeline& operator=(const VideoRecordingPipeline&) = delete;

    // Moves (and, with allowRectChanges, resizes) the grabbed rectangle from the next grab on
    // (any thread). A rectangle the grabber refuses is ignored and the old one kept.
    void setGrabRect(const ScreenRect& rect);

    // Hands a chunk to audio track `track` (any thread, never blocks).
    void pushAudio(int track, AudioChunk chunk);

    // Stops and finishes the movie; blocks until done. Later calls answer the same outcome.
    VideoRecordingOutcome stop();

    std::optional<int64_t> firstFrameNanos() const;
    // After begin(): why the movie could not be marked in use, when it could not.
    std::optional<Error> movieMarkFailure() const;
    const VideoRecordingSettings& settings() const;
    ScreenRect grabRect() const;
    int outputWidth() const;
    int outputHeight() const;

private:
    struct Impl;
    explicit VideoRecordingPipeline(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelorin::capture
