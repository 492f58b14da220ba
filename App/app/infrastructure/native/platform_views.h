#pragma once
// The App's access to the native views the engine's host makes by view type (for example
// "inline_preview_view"). The bootstrap installs the host once; views are created with the
// creation arguments passed through the standard codec and disposed by id.
// Threads and ownership: main thread only. The host is borrowed and outlives the App's use of
// it; a created view belongs to the host's registry until the caller parents it, and dispose
// destroys it either way.
#include "Engine/AppHost.h"
#include "Engine/EncodableValue.h"
#include "Frameworks/Foundation/Result.h"

#include <string>

namespace pelorin::app {

class PlatformViews {
public:
    // The host to create views with; null removes it (tests).
    static void install(engine::AppHost* host);
    static engine::AppHost* host();

    // Error (domain "PlatformViews") when no host is installed or the host refuses the view.
    static Result<engine::PlatformViewHandle> create(const std::string& viewType,
                                                     const engine::EncodableValue& creationArgs);
    static Status dispose(int64_t viewId);
};

}  // namespace pelorin::app
