/*
 * Converts manual zoom segments between channel maps, structs and the JSON sidecar. Saving goes
 * from maps through structs to encode and an atomic write; loading goes through read and decode
 * back to maps. The store object holds no state, so the file is the only thing calls share. Input
 * from the channel is filtered segment by segment, while a file is taken whole or not at all.
 */
#include "Runner/Capture/Zoom/ZoomManualStore.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/JsonNesting.h"
#include "Runner/Logging/NativeLogger.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace pelorin {

namespace {

using json = nlohmann::ordered_json;

Error manualError(std::string what) { return Error{"ZoomManualStore", 1, std::move(what)}; }

// Strict on purpose, as one refusal empties the whole list in decode. A time such as 5.0 is
// refused because it is not an integer, and a null source or baseId counts as absent.
std::optional<ZoomManualSegment> segmentFromJson(const json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    auto start = j.find("startMs");
    auto end = j.find("endMs");
    if (id == j.end() || !id->is_string()) return std::nullopt;
    if (start == j.end() || !start->is_number_integer()) return std::nullopt;
    if (end == j.end() || !end->is_number_integer()) return std::nullopt;
    ZoomManualSegment s{id->get<std::string>(), start->get<int64_t>(), end->get<int64_t>(), {}, {}};
    if (auto src = j.find("source"); src != j.end() && !src->is_null()) {
        if (!src->is_string()) return std::nullopt;
        s.source = src->get<std::string>();
    }
    if (auto base = j.find("baseId"); base != j.end() && !base->is_null()) {
        if (!base->is_string()) return std::nullopt;
        s.baseId = base->get<std::string>();
    }
    return s;
}

// More lenient than segmentFromJson: a source or baseId of the wrong type is dropped and the
// segment is kept.
std::optional<ZoomManualSegment> segmentFromMap(const engine::EncodableValue& value) {
    auto id = value.find("id");
    auto start = value.find("startMs");
    auto end = value.find("endMs");
    if (!id || !id->asString() || !start || !start->asInt() || !end || !end->asInt()) return std::nullopt;
    ZoomManualSegment s{*id->asString(), *start->asInt(), *end->asInt(), {}, {}};
    if (auto src = value.find("source"); src && src->asString()) s.source = *src->asString();
    if (auto base = value.find("baseId"); base && base->asString()) s.baseId = *base->asString();
    return s;
}

}  // namespace

ZoomManualStore& ZoomManualStore::shared() {
    static ZoomManualStore store;
    return store;
}

std::string ZoomManualStore::sidecarPath(const std::string& recordingPath) {
    auto slash = recordingPath.find_last_of('/');
    auto dot = recordingPath.find_last_of('.');
    std::string base = recordingPath;
    // The dot must lie in the file name and not be its first character. "/r/a.b.mov" gives
    // "/r/a.b.zoom.manual.json", while "/r.d/clip" and "/r/.clip" keep their whole name.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        base = recordingPath.substr(0, dot);
    return base + ".zoom.manual.json";
}

Result<ZoomManualData> ZoomManualStore::decode(std::string_view text) {
    // Checked on the raw text, before the parser builds a tree from it.
    if (!foundation::jsonNestingWithin(text)) return manualError("The data couldn't be read because it nests too deeply.");
    // The last argument turns parse exceptions off; bad text comes back as a discarded value,
    // which is tested next.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return manualError("The data couldn't be read because it isn't in the correct format.");
    if (!root.is_object()) return manualError("The data couldn't be read because the root is not an object.");
    ZoomManualData data;
    auto version = root.find("version");
    // A file without an integer version reads as 1, not as the struct's default of 2.
    data.version = (version != root.end() && version->is_number_integer()) ? version->get<int64_t>() : 1;
    auto segments = root.find("segments");
    if (segments == root.end() || !segments->is_array()) return data;
    for (const auto& element : *segments) {
        auto s = segmentFromJson(element);
        if (!s) {
            // The segments read so far are dropped too, so a caller never gets part of a list. The
            // result is still a success, and it keeps the version.
            data.segments.clear();
            return data;
        }
        data.segments.push_back(std::move(*s));
    }
    return data;
}

std::string ZoomManualStore::encode(const ZoomManualData& data) {
    json segments = json::array();
    for (const auto& s : data.segments) {
        json j;
        // ordered_json keeps insertion order, so these assignments fix the order of the keys in
        // the file.
        j["id"] = s.id;
        j["startMs"] = s.startMs;
        j["endMs"] = s.endMs;
        if (s.source) j["source"] = *s.source;
        if (s.baseId) j["baseId"] = *s.baseId;
        segments.push_back(std::move(j));
    }
    json root;
    root["version"] = data.version;
    root["segments"] = std::move(segments);
    return root.dump(2);
}

Result<ZoomManualData> ZoomManualStore::read(const std::string& recordingPath) {
    auto bytes = foundation::FileSystem::readFile(sidecarPath(recordingPath));
    if (!bytes) return manualError("The file couldn't be opened.");
    return decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Maps that segmentFromMap refuses are skipped without a record, and the result is still true if
// the write works. An empty list also writes a file, which replaces the earlier segments. The
// version written is the struct's default.
bool ZoomManualStore::save(const std::string& recordingPath, const engine::EncodableList& segments) const {
    ZoomManualData data;
    for (const auto& value : segments)
        if (auto s = segmentFromMap(value)) data.segments.push_back(std::move(*s));
    const std::string path = sidecarPath(recordingPath);
    auto written = foundation::FileSystem::atomicWrite(path, encode(data));
    if (!written) {
        NativeLogger::log("ERROR", "ZoomManualStore", "Failed to save manual segments: " + written.error().description);
        return false;
    }
    NativeLogger::info("ZoomManualStore", "Saved manual segments to " + path);
    return true;
}

engine::EncodableList ZoomManualStore::load(const std::string& recordingPath) const {
    const std::string path = sidecarPath(recordingPath);
    std::error_code ec;
    // A recording without manual edits is the normal case and returns quietly; a file that exists
    // but fails to read or decode is logged. Callers get an empty list either way.
    if (!std::filesystem::exists(path, ec)) return {};
    auto data = read(recordingPath);
    if (!data) {
        NativeLogger::log("ERROR", "ZoomManualStore", "Failed to load manual segments: " + data.error().description);
        return {};
    }
    engine::EncodableList out;
    for (const auto& s : data->segments) out.emplace_back(segmentMap(s));
    return out;
}

// A segment stored without a source is reported as "manual", so saving the loaded maps again
// writes that source out. A missing baseId leaves its key out of the map.
engine::EncodableMap ZoomManualStore::segmentMap(const ZoomManualSegment& s) {
    engine::EncodableMap map{{"id", s.id}, {"startMs", s.startMs}, {"endMs", s.endMs},
                             {"source", s.source.value_or("manual")}};
    if (s.baseId) map.emplace_back("baseId", *s.baseId);
    return map;
}

}  // namespace pelorin
