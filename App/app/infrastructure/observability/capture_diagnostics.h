#pragma once
// The native side's capture health ("getCaptureDiagnostics"), every field optional, and the
// value rules used wherever data goes to the crash-report client.
#include "Engine/EncodableValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::app {

struct CaptureDiagnostics {
    std::optional<std::string> backend;
    std::optional<int64_t> captureFps;
    std::optional<int64_t> recordingsFreeBytes;
    std::optional<int64_t> saveFolderFreeBytes;

    // Null or a non-map gives an empty record; numbers are truncated, texts read as decimal
    // integers, anything else becomes nothing.
    static CaptureDiagnostics fromMap(const engine::EncodableValue& map);
    nlohmann::ordered_json toMap() const;
    bool isEmpty() const;
    // saveFolderFreeBytes, else recordingsFreeBytes.
    std::optional<int64_t> freeSpace() const { return saveFolderFreeBytes ? saveFolderFreeBytes : recordingsFreeBytes; }
};

// "screencapturekit" / "avfoundation" / "unknown" / the trimmed text.
std::string normalizedBackend(const std::optional<std::string>& backend);
// Bytes as whole MiB, halves rounded up; nothing for none or a negative count.
std::optional<std::string> mibTag(const std::optional<int64_t>& bytes);

}  // namespace pelorin::app
