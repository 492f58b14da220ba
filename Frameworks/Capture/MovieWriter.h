#pragma once
// Writes a raw recording: a fragmented QuickTime movie (.mov) with one video track (H.264 via
// libx264 or HEVC via libx265, yuv420p) and zero or more AAC audio
// tracks at 48 kHz, in the order given (PLATFORM.md: system audio first, then the microphone).
//
// The movie is written as fragments (empty moov, a fragment at least every `fragmentSeconds`
// and at each keyframe), so a recording whose process is killed still plays up to its last
// fragment. Frame sizes are rounded down to even. The file is marked in use (FileInUse) for as
// long as the writer lives, so another process's start-up recovery does not take it.
//
// Pictures sit on a time line of frame slots (1/frameRate s): a picture is given the index of
// its slot and lasts until the next picture's slot (a still picture is not sent again; the movie
// is then of variable rate). Each video packet is written once the next one is known, so its
// duration is exact; the last one lasts until the end given to finish(). The first picture of
// each keyframe interval of slots (index / interval) is a keyframe, whatever the pictures
// counted: a caller that sends a picture at each multiple of the interval gets keyframes that
// far apart.
//
// Threads and ownership: encodeVideo() is called from one thread (the pipeline's encode
// thread) and writeAudio()/writeSilence() for a track from one thread (the audio thread);
// the video encoder, each audio encoder and the muxer have their own locks, so video and audio
// run in parallel. finish() is called once, after those threads stopped. Every failure comes
// back as an Error value (domain "MovieWriter"); nothing throws.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace pelorin::capture {

enum class VideoCodecKind { h264, hevc };

struct MovieVideoSettings {
    int width = 0;            // rounded down to even
    int height = 0;
    int frameRate = 60;
    VideoCodecKind codec = VideoCodecKind::h264;
    std::string preset = "superfast";
    int crf = 23;
    int keyframeInterval = 0;  // frames; 0: one keyframe a second; never more than 2 s
    int threads = 0;           // 0: the encoder's choice
};

struct MovieAudioTrackSettings {
    std::string title;         // the track's handler name ("System Audio", "Microphone")
    int channels = 2;
    int bitRate = 128000;
};

struct MovieSettings {
    std::string path;
    MovieVideoSettings video;
    std::vector<MovieAudioTrackSettings> audioTracks;
    double fragmentSeconds = 1.0;
};

struct AVFrameDeleter {
    void operator()(AVFrame* f) const;
};
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;

class MovieWriter {
public:
    static constexpr int kAudioSampleRate = 48000;

    static Result<std::unique_ptr<MovieWriter>> create(const MovieSettings& settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    int width() const;
    int height() const;
    int frameRate() const;
    int keyframeInterval() const;  // slots; never more than two seconds
    int audioTrackCount() const;

    // A writable yuv420p frame of the movie's size, from a recycled pool.
    Result<AVFramePtr> makeVideoFrame();
    // Encodes `frame` as the picture of slot `frameIndex` (presentation time frameIndex / fps),
    // shown until the next picture's slot. Indices must grow; the same frame may be passed again
    // with a later index.
    Status encodeVideo(const AVFrame* frame, int64_t frameIndex);

    // Appends interleaved float samples at 48 kHz to an audio track's time line (which starts
    // at the first video frame); `channels` may differ from the track's (it is remixed).
    Status writeAudio(int track, const float* interleaved, int frameCount, int channels);
    Status writeSilence(int track, int64_t frameCount);
    int64_t audioFramesWritten(int track) const;  // samples per channel so far

    // Flushes the encoders and closes the movie; the last picture lasts until slot `videoEnd`
    // (exclusive; at least one slot; none given: one slot). Later calls do nothing and answer
    // the first outcome.
    Status finish(std::optional<int64_t> videoEnd = std::nullopt);

    int64_t videoFramesEncoded() const;
    // Video packets the encoder gave back so far (any thread). The encoder holds several
    // pictures (its threads and look-ahead) before the first comes out.
    int64_t videoPacketsOut() const;
    int64_t bytesWritten() const;
    // Why the movie could not be marked in use, when it could not (it is written all the same).
    const std::optional<Error>& markFailure() const;

private:
    struct Impl;
    explicit MovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Rounds a size down to even numbers (at least 2).
int evenDown(int v);

}  // namespace pelorin::capture
