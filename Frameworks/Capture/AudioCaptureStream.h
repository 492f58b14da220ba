#pragma once
// Records one PulseAudio source (a microphone, or the default sink's monitor for system
// audio) as 48 kHz interleaved float32, stereo by default (mono on request; PulseAudio
// up- or down-mixes the source's own channels).
//
// Threads: every stream has its own server connection and loop thread, which gathers what the
// server sends (pieces of any length, down to a single frame) into chunks of at least a
// fragment (only the last one at stop, and the last of a new stream's start fill, may be
// shorter) in a bounded buffer, and its own delivery thread,
// which hands the chunks in order to `onChunk` and, after the last chunk of a failed stream,
// the error to `onError`. Both callbacks run on the delivery thread, never on the main
// thread. When the consumer falls behind, chunks that do not fit the buffer (2 s of audio by
// default) are dropped, counted (droppedFrames) and logged (category "pelorin.capture.audio");
// the frame index and timestamp of later chunks still count the dropped frames, so gaps are
// visible.
//
// Timestamps: AudioChunk::firstFrameNanos is on Clock::monotonicNanos() (steady_clock), the
// clock of the video frames. The first chunk is placed from the server's clock of the stream
// (which frame it captures now, latencies included); every later chunk follows the previous one
// on the sample count, so contiguous samples stay contiguous. The time line is anchored again
// only when samples were lost (an overrun of the server's buffer, a hole), never going backwards.
//
// Start fill: the exact zeros a new stream delivers before its first other sample, up to
// kStartFillLimitFrames, come in chunks of their own marked AudioChunk::startFill; they are
// still delivered (a recording keeps every sample).
//
// start() connects and waits (bounded, 2 s by default) for the record stream to be ready;
// an unknown source, an absent server or a timeout is returned as an Error (domain
// "PulseAudio"). stop() stops recording, delivers the chunks already buffered, and joins both
// threads; the destructor stops. A stream can be started again after stop().
#include "Frameworks/Capture/AudioBuffer.h"
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelorin::capture {

class AudioCaptureStream {
public:
    // The source name PulseAudio resolves to the default sink's monitor: system audio.
    static constexpr const char* kSystemAudioSource = "@DEFAULT_MONITOR@";
    // The source name PulseAudio resolves to the default source.
    static constexpr const char* kDefaultMicrophoneSource = "@DEFAULT_SOURCE@";

    using ChunkHandler = std::function<void(const AudioChunk& chunk)>;
    using ErrorHandler = std::function<void(const Error& error)>;

    struct Options {
        // Source name: an AudioDevice::uniqueID, a monitor source name, or one of the two
        // constants above. Resolved once at start; the stream does not follow later changes of
        // the default and ends with an error when its source goes away.
        std::string sourceName;
        int channels = 2;  // 1 or 2
        // Capacity of the buffer between the loop thread and the consumer.
        std::chrono::milliseconds maxBuffered{2000};
        // Size of the fragments the server sends (latency of the first chunk).
        std::chrono::milliseconds fragment{10};
        std::chrono::milliseconds startTimeout{2000};
        std::string streamName = "Pelorin capture";
        ChunkHandler onChunk;  // on the delivery thread
        ErrorHandler onError;  // on the delivery thread, at most once per start
    };

    struct Stats {
        uint64_t deliveredFrames = 0;
        uint64_t droppedFrames = 0;    // dropped by the bounded buffer
        uint64_t droppedChunks = 0;
        uint64_t serverOverruns = 0;   // the server's buffer overflowed (data lost before us)
    };

    explicit AudioCaptureStream(Options options);
    ~AudioCaptureStream();
    AudioCaptureStream(const AudioCaptureStream&) = delete;
    AudioCaptureStream& operator=(const AudioCaptureStream&) = delete;

    // Connects and starts recording; errors as values. Blocks at most startTimeout.
    Status start();
    // Stops recording, delivers what is buffered, joins the threads. Idempotent. Called from
    // the delivery thread itself (from inside a callback), it stops without joining: that
    // thread delivers what is buffered once the callback returns, and the owner's next stop()
    // (or the destructor) joins it, so no callback runs after it returned. Destroyed from
    // inside its own callback, the stream delivers nothing more.
    void stop();

    // True between a successful start() and stop(), while the stream has not failed.
    bool isRunning() const;
    // The resolved source name after start() ("" before).
    std::string sourceName() const;
    const Options& options() const;
    Stats stats() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelorin::capture
