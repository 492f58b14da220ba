/*
 * Makes native widgets through factories looked up by view type and tracks them by id. Both
 * create() overloads end in the one taking bytes, which checks type, id and arguments before
 * running the factory and records the widget after it succeeds. The map holds QPointers, so a
 * widget destroyed elsewhere reads as null and its id can be used again.
 */
#include "Engine/PlatformView.h"

namespace pelorin::engine {

namespace {
Error viewError(int code, std::string what) { return Error{"PlatformViews", code, std::move(what)}; }
}  // namespace

PlatformViewRegistry::~PlatformViewRegistry() {
    // A QPointer turns null when its widget dies, so a view already deleted by its parent, or as a
    // child of a view deleted earlier in this loop, is skipped and not deleted twice.
    for (auto& [id, widget] : views_)
        if (widget) delete widget.data();
}

bool PlatformViewRegistry::registerViewFactory(const std::string& viewType,
                                               std::shared_ptr<PlatformViewFactory> factory) {
    // A taken type keeps its first factory; nothing is replaced.
    if (!factory || factories_.count(viewType)) return false;
    factories_.emplace(viewType, std::move(factory));
    return true;
}

Result<QWidget*> PlatformViewRegistry::create(const std::string& viewType, int64_t viewId,
                                              const BinaryMessage& encodedArgs) {
    auto it = factories_.find(viewType);
    if (it == factories_.end()) return viewError(1, "unknown platform view type '" + viewType + "'");
    if (auto existing = views_.find(viewId); existing != views_.end() && existing->second)
        return viewError(2, "platform view id " + std::to_string(viewId) + " is in use");
    EncodableValue args;
    // No bytes at all means null arguments. Decoding them would fail, since even a null value
    // takes one type byte.
    if (!encodedArgs.empty()) {
        auto decoded = StandardMessageCodec::instance().decode(encodedArgs);
        if (!decoded) return viewError(3, "creation arguments do not decode: " + decoded.error().description);
        args = std::move(decoded).value();
    }
    // Keep the factory alive while it runs, even if it is unregistered meanwhile.
    std::shared_ptr<PlatformViewFactory> factory = it->second;
    QWidget* widget = factory->create(viewId, args);
    if (!widget) return viewError(4, "the factory of '" + viewType + "' made no view");
    views_[viewId] = widget;
    // Keeps nextViewId() clear of ids chosen by callers: with nextId_ at 1, creating view 7 moves
    // it to 8, and creating view 3 afterwards leaves it at 8.
    if (viewId >= nextId_) nextId_ = viewId + 1;
    return widget;
}

Result<QWidget*> PlatformViewRegistry::create(const std::string& viewType, int64_t viewId,
                                              const EncodableValue& creationArgs) {
    auto encoded = StandardMessageCodec::instance().encode(creationArgs);
    if (!encoded) return viewError(3, "creation arguments do not encode: " + encoded.error().description);
    return create(viewType, viewId, encoded.value());
}

Status PlatformViewRegistry::dispose(int64_t viewId) {
    auto it = views_.find(viewId);
    if (it == views_.end()) return viewError(5, "no platform view with id " + std::to_string(viewId));
    // Copied before the erase, which invalidates `it`. If the widget is already gone, the id is
    // still removed and the call succeeds.
    QPointer<QWidget> widget = it->second;
    views_.erase(it);
    if (widget) {
        // deleteLater() waits for the event loop, so hiding takes the widget off the screen at
        // once.
        widget->hide();
        widget->deleteLater();
    }
    return okStatus();
}

QWidget* PlatformViewRegistry::view(int64_t viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second.data();
}

}  // namespace pelorin::engine
