#pragma once
// A probe App that speaks to the real main window only over the channels: it calls methods,
// records every answer (and how often each call was answered), listens to the event channels
// and collects the native-to-UI calls.
#include "Engine/AppHost.h"
#include "Engine/EventChannel.h"
#include "Engine/MethodChannel.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

struct ProbeAnswer {
    int count = 0;
    std::optional<engine::EncodableValue> value;
    std::optional<engine::ChannelError> error;
    bool notImplemented = false;
    size_t callsBefore = 0;  // native-to-UI calls received when it was (last) answered

    bool answered() const { return count > 0; }
    std::string code() const { return error ? error->code : std::string(); }
    std::string message() const { return error && error->message ? *error->message : std::string(); }
};

struct NativeCall {
    std::string method;
    engine::EncodableValue arguments;
};

class ProbeApp {
public:
    static ProbeApp*& current() {
        static ProbeApp* probe = nullptr;
        return probe;
    }
    static void entry(engine::AppHost* host) {
        if (current()) current()->attach(host);
    }

    ProbeApp() {
        current() = this;
        engine::EngineLaunchOptions options;
        options.appEntry = &ProbeApp::entry;
        window = std::make_unique<MainWindow>(options);
        // Every call goes through the channel: a probe that gave up waiting for it still waits
        // it out, so that no test calls through a channel that is not there.
        if (pumpUntil([this] { return channel != nullptr; })) return;
        ADD_FAILURE() << "the UI library did not attach to the probe in time";
        waitOut([this] { return channel != nullptr; });
    }
    ~ProbeApp() {
        for (auto& s : subscriptions) s->cancel();
        subscriptions.clear();
        window.reset();
        current() = nullptr;
    }

    // Sends one call; the answer slot fills in later.
    std::shared_ptr<ProbeAnswer> send(const std::string& method, const engine::EncodableValue& args = {}) {
        auto answer = std::make_shared<ProbeAnswer>();
        channel->invokeMethod(
            method, args,
            [this, answer](const engine::EncodableValue& v) {
                ++answer->count;
                answer->value = v;
                answer->callsBefore = nativeCalls.size();
            },
            [this, answer](const engine::ChannelError& e) {
                ++answer->count;
                answer->error = e;
                answer->callsBefore = nativeCalls.size();
            },
            [this, answer] {
                ++answer->count;
                answer->notImplemented = true;
                answer->callsBefore = nativeCalls.size();
            });
        return answer;
    }
    // Sends one call and waits for its answer: a wait past `timeoutMs` fails the test, and is
    // then waited out, since the test reads the answer next.
    ProbeAnswer call(const std::string& method, const engine::EncodableValue& args = {}, int timeoutMs = 5000) {
        auto answer = send(method, args);
        const auto answered = [&] { return answer->answered(); };
        if (!pumpUntil(answered, timeoutMs)) {
            ADD_FAILURE() << method << " was not answered within " << timeoutMs << " ms";
            waitOut(answered);
        }
        pumpFor(5);
        return *answer;
    }

    // Collects the events of one channel from now on.
    std::vector<engine::EncodableValue>& listen(const std::string& channelName) {
        auto& events = eventsByChannel[channelName];
        engine::EventChannel ch(channelName, host->messenger());
        subscriptions.push_back(ch.receiveBroadcastStream({}, {[&events](const engine::EncodableValue& e) { events.push_back(e); }}));
        return events;
    }

    // Where the first native-to-UI call of that name came among all of them; -1 when none did.
    long indexOfCall(const std::string& method) const {
        for (size_t i = 0; i < nativeCalls.size(); ++i)
            if (nativeCalls[i].method == method) return long(i);
        return -1;
    }
    std::vector<NativeCall> callsNamed(const std::string& method) const {
        std::vector<NativeCall> out;
        for (const auto& c : nativeCalls)
            if (c.method == method) out.push_back(c);
        return out;
    }

    std::unique_ptr<MainWindow> window;
    engine::AppHost* host = nullptr;
    std::unique_ptr<engine::MethodChannel> channel;
    std::vector<NativeCall> nativeCalls;
    std::map<std::string, std::vector<engine::EncodableValue>> eventsByChannel;
    std::vector<std::shared_ptr<engine::EventSubscription>> subscriptions;

private:
    void attach(engine::AppHost* h) {
        host = h;
        channel = std::make_unique<engine::MethodChannel>("com.pelorin/screen_recorder", h->messenger());
        channel->setMethodCallHandler([this](const engine::MethodCall& c, engine::ChannelReply reply) {
            nativeCalls.push_back({c.method, c.arguments});
            reply->success();
        });
        channel->invokeMethod(NativeLogger::kReceiverReadyMethod);
    }
};

inline engine::EncodableValue args(std::initializer_list<std::pair<const char*, engine::EncodableValue>> entries) {
    engine::EncodableMap m;
    for (const auto& [k, v] : entries) m.emplace_back(engine::EncodableValue(k), v);
    return engine::EncodableValue(m);
}

}  // namespace pelorin::test
