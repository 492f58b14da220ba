#include "App/app/bootstrap/app_bootstrap.h"

#include "App/app/config/build_config.h"
#include "App/app/infrastructure/error/global_error_handlers.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/native/platform_views.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/bridges/native_strings_bridge.h"
#include "App/ui/theme/theme_host.h"
#include "Frameworks/CrashReport/CrashReportClient.h"
#include "Frameworks/CrashReport/EnvelopeUploader.h"

#include <QApplication>

#include <QLayout>
#include <QVBoxLayout>

namespace pelorin::app {

Task<PlatformApp*> AppBootstrap::run(engine::AppHost* host) {
    GlobalErrorHandlers::install();
    co_return co_await CrashReportSetup::run(host);
}

Task<PlatformApp*> CrashReportSetup::run(engine::AppHost* host) {
    crashreport::Options options;
    options.endpoint = BuildConfig::crashReportEndpoint();
    options.environment = "production";
    options.release = BuildConfig::crashReportRelease();
    options.maxBreadcrumbs = 200;
    options.tracesSampleRate = crashreport::CrashReportClient::parseSampleRate(BuildConfig::tracesSampleRateText());
    Status s = crashreport::CrashReportClient::shared().init(options);
    if (!s) std::fprintf(stderr, "Crash reports stay in memory: %s\n", s.error().description.c_str());
    else startEnvelopeUploads(options.endpoint);
    co_return co_await AppRunner::run(host, &PelorinTelemetry::shared());
}

void CrashReportSetup::startEnvelopeUploads(const std::string& endpoint) {
    if (endpoint.empty()) return;  // reports stay in the local outbox
    auto target = crashreport::parseEndpoint(endpoint);
    if (!target) {
        std::fprintf(stderr, "Crash reports stay in the outbox: %s\n", target.error().description.c_str());
        return;
    }
    auto& client = crashreport::CrashReportClient::shared();
    // Lives for the process, like the client that feeds it.
    auto* uploader = new crashreport::EnvelopeUploader(*target, client.outboxFolder(), qApp);
    client.setEnvelopeWritten([uploader] { uploader->drain(); });
    uploader->drain();  // what earlier runs left behind
}

Task<PlatformApp*> AppRunner::run(engine::AppHost* host, RemoteLogSink* remoteLogSink) {
    // Log and the bridge are ready within the launch itself, with no turn of the loop between,
    // so the native records find their receiver even when the loop ends at its first turn.
    Log::init(remoteLogSink);
    NativeBridge& bridge = NativeBridge::createShared(host->messenger());
    PlatformViews::install(host);
    // Owned by the root view once it exists, and gone with it.
    auto* settings = new SettingsController(bridge, sharedStoreOpener(), nullptr);
    co_await settings->loadPreferences();
    ui::ThemeHost::instance().install();
    QWidget* root = host->rootWidget();
    auto* layout = root->layout();
    if (!layout) {
        layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* app = new PlatformApp(bridge, *settings, root, &NativeStringsBridge::instance());
    settings->setParent(app);  // its last child: the views that borrow the settings go first
    layout->addWidget(app);
    app->show();
    co_return app;
}

}  // namespace pelorin::app
