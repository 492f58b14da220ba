#pragma once
// The metadata sidecar beside each raw movie (<movie without extension>.meta.json): how the
// recording was made. Written with sorted keys and pretty printing; optional members that are
// absent are left out, never written as null. Plain values; any thread.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

struct CropRectInfo {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CropRectInfo&) const = default;
};

struct RecordingMetadata {
    int64_t schemaVersion = 1;
    std::string appVersion;
    std::string bundleId;
    std::string startedAt;
    std::optional<std::string> endedAt;
    int64_t displayMode = 0;
    uint32_t displayID = 0;
    std::optional<CropRectInfo> cropRect;
    int64_t frameRate = 0;
    std::string quality;
    bool cursorEnabled = false;
    bool cursorLinked = false;
    bool overlayEnabled = false;
    std::optional<uint32_t> windowID;
    bool excludedRecorderApp = false;
    bool operator==(const RecordingMetadata&) const = default;
};

struct RecordingMetadataInputs {
    int64_t displayMode = 0;
    DisplayID displayID = 0;
    std::optional<gfx::Rect> cropRect;
    int frameRate = 60;
    RecordingQuality quality = RecordingQuality::fhd;
    bool cursorEnabled = false;
    bool cursorLinked = false;
    bool overlayEnabled = false;
    std::optional<WindowID> windowID;
    bool excludedRecorderApp = false;
};

// schemaVersion 1, the build's version and bundle identifier, startedAt = now.
RecordingMetadata makeRecordingMetadata(const RecordingMetadataInputs& in);
// The same with explicit bundle facts (an empty version reads "unknown", an empty identifier
// "com.pelorin.app").
RecordingMetadata makeRecordingMetadata(const RecordingMetadataInputs& in, const std::string& appVersion,
                                        const std::string& bundleId, std::chrono::system_clock::time_point now);

// Pretty-printed JSON with sorted keys.
std::string encodeRecordingMetadata(const RecordingMetadata& m);
// Strict: a required member missing, null or of another type, or an integer that does not
// fit its field, fails. Unknown members are ignored. Error domain "RecordingMetadata".
Result<RecordingMetadata> decodeRecordingMetadata(const std::string& text);

// The sidecar path of a movie.
std::string metadataSidecarPath(const std::string& moviePath);
// Writes the encoded metadata over the file (not atomically).
Status writeRecordingMetadataFile(const std::string& path, const RecordingMetadata& m);
Result<RecordingMetadata> readRecordingMetadataFile(const std::string& path);

}  // namespace pelorin
