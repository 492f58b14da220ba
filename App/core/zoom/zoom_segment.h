#pragma once
// The UI's zoom segment: an interval of the recording in whole milliseconds, where it came
// from ("auto", "manual" or "effective") and the automatic segment it replaces.
// Threads and ownership: a plain immutable value.
#include "App/core/bridges/bridge_result.h"
#include "Engine/EncodableValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::app {

struct ZoomSegment {
    std::string id;
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string source = "auto";
    std::optional<std::string> baseId;

    // A map without numeric "startMs" and "endMs" fails; a missing "id" becomes
    // "<startMs>_<endMs>" as the values are written; a missing "source" is "auto".
    static BridgeResult<ZoomSegment> fromMap(const engine::EncodableValue& map);
    engine::EncodableValue toMap() const;
    ZoomSegment withSource(std::string newSource) const {
        ZoomSegment s = *this;
        s.source = std::move(newSource);
        return s;
    }
    std::string toString() const;
    bool operator==(const ZoomSegment&) const = default;
};

}  // namespace pelorin::app
