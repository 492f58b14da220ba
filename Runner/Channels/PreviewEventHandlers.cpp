/*
 * Connects the engine's event sinks to the inline preview. Listening wraps the sink in a copyable
 * function, stores it in the process-wide slot and passes it to the current view if there is one;
 * cancelling empties both places, so the two must change together.
 */
#include "Runner/Channels/PreviewEventHandlers.h"

#include "Frameworks/Media/Player.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/PreviewSlots.h"

namespace pelorin::channels {

namespace {
PreviewEventSink sinkFunction(std::unique_ptr<engine::EventSink> events) {
    // A lambda holding a unique_ptr could not be copied. Shared ownership lets copies of the
    // returned function use one engine sink, which lives until the last copy is gone.
    std::shared_ptr<engine::EventSink> sink(std::move(events));
    return [sink](const engine::EncodableMap& event) { sink->success(engine::EncodableValue(event)); };
}
}  // namespace

std::optional<engine::ChannelError> WorkflowEventHandler::onListen(const engine::EncodableValue&,
                                                                   std::unique_ptr<engine::EventSink> events) {
    PreviewSlots::currentWorkflowEventSink() = sinkFunction(std::move(events));
    if (auto* view = PreviewSlots::currentPreviewView()) view->setWorkflowEventSink(PreviewSlots::currentWorkflowEventSink());
    return std::nullopt;
}

std::optional<engine::ChannelError> WorkflowEventHandler::onCancel(const engine::EncodableValue&) {
    PreviewSlots::currentWorkflowEventSink() = nullptr;
    if (auto* view = PreviewSlots::currentPreviewView()) view->setWorkflowEventSink(nullptr);
    return std::nullopt;
}

std::optional<engine::ChannelError> PlayerEventHandler::onListen(const engine::EncodableValue&,
                                                                 std::unique_ptr<engine::EventSink> events) {
    PreviewSlots::currentPlayerEventSink() = sinkFunction(std::move(events));
    if (auto* view = PreviewSlots::currentPreviewView()) {
        // Read back from the slot because `events` has been moved from. The sink is set before the
        // tick below, so that the tick has somewhere to go.
        view->setPlayerEventSink(PreviewSlots::currentPlayerEventSink());
        if (auto* player = view->player()) view->emitPlayerTick(player->currentTime());
    }
    return std::nullopt;
}

std::optional<engine::ChannelError> PlayerEventHandler::onCancel(const engine::EncodableValue&) {
    PreviewSlots::currentPlayerEventSink() = nullptr;
    if (auto* view = PreviewSlots::currentPreviewView()) view->setPlayerEventSink(nullptr);
    return std::nullopt;
}

}  // namespace pelorin::channels
