#pragma once
// The UI's one door to the crash-report client: every log record becomes a breadcrumb, native
// error records and failed channel calls become captured errors, the recording in progress is
// described by scope tags and a context, and the native capture diagnostics (fetched with an
// 80 ms limit) are attached to all of these. Nothing here writes to Log.
// Threads and ownership: main thread; one shared instance over the shared client (tests make
// their own over a private client).
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/logging/remote_log_sink.h"
#include "App/app/infrastructure/observability/capture_diagnostics.h"
#include "App/core/bridges/bridge_result.h"
#include "App/core/recording/workflow_phase.h"
#include "Frameworks/CrashReport/CrashReportClient.h"

#include <optional>
#include <string>

namespace pelorin::app {

class NativeBridge;
class SettingsController;

class PelorinTelemetry : public RemoteLogSink {
public:
    explicit PelorinTelemetry(crashreport::CrashReportClient& client) : client_(client) {}
    static PelorinTelemetry& shared();

    void send(const LogEvent& event) override;
    Task<void> addBreadcrumb(std::string category, std::string message, std::optional<Json> data = std::nullopt);
    Task<void> addUiBreadcrumb(std::string category, std::string message, std::optional<Json> data = std::nullopt) {
        return addBreadcrumb(std::move(category), std::move(message), std::move(data));
    }
    Task<void> captureError(const BridgeError& error, std::optional<std::string> stack, std::string method,
                            std::optional<Json> extra = std::nullopt);
    Task<void> captureError(std::string errorText, std::optional<std::string> stack, std::string method,
                            std::optional<Json> extra = std::nullopt);
    Task<CaptureDiagnostics> loadCaptureDiagnostics(NativeBridge& bridge);
    Task<void> startSession(NativeBridge& bridge, std::string sessionId, SettingsController& settings);
    Task<void> syncRecordingScope(WorkflowPhase phase, std::optional<std::string> sessionId,
                                  SettingsController& settings, std::optional<CaptureDiagnostics> diagnostics = std::nullopt);
    Task<void> stopSession();

    const CaptureDiagnostics& diagnostics() const { return diagnostics_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    bool active() const { return active_; }
    crashreport::CrashReportClient& client() { return client_; }

    static constexpr int kDiagnosticsTimeoutMs = 80;

private:
    void breadcrumb(const std::string& category, const Json& data, crashreport::Level level, const std::string& message,
                    const std::string& type);
    void capture(const std::string& type, const std::string& text, const BridgeError* channelError,
                 std::optional<std::string> stack, const std::string& method, const std::optional<Json>& extra);
    Json diagnosticsContext(const CaptureDiagnostics& d) const;

    crashreport::CrashReportClient& client_;
    CaptureDiagnostics diagnostics_;
    std::optional<std::string> sessionId_;
    bool active_ = false;
};

// Safe copies of data for the client: non-JSON values become text (here every value is JSON).
Json safeCopy(const std::optional<Json>& map);

}  // namespace pelorin::app
