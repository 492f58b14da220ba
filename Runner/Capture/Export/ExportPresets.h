#pragma once
// The exporter's choices that depend only on the request: the preset candidates by canvas size
// and codec, the preset picked among those the encoders support, the encoder settings each
// preset stands for, the output file type and its extension, and the audio gain resolution
// (with optional loudness normalisation from a measured peak).
#include "Frameworks/Media/ExportMovieWriter.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelorin {

inline constexpr const char* kPresetHighestQuality = "AVAssetExportPresetHighestQuality";
inline constexpr const char* kPresetHEVCHighestQuality = "AVAssetExportPresetHEVCHighestQuality";
inline constexpr const char* kPreset1920x1080 = "AVAssetExportPreset1920x1080";
inline constexpr const char* kPresetHEVC1920x1080 = "AVAssetExportPresetHEVC1920x1080";
inline constexpr const char* kPreset3840x2160 = "AVAssetExportPreset3840x2160";
inline constexpr const char* kPresetHEVC3840x2160 = "AVAssetExportPresetHEVC3840x2160";
inline constexpr const char* kPresetHEVC7680x4320 = "AVAssetExportPresetHEVC7680x4320";

// Candidates in order for a canvas of w x h; `hevc` when the codec text is exactly "hevc".
std::vector<std::string> presetCandidates(double w, double h, bool hevc);
// The first candidate that is compatible; else the highest-quality preset.
std::string choosePreset(const std::vector<std::string>& candidates, const std::set<std::string>& compatible);
// The presets whose encoder is present (HEVC ones need libx265, the others libx264).
std::set<std::string> compatiblePresets();
// The encoder and its quality for a preset name.
media::ExportEncoderSettings encoderForPreset(const std::string& preset);

enum class ExportFileType { quickTimeMovie, mpeg4, appleM4V, gif };
// "mp4", "mov", "m4v", "gif" in any case; anything else is a QuickTime movie.
std::optional<ExportFileType> outputFileType(const std::string& format);
std::string fileExtension(ExportFileType type);
std::string fileTypeIdentifier(ExportFileType type);
// The file types the export can write, in order of preference.
std::vector<ExportFileType> supportedFileTypes();
media::ExportContainer containerFor(ExportFileType type);

// The path with its last extension replaced.
std::string replacingExtension(const std::string& path, const std::string& extension);

struct ResolvedAudioGain {
    double resolvedGainDb = 0;          // 0..24
    double resolvedVolumePercent = 100; // 0..100
    std::optional<double> sourcePeakDbfs;
    std::optional<double> normalizationGainDb;
};

// `measurePeak` is asked only when normalising; it gives the mix's peak (linear) or nothing.
// A gain or volume that is not a finite number counts as 0 dB and 100 %.
ResolvedAudioGain resolveAudioGain(bool autoNormalize, double gainDb, double volumePercent, double targetLoudnessDbfs,
                                   const std::function<std::optional<double>()>& measurePeak);

}  // namespace pelorin
