#pragma once
// A small native side for UI tests: the real in-process messenger and channels, with a table
// of answers per method and a record of every call the UI made.
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/native/preference_store.h"
#include "App/core/bridges/native_bridge.h"
#include "Engine/BinaryMessenger.h"
#include "Engine/EventChannel.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

using engine::EncodableMap;
using engine::EncodableValue;

inline EncodableValue emap(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap m;
    for (const auto& [k, v] : entries) m.emplace_back(EncodableValue(k), v);
    return EncodableValue(std::move(m));
}

// What the stub answers one method with.
struct Answer {
    enum class Kind { value, error, notImplemented, never } kind = Kind::value;
    EncodableValue value;
    engine::ChannelError error;
    static Answer of(EncodableValue v) { return {Kind::value, std::move(v), {}}; }
    static Answer fail(std::string code, std::string message = "") {
        return {Kind::error, {}, {std::move(code), std::move(message), {}}};
    }
    static Answer missing() { return {Kind::notImplemented, {}, {}}; }
    static Answer silent() { return {Kind::never, {}, {}}; }
};

class NativeStub {
public:
    engine::MessengerPair pair;
    engine::MethodChannel native{app::kMethodChannelName, &pair.host()};
    std::map<std::string, Answer> answers;
    std::vector<engine::MethodCall> calls;
    int logReceiverReady = 0;  // times a bridge said that it receives the native log
    // Methods without an answer in the table: null, or not implemented when `strict`.
    bool strict = false;

    NativeStub() {
        native.setMethodCallHandler([this](const engine::MethodCall& call, engine::ChannelReply reply) {
            // The bridge's word that it receives the log, sent as it is made, is no request.
            if (call.method == app::kLogReceiverReadyMethod) {
                ++logReceiverReady;
                return reply->success();
            }
            calls.push_back(call);
            auto it = answers.find(call.method);
            if (it == answers.end()) return strict ? reply->notImplemented() : reply->success();
            switch (it->second.kind) {
            case Answer::Kind::value: return reply->success(it->second.value);
            case Answer::Kind::error: return reply->error(it->second.error);
            case Answer::Kind::notImplemented: return reply->notImplemented();
            case Answer::Kind::never: kept_.push_back(reply); return;
            }
        });
    }
    ~NativeStub() { native.setMethodCallHandler(nullptr); }

    engine::BinaryMessenger* uiMessenger() { return &pair.app(); }

    std::vector<engine::MethodCall> callsOf(const std::string& method) const {
        std::vector<engine::MethodCall> out;
        for (const auto& c : calls)
            if (c.method == method) out.push_back(c);
        return out;
    }
    size_t count(const std::string& method) const { return callsOf(method).size(); }

    // Calls the UI's side of the method channel (a native-to-UI call) and waits for the answer.
    struct Reply {
        bool answered = false;
        bool isError = false;
        EncodableValue value;
    };
    Reply callUi(const std::string& method, const EncodableValue& args = {}) {
        auto r = std::make_shared<Reply>();
        native.invokeMethod(
            method, args, [r](const EncodableValue& v) { r->answered = true; r->value = v; },
            [r](const engine::ChannelError&) { r->answered = true; r->isError = true; },
            [r] { r->answered = true; r->isError = true; });
        pumpUntil([r] { return r->answered; });
        return *r;
    }

    // Answers every call kept by a silent answer with `value`.
    void answerKept(const EncodableValue& value) {
        for (auto& reply : std::exchange(kept_, {})) reply->success(value);
    }
    // Answers every call kept by a silent answer with the error `code`.
    void failKept(std::string code, std::string message = {}) {
        for (auto& reply : std::exchange(kept_, {})) reply->error({code, message, {}});
    }

private:
    std::vector<engine::ChannelReply> kept_;
};

// A preference store in a folder of its own in the test run: a write an earlier test's store
// still has on its way lands in that test's folder, never in this one.
inline std::string freshStorePath(const std::string& name) {
    static int made = 0;
    std::string dir = tempFile("appstore", name + "-" + std::to_string(++made));
    return dir + "/ui_preferences.json";
}

inline app::StoreOpener storeOpener(const std::string& path) {
    auto opened = std::make_shared<std::optional<app::Task<std::shared_ptr<app::PreferenceStore>>>>();
    return [path, opened] {
        if (!*opened) *opened = app::PreferenceStore::open(path);
        return **opened;
    };
}

// Every record of the shared Log, kept in memory (no log file in tests).
struct LogCapture : app::RemoteLogSink {
    std::vector<app::LogEvent> events;
    void send(const app::LogEvent& e) override { events.push_back(e); }
    static LogCapture& shared() {
        static LogCapture capture;
        static bool installed = [] {
            app::Log::core().init(&capture, nullptr);
            return true;
        }();
        (void)installed;
        return capture;
    }
    void clear() { events.clear(); }
    size_t count(const std::string& category, const std::string& messagePrefix, const char* level = nullptr) const {
        size_t n = 0;
        for (const auto& e : events)
            if (e.category == category && e.message.rfind(messagePrefix, 0) == 0 && (!level || e.level == level)) ++n;
        return n;
    }
};

// Runs the event loop until `task` is done, at most `timeoutMs` (cut by waitCapMs); false on
// time-out. A task that did not finish in time fails the test and is then waited out, so that
// its coroutine never resumes on objects the test has let go.
template <class T>
bool await(const app::Task<T>& task, int timeoutMs = kMinuteMs) {
    return waitComes([&] { return task.done(); }, "the task's end", timeoutMs);
}

}  // namespace pelorin::test
