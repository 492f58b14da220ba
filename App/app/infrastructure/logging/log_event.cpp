/*
 * Turns a LogEvent into a JSON line or a readable text, and makes the local-time stamps and file
 * names that go with it. encodeLogLine() builds the JSON with toJson(), screens its numbers and
 * then serialises it, returning the reason when a value cannot be encoded. localCivil() serves
 * both the stamps and the file names, so they agree on the time zone.
 */
#include "App/app/infrastructure/logging/log_event.h"

#include <cmath>
#include <ctime>
#include <cstdio>

namespace pelorin::app {

const char* logLevelText(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "INFO";
}

namespace {

template <class T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// nlohmann's dump() writes NaN and infinity as null without an error, so they are looked for here,
// down through nested arrays and objects.
bool allFinite(const Json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& item : j)
            if (!allFinite(item)) return false;
    return true;
}

std::tm localCivil(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

}  // namespace

Json LogEvent::toJson() const {
    // ordered_json keeps insertion order, so moving one of these assignments moves its key in the
    // written line.
    Json j = Json::object();
    j["ts"] = ts;
    j["level"] = level;
    j["origin"] = origin;
    j["category"] = category;
    j["message"] = message;
    j["file"] = orNull(file);
    j["line"] = orNull(line);
    j["sessionId"] = sessionId;
    j["recordingId"] = orNull(recordingId);
    j["context"] = context ? *context : Json(nullptr);
    j["error"] = orNull(error);
    j["stack"] = orNull(stack);
    return j;
}

std::string LogEvent::toString() const {
    std::string s = "[" + ts + "] [" + level + "] [" + origin + "] [" + category + "] ";
    if (file) {
        s += "(" + *file;
        if (line) s += ":" + std::to_string(*line);
        s += ") ";
    }
    s += message;
    if (error) s += "\nError: " + *error;
    if (stack) s += "\nStack: " + *stack;
    return s;
}

EncodedLine encodeLogLine(const LogEvent& event) {
    Json j = event.toJson();
    if (!allFinite(j)) return {std::nullopt, "a context value is not a finite number"};
    try {
        // dump() escapes line breaks inside strings, which keeps the event on one line, and throws
        // on text that is not UTF-8.
        return {j.dump(), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    }
}

std::string localLogTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto sinceEpoch = duration_cast<microseconds>(t.time_since_epoch()).count();
    int64_t micros = sinceEpoch % 1000000;
    // The remainder is negative for times before the epoch; -1 becomes 999999, back in the range 0
    // to 999999.
    if (micros < 0) micros += 1000000;
    std::tm tm = localCivil(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, int(micros / 1000));
    std::string s = buf;
    // 123456 microseconds give ".123" and then "456", while 123000 stop at ".123".
    if (micros % 1000 != 0) {
        std::snprintf(buf, sizeof buf, "%03d", int(micros % 1000));
        s += buf;
    }
    return s;
}

std::string localLogTimestampNow() { return localLogTimestamp(std::chrono::system_clock::now()); }

std::string dailyLogFileName(std::chrono::system_clock::time_point t) {
    std::tm tm = localCivil(t);
    char buf[64];
    // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 2 gives "03".
    std::snprintf(buf, sizeof buf, "logs_%d-%02d-%02d.jsonl", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

}  // namespace pelorin::app
