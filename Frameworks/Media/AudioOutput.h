#pragma once
// Sound out through the sound server's asynchronous API: one playback stream of interleaved
// 32-bit float samples, started corked (paused), and the clock of what is audible now.
//
// Threads and ownership:
// - The sound server's loop thread (owned here) runs the stream callbacks; they only wake
//   a waiting writer and note timing updates.
// - One producer thread (the player's audio thread) calls write(); it waits while the
//   server's buffer is full and returns early when flush() or close() interrupts it.
// - The main thread calls play(), pause(), flush() and position(); none of them waits for
//   the server (they take the loop lock briefly and issue operations without awaiting them).
// - The destructor closes the stream and joins the loop thread; no writer may be inside
//   write() by then (interrupt it with close() first).
//
// Clock: position() = media time at the end of the written data minus the stream's total
// latency (written but not yet heard), so it stops while corked or starved and jumps with
// flush(). A flush() starts a new generation: writes made for an older generation are refused,
// so audio decoded before a seek never plays after it.
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace pelorin::media {

struct AudioOutputFormat {
    int sampleRate = 48000;
    int channels = 2;
};

class AudioOutput {
public:
    // Connects and creates the corked stream; waits at most `timeout` (call off the main thread).
    static Result<std::unique_ptr<AudioOutput>> open(AudioOutputFormat format,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    const AudioOutputFormat& format() const;

    // Writes all of `samples` (whole frames) for generation `generation`, waiting for room.
    // False when the generation is no longer current, the output was closed or the stream failed.
    bool write(std::span<const float> samples, uint64_t generation);
    // Lets the last written samples play out even when they are fewer than the stream's start
    // threshold (end of the audio).
    void finishWriting(uint64_t generation);
    // True when, after finishWriting(), everything written has been played.
    bool drained() const;

    void play();
    void pause();
    bool playing() const;
    // Drops everything buffered; the clock restarts at `mediaTime`; returns the new generation.
    uint64_t flush(double mediaTime);
    uint64_t generation() const;
    // Media seconds audible now.
    double position() const;
    // Wakes and refuses every writer from now on.
    void close();

    struct Impl;

private:
    explicit AudioOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelorin::media
