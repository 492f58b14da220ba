#pragma once
// Stream handlers of the event channels the native side owns, and the event maps they carry.
//
// AudioDevicesEventHandler keeps the sink of "com.pelorin/screen_recorder/events" while the UI
// listens; device-change and microphone-level events go through it. An event sent while
// nobody listens is dropped.
//
// Threads and ownership: main thread only; the main window owns the handler (shared with the
// engine's channel registration), the sink is owned between listen and cancel.
#include "Engine/EventChannel.h"
#include "Runner/Capture/CaptureTypes.h"

#include <memory>

namespace pelorin::channels {

class AudioDevicesEventHandler final : public engine::StreamHandler {
public:
    std::optional<engine::ChannelError> onListen(const engine::EncodableValue&,
                                                 std::unique_ptr<engine::EventSink> events) override {
        sink = std::move(events);
        return std::nullopt;
    }
    std::optional<engine::ChannelError> onCancel(const engine::EncodableValue&) override {
        sink.reset();
        return std::nullopt;
    }
    // Sends one event when the UI listens.
    void send(const engine::EncodableMap& event) const {
        if (sink) sink->success(engine::EncodableValue(event));
    }

    std::unique_ptr<engine::EventSink> sink;
};

// {"type": "microphoneLevel", "linear", "dbfs", "isLow": dbfs strictly below -32 (false for NaN)
// and for a silence where nothing was measured}.
engine::EncodableMap microphoneLevelEvent(const MicrophoneLevelSample& sample);
// {"type": "preRecordingBarAction" argument}: {"type": action, "payload": the map or null}.
engine::EncodableMap preRecordingBarActionArguments(const std::string& action, const engine::EncodableMap* payload);

}  // namespace pelorin::channels
