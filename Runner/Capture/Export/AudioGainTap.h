#pragma once
// The audio gain stage: multiplies decoded samples by a linear gain (never attenuating) in
// place, for 32/64-bit float and 16/32-bit signed integer PCM (integers are limited to their
// range, floats are not), and writes a few records that show whether it ran and what it did
// to the level ("AudioMixEngine").
//
// Threads and ownership: one tap belongs to one audio stream and is used by one thread at a
// time (the export's encode thread, or the player's audio thread); it has no shared state.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelorin {

enum class AudioTapSampleType { float32, float64, int16, int32, unknown };
const char* audioTapSampleTypeName(AudioTapSampleType type);

struct AudioTapFormat {
    bool linearPcm = true;
    bool isFloat = true;
    bool isSignedInteger = false;
    int bitsPerChannel = 32;
    int channelsPerFrame = 2;
    double sampleRate = 48000;
    uint32_t formatId = 0x6C70636D;  // 'lpcm'
    uint32_t formatFlags = 1;
};

class AudioGainTap {
public:
    explicit AudioGainTap(double gainDb);  // gainDb already limited to [0, 24]
    ~AudioGainTap();                        // the closing records
    AudioGainTap(const AudioGainTap&) = delete;
    AudioGainTap& operator=(const AudioGainTap&) = delete;

    void prepare(const AudioTapFormat& format);
    // Applies the gain in place to one buffer of `bytes` bytes holding `numberFrames` frames.
    void process(void* data, size_t bytes, int numberFrames, int buffers = 1);

    float gainLinear() const { return gainLinear_; }
    AudioTapSampleType sampleType() const { return sampleType_; }
    double probeMaxPrePeak() const { return probeMaxPrePeak_; }
    double probeMaxPostPeak() const { return probeMaxPostPeak_; }
    bool processedAnyFrames() const { return processedAnyFrames_; }

private:
    void logProbe(const char* message, int numberFrames, bool withFrames);

    float gainLinear_;
    double gainDb_;
    AudioTapSampleType sampleType_ = AudioTapSampleType::unknown;
    bool didLogFirstProcess_ = false;
    bool didLogUnsupportedSampleType_ = false;
    bool didLogSignalProbe_ = false;
    bool processedAnyFrames_ = false;
    int64_t probeCallbacks_ = 0;
    double probeMaxPrePeak_ = 0;
    double probeMaxPostPeak_ = 0;
};

}  // namespace pelorin
