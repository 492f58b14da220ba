#pragma once
// What a native plugin (or the main window) registers through: the host end of the
// messenger and the platform-view registry, under the plugin's name.
//
// Threads: main thread only. Ownership: registrars are owned by the Engine and live as long
// as it does; the messenger and registry they hand out belong to the Engine too.
#include "Engine/BinaryMessenger.h"
#include "Engine/PlatformView.h"

#include <memory>
#include <string>

namespace pelorin::engine {

class PluginRegistrar {
public:
    PluginRegistrar(std::string name, BinaryMessenger* messenger, PlatformViewRegistry* views)
        : name_(std::move(name)), messenger_(messenger), views_(views) {}

    const std::string& name() const { return name_; }
    // The native side's messenger (host end).
    BinaryMessenger* messenger() const { return messenger_; }
    PlatformViewRegistry* viewRegistry() const { return views_; }
    // Shortcut for viewRegistry()->registerViewFactory.
    bool registerViewFactory(const std::string& viewType, std::shared_ptr<PlatformViewFactory> factory) const {
        return views_->registerViewFactory(viewType, std::move(factory));
    }

private:
    std::string name_;
    BinaryMessenger* messenger_;
    PlatformViewRegistry* views_;
};

}  // namespace pelorin::engine
