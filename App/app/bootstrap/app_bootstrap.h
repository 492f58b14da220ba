#pragma once
// UI start-up, in order, each step awaited: the error handlers; the crash-report client
// (CrashReportSetup), which then runs the app runner; Log with the telemetry as its remote
// sink and the shared NativeBridge, both within the launch call itself; one SettingsController,
// loaded; the root tree mounted in the engine's root widget.
// Threads and ownership: main thread; the root lives in the engine's root widget and owns the
// settings, which go with it.
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/logging/remote_log_sink.h"
#include "Engine/AppHost.h"

#include <string>

namespace pelorin::app {

class PlatformApp;

struct AppBootstrap {
    static Task<PlatformApp*> run(engine::AppHost* host);
};

struct CrashReportSetup {
    // Initialises the client (options of the build), then runs the app runner.
    static Task<PlatformApp*> run(engine::AppHost* host);
    // With an endpoint set, sends the outbox's envelopes now and after each new one.
    static void startEnvelopeUploads(const std::string& endpoint);
};

struct AppRunner {
    static Task<PlatformApp*> run(engine::AppHost* host, RemoteLogSink* remoteLogSink);
};

}  // namespace pelorin::app
