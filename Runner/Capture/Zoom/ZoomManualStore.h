#pragma once
// The manual zoom sidecar: the zoom segments the user edited for one recording, kept beside it
// as name.zoom.manual.json ({"version": 2, "segments": [{id, startMs, endMs, source?, baseId?}]}).
// A segment with a baseId replaces the automatic segment of that id ("auto_<index>").
// The file is written atomically; every load reads it whole.
#include "Engine/EncodableValue.h"
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

struct ZoomManualSegment {
    std::string id;
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::optional<std::string> source;
    std::optional<std::string> baseId;
    bool operator==(const ZoomManualSegment&) const = default;
};

struct ZoomManualData {
    int64_t version = 2;
    std::vector<ZoomManualSegment> segments;
};

class ZoomManualStore {
public:
    static ZoomManualStore& shared();

    // The recording's path with its last extension replaced by "zoom.manual.json".
    static std::string sidecarPath(const std::string& recordingPath);

    // Keeps every map with a text "id" and integer "startMs" and "endMs"; true when written.
    bool save(const std::string& recordingPath, const engine::EncodableList& segments) const;
    // The segments as channel maps; empty for a missing or unreadable file.
    engine::EncodableList load(const std::string& recordingPath) const;
    static engine::EncodableMap segmentMap(const ZoomManualSegment& segment);

    // Decoding of the file's text: a root that is not an object fails; a segments array with
    // any bad element gives no segments at all.
    static Result<ZoomManualData> decode(std::string_view json);
    static std::string encode(const ZoomManualData& data);
    // Whole-file read and decode; a missing file is an error like an undecodable one.
    static Result<ZoomManualData> read(const std::string& recordingPath);
};

}  // namespace pelorin
