/*
 * Maps an export request to presets, encoder settings, file types and audio levels. A canvas size
 * gives an ordered candidate list, which is matched against the presets whose encoder is
 * available, and the chosen preset name then decides codec and quality. File type helpers keep
 * extension, identifier and container in step. The gain code folds user gain, volume and optional
 * normalisation into one gain and volume pair.
 */
#include "Runner/Capture/Export/ExportPresets.h"

#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pelorin {

// One side reaching a limit is enough, so a portrait 1080x1920 canvas lands in the 1920x1080 tier
// through its height. The tests run from largest to smallest because a large canvas would also
// satisfy the smaller limits. The HEVC lists include H.264 presets where they can serve as a
// fallback when no HEVC encoder is present.
std::vector<std::string> presetCandidates(double w, double h, bool hevc) {
    if (w >= 7680 || h >= 4320)
        return hevc ? std::vector<std::string>{kPresetHEVC7680x4320, kPresetHEVCHighestQuality, kPresetHighestQuality}
                    : std::vector<std::string>{kPresetHighestQuality};
    if (w >= 3840 || h >= 2160)
        return hevc ? std::vector<std::string>{kPresetHEVC3840x2160, kPreset3840x2160, kPresetHEVCHighestQuality,
                                               kPresetHighestQuality}
                    : std::vector<std::string>{kPreset3840x2160, kPresetHighestQuality};
    if (w >= 1920 || h >= 1080)
        return hevc ? std::vector<std::string>{kPresetHEVC1920x1080, kPreset1920x1080, kPresetHEVCHighestQuality}
                    : std::vector<std::string>{kPreset1920x1080, kPresetHighestQuality};
    return hevc ? std::vector<std::string>{kPresetHEVCHighestQuality, kPresetHighestQuality}
                : std::vector<std::string>{kPresetHighestQuality};
}

std::string choosePreset(const std::vector<std::string>& candidates, const std::set<std::string>& compatible) {
    for (const auto& c : candidates)
        if (compatible.count(c)) return c;
    // This fallback is not checked against compatible, so the caller must test the result before
    // using it.
    return kPresetHighestQuality;
}

namespace {
// The codec is read from the preset's name; a new HEVC preset needs "HEVC" in its name to get the
// right encoder.
bool isHevcPreset(const std::string& preset) { return preset.find("HEVC") != std::string::npos; }
}  // namespace

std::set<std::string> compatiblePresets() {
    std::set<std::string> out;
    const bool h264 = media::exportEncoderAvailable(media::ExportVideoCodec::h264);
    const bool hevc = media::exportEncoderAvailable(media::ExportVideoCodec::hevc);
    for (const char* p : {kPresetHighestQuality, kPresetHEVCHighestQuality, kPreset1920x1080, kPresetHEVC1920x1080,
                          kPreset3840x2160, kPresetHEVC3840x2160, kPresetHEVC7680x4320})
        if (isHevcPreset(p) ? hevc : h264) out.insert(p);
    return out;
}

media::ExportEncoderSettings encoderForPreset(const std::string& preset) {
    media::ExportEncoderSettings s;
    // Only "HighestQuality" and "HEVC" in the name matter here; the size in a preset name does not
    // change the settings. A lower CRF means higher quality, so the highest-quality presets get
    // the lower value for their codec.
    const bool highest = preset.find("HighestQuality") != std::string::npos;
    if (isHevcPreset(preset)) {
        s.codec = media::ExportVideoCodec::hevc;
        s.crf = highest ? 20 : 23;
    } else {
        s.codec = media::ExportVideoCodec::h264;
        s.crf = highest ? 18 : 20;
    }
    s.speedPreset = "veryfast";
    return s;
}

std::optional<ExportFileType> outputFileType(const std::string& format) {
    std::string f = format;
    // The cast matters because std::tolower is undefined for negative char values, which non-ASCII
    // bytes can have.
    for (auto& c : f) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (f == "mp4") return ExportFileType::mpeg4;
    if (f == "m4v") return ExportFileType::appleM4V;
    if (f == "gif") return ExportFileType::gif;
    return ExportFileType::quickTimeMovie;
}

std::string fileExtension(ExportFileType type) {
    switch (type) {
    case ExportFileType::mpeg4: return "mp4";
    case ExportFileType::appleM4V: return "m4v";
    case ExportFileType::gif: return "gif";
    default: return "mov";
    }
}

std::string fileTypeIdentifier(ExportFileType type) {
    switch (type) {
    case ExportFileType::mpeg4: return "public.mpeg-4";
    case ExportFileType::appleM4V: return "com.apple.m4v-video";
    case ExportFileType::gif: return "com.compuserve.gif";
    default: return "com.apple.quicktime-movie";
    }
}

std::vector<ExportFileType> supportedFileTypes() {
    return {ExportFileType::quickTimeMovie, ExportFileType::mpeg4, ExportFileType::appleM4V, ExportFileType::gif};
}

media::ExportContainer containerFor(ExportFileType type) {
    switch (type) {
    case ExportFileType::mpeg4:
    // M4V shares the MPEG-4 container; the two types differ in extension and identifier.
    case ExportFileType::appleM4V: return media::ExportContainer::mpeg4;
    case ExportFileType::gif: return media::ExportContainer::gif;
    default: return media::ExportContainer::quickTime;
    }
}

std::string replacingExtension(const std::string& path, const std::string& extension) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    std::string base = path;
    // A dot counts only after the last slash, so "/a.b/clip" becomes "/a.b/clip.mov" and the
    // folder name stays whole. A dot directly after the slash starts a hidden name and is kept:
    // "/a/.clip" becomes "/a/.clip.mov".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) base = path.substr(0, dot);
    return base + "." + extension;
}

ResolvedAudioGain resolveAudioGain(bool autoNormalize, double gainDb, double volumePercent, double target,
                                   const std::function<std::optional<double>()>& measurePeak) {
    const double g = std::isfinite(gainDb) ? std::clamp(gainDb, 0.0, 24.0) : 0.0;
    const double v = std::isfinite(volumePercent) ? std::clamp(volumePercent, 0.0, 100.0) : 100.0;
    ResolvedAudioGain plain{g, v, std::nullopt, std::nullopt};
    if (!autoNormalize) return plain;
    const std::optional<double> peak = measurePeak ? measurePeak() : std::nullopt;
    // Written as a negated comparison so that a NaN peak is also rejected; near-silence would
    // otherwise ask for a huge gain.
    if (!peak || !(*peak > 1e-6)) {
        NativeLogger::warning("Export", "Auto-normalize skipped: no measurable audio peak");
        return plain;
    }
    // Limits the target to -24..-6 dB; a NaN target fails the comparison and becomes -6.
    const double t = target < -6 ? std::max(target, -24.0) : -6.0;
    const double targetLinear = std::pow(10.0, t / 20);
    const double n = targetLinear / *peak;
    // Combines normalisation, user gain and volume into one linear factor, capped at 24 dB. With
    // peak 0.25, target -16, gain 0 and volume 100, the target is 0.158, so n and m are about
    // 0.634: gain 0 dB and volume 63.4 %. With peak 0.05, m is about 3.17: gain 10 dB and volume
    // 100 %.
    const double m = std::min(n * std::pow(10.0, g / 20) * v / 100, 15.848931924611133);
    ResolvedAudioGain out;
    // std::min passes a NaN first argument through, and NaN would fail m <= 1 and reach the
    // logarithm, so it is caught first and muted.
    if (std::isnan(m)) {
        out.resolvedGainDb = 0;
        out.resolvedVolumePercent = 0;
    } else if (m <= 1) {
        out.resolvedGainDb = 0;
        out.resolvedVolumePercent = m * 100;
    } else {
        out.resolvedGainDb = std::min(20 * std::log10(m), 24.0);
        out.resolvedVolumePercent = 100;
    }
    out.sourcePeakDbfs = 20 * std::log10(std::max(*peak, 1e-9));
    // Reports the normalisation step alone, without the user's gain and volume.
    out.normalizationGainDb = 20 * std::log10(std::max(n, 1e-9));
    return out;
}

}  // namespace pelorin
