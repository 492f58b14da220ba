/*
 * Builds LogEvents from two sources and passes them to the sinks. i(), w() and e() go through
 * record(), which filters by level, while nativeEvent() checks a map from the native side and
 * fills its gaps; both paths end in process(). The session id and recording id kept in the core
 * are stamped on each event when it is made. Two converters turn channel values into JSON or text
 * for the context.
 */
#include "App/app/infrastructure/logging/log.h"

#include <QCoreApplication>

namespace pelorin::app {

using engine::EncodableValue;

// Later calls change nothing, not even the remote sink. The id, the sink and the file have to be
// in place before the i() call, or the first record would carry "unknown-session" and miss its
// outputs.
void LogCore::init(RemoteLogSink* remote, const std::function<void(FileLogSink&)>& prepareFile) {
    if (initialized_) return;
    sessionId_ = localLogTimestampNow();
    remote_ = remote;
    if (prepareFile) prepareFile(*fileSink_);
    initialized_ = true;
    i("Log", "Logger initialized. SessionId: " + *sessionId_);
}

void LogCore::i(const std::string& category, const std::string& message) {
    record(LogLevel::info, category, message, std::nullopt, std::nullopt, std::nullopt);
}

void LogCore::w(const std::string& category, const std::string& message) {
    record(LogLevel::warning, category, message, std::nullopt, std::nullopt, std::nullopt);
}

void LogCore::e(const std::string& category, const std::string& message, std::optional<std::string> error,
                std::optional<std::string> stack, std::optional<Json> context) {
    record(LogLevel::error, category, message, std::move(error), std::move(stack), std::move(context));
}

void LogCore::record(LogLevel level, const std::string& category, const std::string& message,
                     std::optional<std::string> error, std::optional<std::string> stack, std::optional<Json> context) {
    if (level == LogLevel::debug) return;
    LogEvent ev;
    ev.ts = localLogTimestampNow();
    ev.level = logLevelText(level);
    ev.origin = "ui";
    ev.category = category;
    ev.message = message;
    ev.sessionId = sessionText();
    ev.recordingId = recordingId_;
    ev.context = std::move(context);
    ev.error = std::move(error);
    ev.stack = std::move(stack);
    process(ev);
}

namespace {

// One key of a native record: absent (or null), or present with the expected type.
template <class Get>
bool readKey(const engine::EncodableMap& record, const char* key, Get get) {
    // True lets the record go on, with the caller's variable left unset for a missing or null key;
    // false means a wrong type. Keys that are not strings are skipped.
    for (const auto& [k, v] : record) {
        auto name = k.asString();
        if (!name || *name != key) continue;
        if (v.isNull()) return true;
        return get(v);
    }
    return true;
}

bool readText(const engine::EncodableMap& r, const char* key, std::optional<std::string>& out) {
    return readKey(r, key, [&](const EncodableValue& v) {
        if (auto s = v.asString()) { out = *s; return true; }
        return false;
    });
}

}  // namespace

void LogCore::nativeEvent(const engine::EncodableMap& record) {
    std::optional<std::string> ts, level, category, message, file;
    std::optional<int64_t> line;
    std::optional<Json> context;
    // The chain stops at the first bad key and the record is then dropped whole: a "line" holding
    // text rejects it even if the message is fine.
    bool ok = readText(record, "ts", ts) && readText(record, "level", level) && readText(record, "category", category) &&
              readText(record, "message", message) && readText(record, "file", file) &&
              readKey(record, "line", [&](const EncodableValue& v) {
                  if (auto i = v.asInt()) { line = *i; return true; }
                  return false;
              }) &&
              readKey(record, "context", [&](const EncodableValue& v) {
                  if (!v.asMap()) return false;
                  context = encodableToJson(v);
                  return true;
              });
    if (!ok) return;
    LogEvent ev;
    ev.ts = ts.value_or(localLogTimestampNow());
    // A record without a level becomes "DEBUG" and is still written, since this path does not pass
    // through record() and its filter.
    ev.level = level.value_or("DEBUG");
    ev.origin = "native";
    ev.category = category.value_or("Native");
    ev.message = message.value_or("");
    ev.file = file;
    ev.line = line;
    ev.sessionId = sessionText();
    ev.recordingId = recordingId_;
    ev.context = std::move(context);
    process(ev);
}

void LogCore::process(const LogEvent& event) {
    if (fileSink_) fileSink_->append(event);
    if (remote_) remote_->send(event);
}

// Strings come out bare, without JSON quotes. What is not null, text, bool or integer, such as a
// double or a list, falls back on its JSON dump.
std::string encodableText(const EncodableValue& value) {
    if (value.isNull()) return "null";
    if (auto s = value.asString()) return *s;
    if (auto b = value.getIf<bool>()) return *b ? "true" : "false";
    if (auto i = value.asInt()) return std::to_string(*i);
    return encodableToJson(value).dump();
}

Json encodableToJson(const EncodableValue& value) {
    return std::visit(
        [&](const auto& v) -> Json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) return nullptr;
            else if constexpr (std::is_same_v<V, engine::EncodableList>) {
                Json a = Json::array();
                for (const auto& item : v) a.push_back(encodableToJson(item));
                return a;
            } else if constexpr (std::is_same_v<V, engine::EncodableMap>) {
                Json o = Json::object();
                // Keys with the same text collide: the integer 1 and the string "1" both become
                // "1", and the value of the later one stays.
                for (const auto& [k, item] : v) o[encodableText(k)] = encodableToJson(item);
                return o;
            } else if constexpr (std::is_same_v<V, std::vector<uint8_t>> || std::is_same_v<V, std::vector<int32_t>> ||
                                 std::is_same_v<V, std::vector<int64_t>> || std::is_same_v<V, std::vector<double>>) {
                Json a = Json::array();
                for (auto item : v) a.push_back(item);
                return a;
            } else {
                return Json(v);
            }
        },
        static_cast<const engine::EncodableVariant&>(value));
}

LogCore& Log::core() {
    // The file sink is constructed while this static is being initialised, so it is complete first
    // and destroyed after the core that points to it.
    static LogCore core(&FileLogSink::shared());
    return core;
}

Task<void> Log::init(RemoteLogSink* remote) {
    // Read before core().init() sets the flag, so that only the first call connects the quit
    // handler. The QCoreApplication has to exist by then, as later calls do not connect it.
    bool first = !core().initialized();
    core().init(remote, [](FileLogSink& sink) { sink.init(); });
    if (auto app = QCoreApplication::instance(); app && first)
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { FileLogSink::shared().writeAtOnce(); });
    return Task<void>::ready();
}

}  // namespace pelorin::app
