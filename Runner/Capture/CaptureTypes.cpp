/*
 * Converts capture settings between raw values and enums, and maps low-level errors to the codes
 * reported for a recording. The quality lookups share two tables indexed by the enum's value, and
 * both failure builders rely on diskFull().
 */
#include "Runner/Capture/CaptureTypes.h"

#include <cerrno>

namespace pelorin {
namespace {
// Both tables follow the order of RecordingQuality and must change together with it. The last
// size, 0 x 0, means native has no fixed size, so makeStreamConfiguration() handles native before
// asking for one.
constexpr std::array<const char*, 8> kRaw = {"sd", "hd720", "fhd", "uhd2k", "uhd4k", "uhd8k", "vertical4k", "native"};
constexpr std::array<PixelSize, 8> kSizes = {{{854, 480}, {1280, 720}, {1920, 1080}, {2560, 1440},
                                              {3840, 2160}, {7680, 4320}, {2160, 3840}, {0, 0}}};
}  // namespace

std::optional<RecordingQuality> recordingQualityFromRaw(const std::string& raw) {
    // The match is exact and case-sensitive: "fhd" is found at index 2 and becomes the quality
    // with value 2.
    for (size_t i = 0; i < kRaw.size(); ++i)
        if (raw == kRaw[i]) return static_cast<RecordingQuality>(i);
    return std::nullopt;
}

std::string rawValue(RecordingQuality q) { return kRaw[static_cast<size_t>(q)]; }

PixelSize targetPixelSize(RecordingQuality q) { return kSizes[static_cast<size_t>(q)]; }

std::optional<DisplayTargetMode> displayTargetModeFromRaw(int64_t raw) {
    // The bound must grow with the enum, or a new mode's raw value is rejected.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<DisplayTargetMode>(raw);
}

std::string caseName(DisplayTargetMode mode) {
    switch (mode) {
        case DisplayTargetMode::explicitID: return "explicitID";
        case DisplayTargetMode::appWindow: return "appWindow";
        case DisplayTargetMode::singleAppWindow: return "singleAppWindow";
        case DisplayTargetMode::areaRecording: return "areaRecording";
        case DisplayTargetMode::mouseAtStart: return "mouseAtStart";
        case DisplayTargetMode::followMouse: return "followMouse";
    }
    return "explicitID";
}

Result<std::string> makeOutputLocation(const std::shared_ptr<MakeOutputURL>& makeOutputURL) {
    // Both the pointer and the function it holds may be empty; calling an empty std::function
    // would throw.
    if (!makeOutputURL || !*makeOutputURL) return Error{"Capture", 1, "No output location."};
    return (*makeOutputURL)();
}

namespace {
bool diskFull(const Error& error) {
    // FFmpeg gives an errno negated, the file steps give it as it is.
    const int err = error.domain == "MovieWriter" ? -error.code : error.domain == "Posix" ? error.code : 0;
    // A used-up quota counts as a full disk. ENOSPC is 28 on Linux, so -28 from MovieWriter and 28
    // from Posix both match; other domains give 0, which matches neither.
    return err == ENOSPC || err == EDQUOT;
}
}  // namespace

engine::ChannelError recordingFailure(const Error& error) {
    return engine::ChannelError{diskFull(error) ? "DISK_FULL" : "RECORDING_ERROR", error.description, {}};
}

// A full disk takes precedence over the caller's own error.
engine::ChannelError startFailure(const Error& error, engine::ChannelError otherwise) {
    return diskFull(error) ? recordingFailure(error) : std::move(otherwise);
}

}  // namespace pelorin
