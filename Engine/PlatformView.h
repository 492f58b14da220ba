#pragma once
// Platform views: native widgets that the App UI embeds, made by factories registered by
// view type (e.g. "inline_preview_view").
//
// Creation arguments travel like channel traffic: they are encoded with the standard
// message codec and decoded again before the factory sees them, so a factory reads exactly
// the kinds a channel would deliver (e.g. small 64-bit integers arrive as int32).
//
// Threads: main thread only (widgets). Ownership: the registry shares ownership of the
// factories; it tracks each created widget by id (QPointer) but the widget's QObject
// parent, once the App puts it into its tree, also owns it. dispose() removes the id and
// destroys the widget with deleteLater() (so on the main thread, after the current event);
// widgets still registered when the registry is destroyed are deleted then.
#include "Engine/EncodableValue.h"
#include "Engine/StandardCodec.h"
#include "Frameworks/Foundation/Result.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace pelorin::engine {

class PlatformViewFactory {
public:
    virtual ~PlatformViewFactory() = default;
    // Makes the widget for `viewId`; the caller takes ownership. Returning nullptr fails the creation.
    virtual QWidget* create(int64_t viewId, const EncodableValue& creationArgs) = 0;
};

class PlatformViewRegistry {
public:
    PlatformViewRegistry() = default;
    ~PlatformViewRegistry();
    PlatformViewRegistry(const PlatformViewRegistry&) = delete;
    PlatformViewRegistry& operator=(const PlatformViewRegistry&) = delete;

    // Registers `factory` for `viewType`; false (nothing changed) when the type is taken or the factory null.
    bool registerViewFactory(const std::string& viewType, std::shared_ptr<PlatformViewFactory> factory);
    bool hasViewFactory(const std::string& viewType) const { return factories_.count(viewType) != 0; }

    // Creates a view of `viewType` under `viewId`. Errors (domain "PlatformViews"): unknown type,
    // id in use, undecodable arguments, factory returned nothing.
    Result<QWidget*> create(const std::string& viewType, int64_t viewId, const BinaryMessage& encodedArgs);
    Result<QWidget*> create(const std::string& viewType, int64_t viewId, const EncodableValue& creationArgs);

    // Removes and destroys the view (deleteLater). Error when the id is unknown.
    Status dispose(int64_t viewId);

    // The live widget of `viewId`, or nullptr.
    QWidget* view(int64_t viewId) const;
    // An id not used yet by this registry (increasing).
    int64_t nextViewId() { return nextId_++; }

private:
    std::map<std::string, std::shared_ptr<PlatformViewFactory>> factories_;
    std::map<int64_t, QPointer<QWidget>> views_;
    int64_t nextId_ = 1;
};

}  // namespace pelorin::engine
