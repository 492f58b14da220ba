#pragma once
// The process-wide preview slots shared by the view factory, the host's dispatcher and stream
// handlers, and the recording facade: the current preview view, the requests held until a
// view takes them, and the player and workflow event sinks while the UI listens.
//
// Threads and ownership: main thread only; plain variables without locks. The current view is
// held weakly: a view that was destroyed or torn down counts as absent, so requests made after
// that stay pending for the next view instead of reaching a view that cannot play.
#include "Engine/EncodableValue.h"
#include "Runner/Capture/Export/CompositionBuilder.h"
#include "Runner/Capture/Zoom/ZoomSegments.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class InlinePreviewView;

// Pushes one event map to the listening UI.
using PreviewEventSink = std::function<void(const engine::EncodableMap&)>;

struct PendingOpenRequest {
    std::string sessionId;
    std::string path;
};

struct PreviewSlots {
    // The newest view made by the factory while it can still play; nullptr otherwise.
    static InlinePreviewView* currentPreviewView();
    static void setCurrentPreviewView(InlinePreviewView* view);

    static std::optional<CompositionParams>& pendingPreviewParams();
    static std::optional<PendingOpenRequest>& pendingOpenRequest();
    static std::optional<std::vector<ZoomTimelineSegment>>& pendingPreviewZoomSegments();
    static PreviewEventSink& currentPlayerEventSink();
    static PreviewEventSink& currentWorkflowEventSink();

    // Empties the three held requests (closing the preview).
    static void clearPendingRequests();
};

}  // namespace pelorin
