/*
 * Keeps one process-wide pointer to the engine host and forwards view creation and disposal to it.
 * Until install has supplied a host, both calls return an error in the "PlatformViews" domain.
 */
#include "App/app/infrastructure/native/platform_views.h"

namespace pelorin::app {

namespace {
// Returns the static pointer by reference, so install assigns the same slot that host, create and
// dispose read.
engine::AppHost*& installedHost() {
    static engine::AppHost* host = nullptr;
    return host;
}
}  // namespace

void PlatformViews::install(engine::AppHost* host) { installedHost() = host; }

engine::AppHost* PlatformViews::host() { return installedHost(); }

Result<engine::PlatformViewHandle> PlatformViews::create(const std::string& viewType,
                                                        const engine::EncodableValue& creationArgs) {
    if (!installedHost()) return Error{"PlatformViews", 1, "No platform view host for \"" + viewType + "\""};
    return installedHost()->createPlatformView(viewType, creationArgs);
}

Status PlatformViews::dispose(int64_t viewId) {
    if (!installedHost()) return Error{"PlatformViews", 1, "No platform view host"};
    return installedHost()->disposePlatformView(viewId);
}

}  // namespace pelorin::app
