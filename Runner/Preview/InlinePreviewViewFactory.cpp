#include "Runner/Preview/InlinePreviewViewFactory.h"

#include "Runner/Logging/NativeLogger.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/PreviewSlots.h"

namespace pelorin {

namespace {
constexpr const char* kCategory = "Preview";
}

InlinePreviewViewFactory::InlinePreviewViewFactory(std::shared_ptr<engine::BinaryMessenger> messenger)
    : messenger_(std::move(messenger)) {}

QWidget* InlinePreviewViewFactory::create(int64_t viewId, const engine::EncodableValue& creationArgs) {
    return makePreviewView(viewId, creationArgs);
}

InlinePreviewView* InlinePreviewViewFactory::makePreviewView(int64_t viewId, const engine::EncodableValue& creationArgs) {
    NativeLogger::info(kCategory, "Creating inline preview host view",
                       {{"viewId", std::to_string(viewId)},
                        {"hasPendingOpenRequest", PreviewSlots::pendingOpenRequest().has_value()},
                        {"hasPendingPreviewParams", PreviewSlots::pendingPreviewParams().has_value()},
                        {"hasPendingZoomSegments", PreviewSlots::pendingPreviewZoomSegments().has_value()}});
    auto* view = new InlinePreviewView(creationArgs);
    PreviewSlots::setCurrentPreviewView(view);
    view->setPlayerEventSink(PreviewSlots::currentPlayerEventSink());
    view->setWorkflowEventSink(PreviewSlots::currentWorkflowEventSink());

    if (auto& params = PreviewSlots::pendingPreviewParams()) {
        NativeLogger::info(kCategory, "Applying pending preview params to new host view");
        const CompositionParams held = *params;
        params.reset();
        view->updateComposition(held, "externalUpdate", false, {});
    }
    if (auto& request = PreviewSlots::pendingOpenRequest()) {
        const PendingOpenRequest held = *request;
        request.reset();
        NativeLogger::info(kCategory, "Consuming pending previewOpen request in new host view",
                           {{"sessionId", held.sessionId}, {"path", held.path}});
        view->open(held.path, held.sessionId);
    }
    if (auto& segments = PreviewSlots::pendingPreviewZoomSegments()) {
        const auto held = *segments;
        segments.reset();
        NativeLogger::info(kCategory, "Applying pending zoom segments to new host view",
                           {{"count", std::to_string(held.size())}});
        view->updateZoomSegmentsOnly(held);
    }
    return view;
}

}  // namespace pelorin
