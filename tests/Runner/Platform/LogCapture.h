#pragma once
// Test helper: the UI end of the method channel, collecting the native "log" records from the
// first turn of the event loop on (it says that it listens as it is made).
#include "Engine/BinaryMessenger.h"
#include "Engine/MethodChannel.h"
#include "Runner/Logging/NativeLogger.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

struct LogCapture {
    engine::MessengerPair pair;
    std::shared_ptr<engine::MethodChannel> hostChannel =
        std::make_shared<engine::MethodChannel>("com.pelorin/screen_recorder", &pair.host());
    engine::MethodChannel uiChannel{"com.pelorin/screen_recorder", &pair.app()};
    std::vector<engine::EncodableMap> records;

    LogCapture() {
        // The native end takes the UI's word that it listens, as the window's dispatcher does.
        hostChannel->setMethodCallHandler([channel = std::weak_ptr(hostChannel)](const engine::MethodCall& call,
                                                                                engine::ChannelReply reply) {
            if (call.method == NativeLogger::kReceiverReadyMethod) NativeLogger::receiverReady(channel.lock());
            reply->success();
        });
        uiChannel.setMethodCallHandler([this](const engine::MethodCall& call, engine::ChannelReply reply) {
            if (call.method == "log" && call.arguments.asMap()) records.push_back(*call.arguments.asMap());
            reply->success();
        });
        NativeLogger::setChannel(hostChannel);
        uiChannel.invokeMethod(NativeLogger::kReceiverReadyMethod);
    }
    ~LogCapture() { NativeLogger::setChannel(nullptr); }

    static std::string field(const engine::EncodableMap& r, const std::string& key) {
        const engine::EncodableValue map(r);
        auto v = map.find(key);
        return v && v->asString() ? *v->asString() : std::string();
    }
    // The context entry `key` of a record as text ("" when absent or not text).
    static std::string contextField(const engine::EncodableMap& r, const std::string& key) {
        const engine::EncodableValue map(r);
        auto ctx = map.find("context");
        auto v = ctx ? ctx->find(key) : nullptr;
        return v && v->asString() ? *v->asString() : std::string();
    }
    // "LEVEL category: message" of every WARNING and ERROR record, in order.
    std::vector<std::string> problems() const {
        std::vector<std::string> out;
        for (const auto& r : records)
            if (field(r, "level") == "WARNING" || field(r, "level") == "ERROR")
                out.push_back(field(r, "level") + " " + field(r, "category") + ": " + field(r, "message"));
        return out;
    }
    // Records of a category with a message.
    std::vector<engine::EncodableMap> find(const std::string& category, const std::string& message) const {
        std::vector<engine::EncodableMap> out;
        for (const auto& r : records)
            if (field(r, "category") == category && field(r, "message") == message) out.push_back(r);
        return out;
    }
};

}  // namespace pelorin::test
