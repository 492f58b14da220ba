// The UI library's entry: the engine calls PelorinAppMain once, on the main thread, after the
// native window's set-up; start-up then runs as a task on the event loop.
#include "App/app/bootstrap/app_bootstrap.h"
#include "Engine/AppHost.h"

extern "C" Q_DECL_EXPORT void PelorinAppMain(pelorin::engine::AppHost* host) {
    pelorin::app::AppBootstrap::run(host).detach();
}
