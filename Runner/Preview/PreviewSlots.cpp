#include "Runner/Preview/PreviewSlots.h"

#include "Runner/Preview/InlinePreviewView.h"

#include <QPointer>

namespace pelorin {

namespace {
QPointer<InlinePreviewView>& currentView() {
    static QPointer<InlinePreviewView> view;
    return view;
}
}  // namespace

InlinePreviewView* PreviewSlots::currentPreviewView() {
    InlinePreviewView* view = currentView().data();
    return view && !view->isTornDown() ? view : nullptr;
}

void PreviewSlots::setCurrentPreviewView(InlinePreviewView* view) { currentView() = view; }

std::optional<CompositionParams>& PreviewSlots::pendingPreviewParams() {
    static std::optional<CompositionParams> slot;
    return slot;
}

std::optional<PendingOpenRequest>& PreviewSlots::pendingOpenRequest() {
    static std::optional<PendingOpenRequest> slot;
    return slot;
}

std::optional<std::vector<ZoomTimelineSegment>>& PreviewSlots::pendingPreviewZoomSegments() {
    static std::optional<std::vector<ZoomTimelineSegment>> slot;
    return slot;
}

PreviewEventSink& PreviewSlots::currentPlayerEventSink() {
    static PreviewEventSink sink;
    return sink;
}

PreviewEventSink& PreviewSlots::currentWorkflowEventSink() {
    static PreviewEventSink sink;
    return sink;
}

void PreviewSlots::clearPendingRequests() {
    pendingPreviewParams().reset();
    pendingOpenRequest().reset();
    pendingPreviewZoomSegments().reset();
}

}  // namespace pelorin
