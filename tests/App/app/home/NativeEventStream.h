#pragma once
// The native end of one event channel, for UI tests: keeps the current listener's sink.
#include "Engine/EventChannel.h"

#include <memory>
#include <optional>
#include <string>

namespace pelorin::test {

struct NativeEventStream {
    engine::EventChannel channel;
    std::shared_ptr<std::unique_ptr<engine::EventSink>> sink = std::make_shared<std::unique_ptr<engine::EventSink>>();
    NativeEventStream(const char* name, engine::BinaryMessenger* host) : channel(name, host) {
        auto s = sink;
        channel.setStreamHandler(std::make_shared<engine::StreamHandlerFunctions>(
            [s](const engine::EncodableValue&, std::unique_ptr<engine::EventSink> events) {
                *s = std::move(events);
                return std::optional<engine::ChannelError>();
            },
            [](const engine::EncodableValue&) { return std::optional<engine::ChannelError>(); }));
    }
    ~NativeEventStream() { channel.setStreamHandler(nullptr); }
    bool listening() const { return *sink && (*sink)->active(); }
    void send(const engine::EncodableValue& e) { (*sink)->success(e); }
};

}  // namespace pelorin::test

namespace pelorin::test {

// A store folder name of its own per fixture: a store still writing never meets the next one.
inline std::string uniqueStoreName(const char* prefix) {
    static int counter = 0;
    return std::string(prefix) + "-" + std::to_string(++counter);
}

}  // namespace pelorin::test
