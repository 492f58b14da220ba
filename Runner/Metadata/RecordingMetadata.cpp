/*
 * Turns the facts known when a recording starts into a metadata record, and moves such records to
 * and from JSON text and files. Writing goes from the inputs through the record to text and then
 * to disk; reading runs the same path backwards and checks every expected member on the way.
 * Reading works in two stages: all members are first pulled out as optionals while a small reader
 * notes the first problem, and the record is filled in only when there was none. Failures come
 * back as error values: the domain "Posix" for file trouble, "RecordingMetadata" for bad content.
 */
#include "Runner/Metadata/RecordingMetadata.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Frameworks/Foundation/JsonNesting.h"
#include "Runner/Services/AppPaths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pelorin {
namespace {

using Json = nlohmann::json;  // std::map underneath: keys come out sorted

// The code is 1 for each decode failure, so only the message tells them apart.
Error decodeError(const std::string& what) { return Error{"RecordingMetadata", 1, what}; }

// Members read from one object; the first problem is kept.
struct Reader {
    // A reference, not a copy: the JSON value must outlive the reader.
    const Json& obj;
    std::optional<std::string> problem;

    // An explicit null counts as absent. A required member then records a "missing" problem, while
    // an optional one just yields nullptr, so the getters built on this return an empty optional
    // in both cases and only `problem` tells whether decoding may go on.
    const Json* member(const char* key, bool required) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) {
            if (required && !problem) problem = std::string("missing \"") + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    void typeProblem(const char* key) {
        if (!problem) problem = std::string("wrong type of \"") + key + "\"";
    }
    std::optional<std::string> string(const char* key, bool required = true) {
        auto v = member(key, required);
        if (!v) return std::nullopt;
        if (!v->is_string()) return typeProblem(key), std::nullopt;
        return v->get<std::string>();
    }
    std::optional<bool> boolean(const char* key) {
        auto v = member(key, true);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return typeProblem(key), std::nullopt;
        return v->get<bool>();
    }
    // Accepts whole numbers in lo..hi, both ends included; `hi` must not be negative, because it
    // is cast to unsigned below. A value written with a fraction, such as 60.0, is parsed as
    // floating point and counts as a wrong type.
    std::optional<int64_t> integer(const char* key, int64_t lo, int64_t hi, bool required = true) {
        auto v = member(key, required);
        if (!v) return std::nullopt;
        int64_t n;
        if (v->is_number_unsigned()) {
            uint64_t u = v->get<uint64_t>();
            // The parser stores non-negative integers as unsigned, so the upper bound is tested
            // before the cast. 9223372036854775808 would otherwise turn negative as an int64_t and
            // could pass a range that starts at kInt64Min.
            if (u > static_cast<uint64_t>(hi)) return typeProblem(key), std::nullopt;
            n = static_cast<int64_t>(u);
        } else if (v->is_number_integer()) {
            n = v->get<int64_t>();
        } else {
            return typeProblem(key), std::nullopt;
        }
        if (n < lo || n > hi) return typeProblem(key), std::nullopt;
        return n;
    }
    std::optional<double> number(const char* key) {
        auto v = member(key, true);
        if (!v) return std::nullopt;
        // Integers pass here too: 100 and 100.0 both read as the double 100.
        if (!v->is_number()) return typeProblem(key), std::nullopt;
        return v->get<double>();
    }
};

// The full int64_t range stands for "no limit of its own"; the limit of uint32_t keeps the later
// narrowing of display and window ids lossless, so 4294967295 is accepted and 4294967296 is not.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kUInt32Max = std::numeric_limits<uint32_t>::max();

}  // namespace

// The clock and the build facts come in as arguments, so equal arguments give equal records.
// `endedAt` stays unset, as the inputs carry no end time.
RecordingMetadata makeRecordingMetadata(const RecordingMetadataInputs& in, const std::string& appVersion,
                                        const std::string& bundleId, std::chrono::system_clock::time_point now) {
    RecordingMetadata m;
    m.schemaVersion = 1;
    m.appVersion = appVersion.empty() ? "unknown" : appVersion;
    m.bundleId = bundleId.empty() ? "com.pelorin.app" : bundleId;
    m.startedAt = foundation::Iso8601::formatWithMilliseconds(now);
    m.displayMode = in.displayMode;
    m.displayID = in.displayID;
    if (in.cropRect) m.cropRect = CropRectInfo{in.cropRect->x, in.cropRect->y, in.cropRect->width, in.cropRect->height};
    m.frameRate = in.frameRate;
    m.quality = rawValue(in.quality);
    m.cursorEnabled = in.cursorEnabled;
    m.cursorLinked = in.cursorLinked;
    m.overlayEnabled = in.overlayEnabled;
    m.windowID = in.windowID;
    m.excludedRecorderApp = in.excludedRecorderApp;
    return m;
}

RecordingMetadata makeRecordingMetadata(const RecordingMetadataInputs& in) {
    return makeRecordingMetadata(in, build::kVersion, build::kBundleIdentifier, std::chrono::system_clock::now());
}

std::string encodeRecordingMetadata(const RecordingMetadata& m) {
    Json j = Json::object();
    j["appVersion"] = m.appVersion;
    j["bundleId"] = m.bundleId;
    if (m.cropRect) {
        // A braced list of string-and-value pairs becomes a JSON object, not an array of arrays.
        j["cropRect"] = {{"height", m.cropRect->height}, {"width", m.cropRect->width}, {"x", m.cropRect->x}, {"y", m.cropRect->y}};
    }
    j["cursorEnabled"] = m.cursorEnabled;
    j["cursorLinked"] = m.cursorLinked;
    j["displayID"] = m.displayID;
    j["displayMode"] = m.displayMode;
    if (m.endedAt) j["endedAt"] = *m.endedAt;
    j["excludedRecorderApp"] = m.excludedRecorderApp;
    j["frameRate"] = m.frameRate;
    j["overlayEnabled"] = m.overlayEnabled;
    j["quality"] = m.quality;
    j["schemaVersion"] = m.schemaVersion;
    j["startedAt"] = m.startedAt;
    if (m.windowID) j["windowID"] = *m.windowID;
    // Strings must hold valid UTF-8, since dump throws on anything else. A crop value that is not
    // finite is written as null, which decoding then rejects as missing.
    return j.dump(2);
}

Result<RecordingMetadata> decodeRecordingMetadata(const std::string& text) {
    // The depth is checked on the raw text, before the parser builds any values from it.
    if (!foundation::jsonNestingWithin(text)) return decodeError("nested too deeply");
    // With exceptions switched off, a syntax error yields a discarded value, which the next line
    // turns into an error.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return decodeError("not JSON");
    if (!j.is_object()) return decodeError("not a JSON object");
    Reader r{j, std::nullopt};
    RecordingMetadata m;
    auto appVersion = r.string("appVersion");
    auto bundleId = r.string("bundleId");
    if (auto crop = r.member("cropRect", false)) {
        if (!crop->is_object()) {
            r.typeProblem("cropRect");
        } else {
            // The crop has its own reader so that its four numbers are judged together: the
            // rectangle is set only if all four were read. An earlier problem of the outer object
            // still takes precedence.
            Reader c{*crop, std::nullopt};
            auto x = c.number("x"), y = c.number("y"), w = c.number("width"), h = c.number("height");
            if (c.problem) r.problem = r.problem ? r.problem : c.problem;
            else m.cropRect = CropRectInfo{*x, *y, *w, *h};
        }
    }
    auto cursorEnabled = r.boolean("cursorEnabled");
    auto cursorLinked = r.boolean("cursorLinked");
    auto displayID = r.integer("displayID", 0, kUInt32Max);
    auto displayMode = r.integer("displayMode", kInt64Min, kInt64Max);
    m.endedAt = r.string("endedAt", false);
    auto excluded = r.boolean("excludedRecorderApp");
    auto frameRate = r.integer("frameRate", kInt64Min, kInt64Max);
    auto overlayEnabled = r.boolean("overlayEnabled");
    auto quality = r.string("quality");
    auto schema = r.integer("schemaVersion", kInt64Min, kInt64Max);
    auto startedAt = r.string("startedAt");
    auto windowID = r.integer("windowID", 0, kUInt32Max, false);
    // The one gate for everything read above. Past it, each required optional holds a value, so
    // the dereferences below are valid; a new required member must be read before this line.
    if (r.problem) return decodeError(*r.problem);
    m.appVersion = *appVersion;
    m.bundleId = *bundleId;
    m.cursorEnabled = *cursorEnabled;
    m.cursorLinked = *cursorLinked;
    m.displayID = static_cast<uint32_t>(*displayID);
    m.displayMode = *displayMode;
    m.excludedRecorderApp = *excluded;
    m.frameRate = *frameRate;
    m.overlayEnabled = *overlayEnabled;
    m.quality = *quality;
    m.schemaVersion = *schema;
    m.startedAt = *startedAt;
    if (windowID) m.windowID = static_cast<uint32_t>(*windowID);
    return m;
}

std::string metadataSidecarPath(const std::string& moviePath) { return AppPaths::replacingExtension(moviePath, "meta.json"); }

Status writeRecordingMetadataFile(const std::string& path, const RecordingMetadata& m) {
    const std::string bytes = encodeRecordingMetadata(m);
    // Opening empties an existing file at once; the "e" keeps the descriptor from being inherited
    // by programs the process starts.
    std::FILE* out = std::fopen(path.c_str(), "wbe");
    if (!out) return Error{"Posix", errno, "Cannot write " + path + ": " + std::strerror(errno)};
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also flushes the buffer, so a full disk may show up only here.
    if (std::fclose(out) != 0 || !written) return Error{"Posix", EIO, "Cannot write " + path};
    return okStatus();
}

Result<RecordingMetadata> readRecordingMetadataFile(const std::string& path) {
    const auto bytes = foundation::FileSystem::readText(path);
    // The "Posix" domain separates a file that gave no text from one whose content did not decode.
    if (!bytes) return Error{"Posix", ENOENT, "Cannot read " + path};
    return decodeRecordingMetadata(*bytes);
}

}  // namespace pelorin
