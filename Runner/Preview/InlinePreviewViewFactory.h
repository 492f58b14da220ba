#pragma once
// Makes the inline preview view for the platform view type "inline_preview_view", records it
// as the current preview view, hands it the event sinks and applies the held requests in the
// order settings, open, zoom segments.
// Threads and ownership: main thread; the factory keeps nothing of the views it makes (the
// platform-view registry and the UI tree own them).
#include "Engine/BinaryMessenger.h"
#include "Engine/PlatformView.h"

#include <memory>

namespace pelorin {

class InlinePreviewView;

class InlinePreviewViewFactory : public engine::PlatformViewFactory {
public:
    static constexpr const char* kViewType = "inline_preview_view";
    static constexpr const char* kPluginName = "InlinePreviewPlugin";

    explicit InlinePreviewViewFactory(std::shared_ptr<engine::BinaryMessenger> messenger);

    QWidget* create(int64_t viewId, const engine::EncodableValue& creationArgs) override;
    InlinePreviewView* makePreviewView(int64_t viewId, const engine::EncodableValue& creationArgs);

private:
    std::shared_ptr<engine::BinaryMessenger> messenger_;
};

}  // namespace pelorin
