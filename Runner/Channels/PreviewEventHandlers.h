#pragma once
// Stream handlers of the workflow and player event channels. Their sinks live in the
// process-wide preview slots and in the current preview view, so views made later get them
// from the factory; on cancel both are cleared. A player listener that attaches while a view
// plays gets one "playerTick" with the current position at once.
// Threads and ownership: main thread only; the engine keeps the handlers for the process.
#include "Engine/EventChannel.h"

namespace pelorin::channels {

class WorkflowEventHandler final : public engine::StreamHandler {
public:
    std::optional<engine::ChannelError> onListen(const engine::EncodableValue&,
                                                 std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::ChannelError> onCancel(const engine::EncodableValue&) override;
};

class PlayerEventHandler final : public engine::StreamHandler {
public:
    std::optional<engine::ChannelError> onListen(const engine::EncodableValue&,
                                                 std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::ChannelError> onCancel(const engine::EncodableValue&) override;
};

}  // namespace pelorin::channels
