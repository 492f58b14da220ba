#pragma once
// What the preview benchmarks share: the composition they show and the wait for a preview.
#include "Runner/Capture/Export/CompositionParams.h"
#include "Runner/Preview/InlinePreviewView.h"

namespace pelorin::bench {

// 1080p on a dark background with padding and rounded corners.
inline CompositionParams previewComposition() {
    CompositionParams params;
    params.targetWidth = 1920;
    params.targetHeight = 1080;
    params.padding = 40;
    params.cornerRadius = 16;
    params.backgroundColor = 0xFF203040;
    return params;
}

// Sets `ready` once the view says its preview is ready.
inline void watchPreviewReady(InlinePreviewView& view, bool& ready) {
    view.setWorkflowEventSink([&ready](const engine::EncodableMap& e) {
        for (const auto& [k, v] : e)
            if (k.asString() && *k.asString() == "type" && v.asString() && *v.asString() == "previewReady") ready = true;
    });
}

}  // namespace pelorin::bench
