#pragma once
// The UI's log facade. Every accepted record, the UI's own or a native one received over the
// channel, becomes one LogEvent, goes to the daily log file and then to the remote sink.
// The UI's debug records are dropped; native records of every level are written.
//
// Log's static operations work on one shared LogCore; tests make their own LogCore with a
// private file sink. Threads and ownership: main thread only; the core borrows its file sink
// and remote sink, which outlive it. Logging never throws to its caller.
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/logging/file_log_sink.h"
#include "App/app/infrastructure/logging/log_event.h"
#include "App/app/infrastructure/logging/remote_log_sink.h"
#include "Engine/EncodableValue.h"

#include <functional>
#include <optional>
#include <string>

namespace pelorin::app {

class LogCore {
public:
    explicit LogCore(FileLogSink* fileSink) : fileSink_(fileSink) {}

    // Starts the log session once: session id, file sink, "Logger initialized" record.
    // `prepareFile` runs the file sink's init (the shared core uses the default folder).
    void init(RemoteLogSink* remote, const std::function<void(FileLogSink&)>& prepareFile);

    void d(const std::string&, const std::string&, const std::optional<Json>& = std::nullopt) {}
    void i(const std::string& category, const std::string& message);
    void w(const std::string& category, const std::string& message);
    void e(const std::string& category, const std::string& message, std::optional<std::string> error = std::nullopt,
           std::optional<std::string> stack = std::nullopt, std::optional<Json> context = std::nullopt);
    // One native record (the "log" channel call's argument map); dropped silently when one of
    // its keys has the wrong type.
    void nativeEvent(const engine::EncodableMap& record);

    const std::optional<std::string>& sessionId() const { return sessionId_; }
    const std::optional<std::string>& recordingId() const { return recordingId_; }
    void setRecordingId(std::optional<std::string> id) { recordingId_ = std::move(id); }
    bool initialized() const { return initialized_; }

private:
    void record(LogLevel level, const std::string& category, const std::string& message,
                std::optional<std::string> error, std::optional<std::string> stack, std::optional<Json> context);
    void process(const LogEvent& event);
    std::string sessionText() const { return sessionId_.value_or("unknown-session"); }

    FileLogSink* fileSink_;
    RemoteLogSink* remote_ = nullptr;
    std::optional<std::string> sessionId_;
    std::optional<std::string> recordingId_;
    bool initialized_ = false;
};

// Native channel values as JSON: keys of maps in their text form, typed lists as arrays.
Json encodableToJson(const engine::EncodableValue& value);
std::string encodableText(const engine::EncodableValue& value);

class Log {
public:
    static LogCore& core();
    // Also arranges for queued lines to be written when the application quits, and each later
    // line at once.
    static Task<void> init(RemoteLogSink* remote);

    static void d(const std::string& category, const std::string& message,
                  const std::optional<Json>& context = std::nullopt) { core().d(category, message, context); }
    static void i(const std::string& category, const std::string& message) { core().i(category, message); }
    static void w(const std::string& category, const std::string& message) { core().w(category, message); }
    static void e(const std::string& category, const std::string& message,
                  std::optional<std::string> error = std::nullopt, std::optional<std::string> stack = std::nullopt,
                  std::optional<Json> context = std::nullopt) {
        core().e(category, message, std::move(error), std::move(stack), std::move(context));
    }
    static void nativeEvent(const engine::EncodableMap& record) { core().nativeEvent(record); }
    static void setRecordingId(std::optional<std::string> id) { core().setRecordingId(std::move(id)); }
    static std::optional<std::string> recordingId() { return core().recordingId(); }
};

}  // namespace pelorin::app
