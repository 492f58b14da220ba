/*
 * Applies one fixed gain to PCM blocks in place and records what happened to the level. The
 * constructor turns decibels into a factor, prepare() settles the sample type, and process() uses
 * both for each block. prepare() has to come first, because the type starts as unknown and
 * process() then leaves the samples as they are. The first blocks also feed a peak probe, which is
 * logged once, either from process() or from the destructor.
 */
#include "Runner/Capture/Export/AudioGainTap.h"

#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelorin {

namespace {

const char* kCategory = "AudioMixEngine";

// The floor of 1e-9 keeps the logarithm finite: silence reads as -180 dBFS instead of minus
// infinity, and a peak of 0.5 as about -6.
double dbfs(double peak) { return 20 * std::log10(std::max(peak, 0.000000001)); }

// Largest magnitudes in one block as fractions of full scale, so 16384 in int16 and 0.5 in float
// give about the same figure.
struct Peaks {
    double pre = 0, post = 0;
};

template <class T, class Gain>
Peaks applyGain(void* data, size_t bytes, Gain apply, double fullScale) {
    Peaks peaks;
    // Whole samples only: 10 bytes of float hold 2 samples, and the last 2 bytes stay untouched.
    const size_t count = bytes / sizeof(T);
    auto* samples = static_cast<T*>(data);
    for (size_t i = 0; i < count; ++i) {
        T s;
        std::memcpy(&s, samples + i, sizeof(T));
        const T out = apply(s);
        std::memcpy(samples + i, &out, sizeof(T));
        peaks.pre = std::max(peaks.pre, std::fabs(double(s)) / fullScale);
        peaks.post = std::max(peaks.post, std::fabs(double(out)) / fullScale);
    }
    return peaks;
}

}  // namespace

const char* audioTapSampleTypeName(AudioTapSampleType type) {
    switch (type) {
    case AudioTapSampleType::float32: return "float32";
    case AudioTapSampleType::float64: return "float64";
    case AudioTapSampleType::int16: return "int16";
    case AudioTapSampleType::int32: return "int32";
    default: return "unknown";
    }
}

// 0 dB gives a factor of 1, 6 dB about 1.995 and 20 dB exactly 10.
AudioGainTap::AudioGainTap(double gainDb)
    : gainLinear_(float(std::pow(10.0, gainDb / 20.0))), gainDb_(gainDb) {}

// A 32 or 64-bit float flag is tested before the signed integer flag. A width without a branch
// here, such as 24-bit integer, ends as unknown, which makes process() pass the audio through
// unchanged.
void AudioGainTap::prepare(const AudioTapFormat& f) {
    if (!f.linearPcm) {
        sampleType_ = AudioTapSampleType::unknown;
        return;
    }
    AudioTapSampleType integer = f.bitsPerChannel == 16   ? AudioTapSampleType::int16
                                 : f.bitsPerChannel == 32 ? AudioTapSampleType::int32
                                                          : AudioTapSampleType::unknown;
    if (f.isFloat && f.bitsPerChannel == 32) sampleType_ = AudioTapSampleType::float32;
    else if (f.isFloat && f.bitsPerChannel == 64) sampleType_ = AudioTapSampleType::float64;
    else sampleType_ = f.isSignedInteger ? integer : AudioTapSampleType::unknown;
    NativeLogger::debug(kCategory, "Audio gain tap prepared",
                        {{"gainDb", gainDb_}, {"gainLinear", double(gainLinear_)},
                         {"sampleType", audioTapSampleTypeName(sampleType_)}, {"mFormatID", int64_t(f.formatId)},
                         {"mFormatFlags", int64_t(f.formatFlags)}, {"bitsPerChannel", f.bitsPerChannel},
                         {"channelsPerFrame", f.channelsPerFrame}, {"sampleRate", f.sampleRate}});
}

void AudioGainTap::process(void* data, size_t bytes, int numberFrames, int buffers) {
    // At unity gain the block is left alone before anything is logged or counted. The destructor's
    // threshold of 1.0001 matches this, so an idle tap at 0 dB does not warn that it processed
    // nothing.
    if (std::fabs(gainLinear_ - 1.0f) < 0.0001f) return;
    const bool probeFinished = didLogSignalProbe_;
    if (!didLogFirstProcess_) {
        didLogFirstProcess_ = true;
        NativeLogger::info(kCategory, "Audio gain tap first process",
                           {{"gainDb", gainDb_}, {"gainLinear", double(gainLinear_)},
                            {"sampleType", audioTapSampleTypeName(sampleType_)}, {"numberFrames", numberFrames},
                            {"buffers", buffers}});
    }
    const float g = gainLinear_;
    Peaks peaks;
    switch (sampleType_) {
    case AudioTapSampleType::float32:
        peaks = applyGain<float>(data, bytes, [g](float s) { return s * g; }, 1.0);
        break;
    case AudioTapSampleType::float64:
        peaks = applyGain<double>(data, bytes, [g](double s) { return s * double(g); }, 1.0);
        break;
    case AudioTapSampleType::int16:
        // The limit comes before the cast because converting an out-of-range float to an integer
        // is undefined. At 6 dB a sample of 20000 would become about 39905 and is held at 32767.
        peaks = applyGain<int16_t>(data, bytes, [g](int16_t s) {
            return int16_t(std::clamp(float(s) * g, -32768.0f, 32767.0f));
        }, 32767.0);
        break;
    case AudioTapSampleType::int32:
        // Worked out in double, since a float has only 24 bits of precision and can hold neither
        // every int32 value nor the upper limit 2147483647.
        peaks = applyGain<int32_t>(data, bytes, [g](int32_t s) {
            return int32_t(std::clamp(double(s) * double(g), -2147483648.0, 2147483647.0));
        }, 2147483647.0);
        break;
    default:
        // Warned once per tap, not per block. The return skips processedAnyFrames_, so the
        // destructor can still report that the gain was not applied.
        if (!didLogUnsupportedSampleType_) {
            didLogUnsupportedSampleType_ = true;
            NativeLogger::warning(kCategory, "Audio gain tap unsupported sample type; gain not applied",
                                  {{"gainDb", gainDb_}, {"gainLinear", double(gainLinear_)}});
        }
        return;
    }
    processedAnyFrames_ = true;
    if (probeFinished) return;
    ++probeCallbacks_;
    probeMaxPrePeak_ = std::max(probeMaxPrePeak_, peaks.pre);
    probeMaxPostPeak_ = std::max(probeMaxPostPeak_, peaks.post);
    // The probe ends at the first block that brings a peak above 0.0001 (-80 dBFS), or at the 24th
    // block if all were quieter. A silent lead-in therefore does not use up the single record.
    if (probeMaxPrePeak_ > 0.0001 || probeMaxPostPeak_ > 0.0001 || probeCallbacks_ >= 24) {
        didLogSignalProbe_ = true;
        logProbe("Audio gain tap probe", numberFrames, true);
    }
}

// Reports the maxima gathered over all sampled blocks, not those of the last one. The destructor
// has no current block, so it leaves the frame count out.
void AudioGainTap::logProbe(const char* message, int numberFrames, bool withFrames) {
    NativeLogger::Context context{{"gainDb", gainDb_}, {"gainLinear", double(gainLinear_)},
                                  {"sampleType", audioTapSampleTypeName(sampleType_)}};
    if (withFrames) context.emplace_back("numberFrames", numberFrames);
    context.emplace_back("callbacksSampled", probeCallbacks_);
    context.emplace_back("prePeak", probeMaxPrePeak_);
    context.emplace_back("postPeak", probeMaxPostPeak_);
    context.emplace_back("prePeakDbfs", dbfs(probeMaxPrePeak_));
    context.emplace_back("postPeakDbfs", dbfs(probeMaxPostPeak_));
    NativeLogger::info(kCategory, message, std::move(context));
}

AudioGainTap::~AudioGainTap() {
    // Covers a stream that ended while the probe was still waiting: fewer than 24 blocks, all near
    // silence.
    if (!didLogSignalProbe_ && sampleType_ != AudioTapSampleType::unknown && probeCallbacks_ > 0)
        logProbe("Audio gain tap probe (finalize)", 0, false);
    if (gainLinear_ > 1.0001f && !processedAnyFrames_)
        NativeLogger::warning(kCategory, "Audio gain tap finalized without processing frames",
                              {{"gainDb", gainDb_}, {"gainLinear", double(gainLinear_)},
                               {"sampleType", audioTapSampleTypeName(sampleType_)}});
}

}  // namespace pelorin
