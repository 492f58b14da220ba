#pragma once
// Test helpers around exported files: what ffprobe reads from a movie, and the number fields
// of a native log record's context.
#include "Engine/EncodableValue.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace pelorin::test {

struct ProbedMovie {
    std::string formatName;  // ffprobe's format_name ("mov,mp4,m4a,3gp,3g2,mj2", "gif", ...)
    std::string videoCodec;
    int width = 0, height = 0;
    int audioStreams = 0;
    double duration = 0;
};

// ffprobe's view of a file; none when it cannot be read as a movie.
inline std::optional<ProbedMovie> ffprobe(const std::string& path) {
    const std::string cmd = "ffprobe -v error -show_entries format=format_name,duration "
                            "-show_entries stream=codec_type,codec_name,width,height -of json '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded() || !json.contains("format")) return std::nullopt;
    ProbedMovie movie;
    movie.formatName = json["format"].value("format_name", "");
    movie.duration = std::stod(json["format"].value("duration", "0"));
    for (const auto& s : json.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") == "video" && movie.videoCodec.empty()) {
            movie.videoCodec = s.value("codec_name", "");
            movie.width = s.value("width", 0);
            movie.height = s.value("height", 0);
        } else if (s.value("codec_type", "") == "audio") {
            ++movie.audioStreams;
        }
    }
    return movie;
}

// The number at `key` in a log record's context; none when absent or not a number.
inline std::optional<double> contextNumber(const engine::EncodableMap& record, const std::string& key) {
    const engine::EncodableValue map(record);
    auto ctx = map.find("context");
    auto v = ctx ? ctx->find(key) : nullptr;
    return v ? v->asNumber() : std::nullopt;
}

}  // namespace pelorin::test
