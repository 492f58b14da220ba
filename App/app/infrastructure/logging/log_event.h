#pragma once
// One structured log record, as written to the daily log file (one JSON object a line, the
// twelve keys in this order) and handed to the crash-report telemetry.
// Threads and ownership: a plain value type.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::app {

using Json = nlohmann::ordered_json;

enum class LogLevel { debug, info, warning, error };
const char* logLevelText(LogLevel level);  // "DEBUG", "INFO", "WARNING", "ERROR"

struct LogEvent {
    std::string ts;
    std::string level;
    std::string origin;
    std::string category;
    std::string message;
    std::optional<std::string> file;
    std::optional<int64_t> line;
    std::string sessionId;
    std::optional<std::string> recordingId;
    std::optional<Json> context;
    std::optional<std::string> error;
    std::optional<std::string> stack;

    Json toJson() const;
    // "[ts] [LEVEL] [origin] [category] (file:line) message\nError: ...\nStack: ..."
    std::string toString() const;
};

// The compact one-line JSON of an event, or the reason it cannot be encoded (a non-finite
// number or text that is not UTF-8).
struct EncodedLine {
    std::optional<std::string> line;
    std::string failure;
};
EncodedLine encodeLogLine(const LogEvent& event);

// Local time as YYYY-MM-DDTHH:MM:SS.mmm, followed by the microseconds' three digits when
// they are not zero.
std::string localLogTimestamp(std::chrono::system_clock::time_point t);
std::string localLogTimestampNow();
// "logs_YYYY-MM-DD.jsonl" of the local date of `t`.
std::string dailyLogFileName(std::chrono::system_clock::time_point t);

}  // namespace pelorin::app
