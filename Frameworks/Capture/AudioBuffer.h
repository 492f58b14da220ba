#pragma once
// Audio sample data as the capture code hands it around.
//
// AudioChunk is what an AudioCaptureStream delivers: interleaved 32-bit float samples at
// 48 kHz with the monotonic time of its first frame. AudioBufferView describes any PCM buffer
// (float or signed/unsigned integer of some width) so that level meters can read buffers of
// other formats too; a chunk converts to a view.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin::capture {

// The format every AudioCaptureStream records in.
inline constexpr int kCaptureSampleRate = 48000;
// How far into a new stream leading zeros count as the server's fill (200 ms): a silent or
// muted source reads as silence no later than that.
inline constexpr uint64_t kStartFillLimitFrames = kCaptureSampleRate / 5;

struct AudioChunk {
    // Interleaved float32 samples, frameCount() * channels values, nominally in [-1, 1].
    std::vector<float> samples;
    int channels = 2;
    int sampleRate = kCaptureSampleRate;
    // Monotonic time (Clock::monotonicNanos(), steady_clock nanoseconds) at which the first
    // frame of this chunk was captured by the device: its arrival time minus the latency that
    // was buffered ahead of it (device and server buffers), kept on a sample-count time line.
    int64_t firstFrameNanos = 0;
    // Index of the first frame counted from the stream's first frame; frames dropped by the
    // bounded buffer are counted too, so gaps show up here and in firstFrameNanos.
    uint64_t firstFrameIndex = 0;
    // Exact zeros a new stream delivered before anything else, within its first
    // kStartFillLimitFrames: the server's fill, not the source's sound. Level meters skip them.
    bool startFill = false;

    size_t frameCount() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    int64_t durationNanos() const {
        return sampleRate > 0 ? static_cast<int64_t>(frameCount()) * 1'000'000'000 / sampleRate : 0;
    }
};

// A read-only view of one PCM buffer in some sample format.
struct AudioBufferView {
    enum class SampleKind { float_, signedInteger, unsignedInteger };

    const void* data = nullptr;
    size_t byteCount = 0;
    SampleKind kind = SampleKind::float_;
    int bitsPerChannel = 32;
    int channelsPerFrame = 1;
    bool dataReady = true;  // false for a buffer whose data has not arrived

    static AudioBufferView of(const AudioChunk& chunk) {
        AudioBufferView v;
        v.data = chunk.samples.data();
        v.byteCount = chunk.samples.size() * sizeof(float);
        v.kind = SampleKind::float_;
        v.bitsPerChannel = 32;
        v.channelsPerFrame = chunk.channels;
        return v;
    }
};

}  // namespace pelorin::capture
