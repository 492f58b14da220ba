#pragma once
// Writes an exported movie: a QuickTime or MPEG-4 file with one H.264 (libx264) or HEVC
// (libx265, tagged hvc1) video track and optionally one AAC audio track, laid out for
// streaming (index at the front); or an animated GIF (palette pictures, no audio).
//
// Threads and ownership: one thread calls everything (the export session's encode thread).
// Errors come back as values (domain "ExportWriter"); a file that cannot be finished is left
// for the caller to remove.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/RgbaImage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

namespace pelorin::media {

enum class ExportContainer { quickTime, mpeg4, gif };
enum class ExportVideoCodec { h264, hevc };

struct ExportEncoderSettings {
    ExportVideoCodec codec = ExportVideoCodec::h264;
    std::string speedPreset = "veryfast";  // the x264 / x265 preset
    int crf = 20;
};

struct ExportWriterSettings {
    std::string path;
    ExportContainer container = ExportContainer::quickTime;
    int width = 0;   // even for the movie containers
    int height = 0;
    int frameRate = 60;
    ExportEncoderSettings video;
    bool audio = false;     // one stereo AAC track at 48 kHz (never for GIF)
    int audioBitRate = 160000;
    int encoderThreads = 0;     // 0: the encoder's choice; 1: one frame at a time (HEVC: its rows
                                // in parallel; H.264: its slices, on every core)
    int encoderLookahead = -1;  // frames the encoder looks ahead; -1: the preset's
    int encoderBFrames = -1;    // -1: the preset's
};

class ExportMovieWriter {
public:
    static constexpr int kAudioSampleRate = 48000;
    static constexpr int kAudioChannels = 2;

    static Result<std::unique_ptr<ExportMovieWriter>> create(const ExportWriterSettings& settings);
    ~ExportMovieWriter();

    // A frame of the writer's picture format and size for the caller to fill (yuv420p, or pal8
    // for GIF). Safe to call from the compose threads.
    static AVFrame* allocVideoFrame(const ExportWriterSettings& settings);
    // Encodes frame number `index` (presentation time index / frameRate). Takes no ownership.
    Status writeVideo(AVFrame* frame, int64_t index);
    // Appends interleaved stereo float samples at 48 kHz to the audio track.
    Status writeAudio(const float* interleaved, int frames);
    // Flushes the encoders and writes the trailer.
    Status finish();

    int64_t audioFramesWritten() const;

private:
    struct Impl;
    explicit ExportMovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the encoder of a codec is present in this build of the libraries.
bool exportEncoderAvailable(ExportVideoCodec codec);

}  // namespace pelorin::media
