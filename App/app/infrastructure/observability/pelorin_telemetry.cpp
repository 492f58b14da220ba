/*
 * Adds the last known capture diagnostics and session id, both kept as members, to the breadcrumbs
 * and errors it passes to the crash-report client. A log record becomes a breadcrumb, and a native
 * error record is then captured as well. startSession stores the id, loads diagnostics and lets
 * syncRecordingScope describe the recording in the client's global scope; stopSession takes that
 * description away again. Captured errors get their tags through a callback on the scope the
 * client hands over.
 */
#include "App/app/infrastructure/observability/pelorin_telemetry.h"

#include "App/app/infrastructure/logging/log.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/bridges/native_bridge.h"

#include <algorithm>
#include <cctype>

namespace pelorin::app {

using crashreport::Level;

namespace {

// Letter case is ignored, and any text other than these three, an empty one included, counts as
// info.
Level levelOf(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (text == "DEBUG") return Level::debug;
    if (text == "WARNING") return Level::warning;
    if (text == "ERROR") return Level::error;
    return Level::info;
}

// Must name each recording tag that syncRecordingScope sets on the global scope. stopSession
// removes just these, so a tag missing here would outlive its session.
const char* kRecordingTags[] = {"recording.phase", "recording.fps",     "recording.resolution",
                                "recording.backend", "recording.id", "recording.disk_free_mib"};

}  // namespace

Json safeCopy(const std::optional<Json>& map) {
    Json out = Json::object();
    // Absent or non-object data gives an empty object, so callers can iterate and add keys without
    // checking.
    if (!map || !map->is_object()) return out;
    for (const auto& [k, v] : map->items()) out[k] = v;
    return out;
}

PelorinTelemetry& PelorinTelemetry::shared() {
    static PelorinTelemetry telemetry(crashreport::CrashReportClient::shared());
    return telemetry;
}

void PelorinTelemetry::breadcrumb(const std::string& category, const Json& data, Level level,
                                  const std::string& message, const std::string& type) {
    Json sent = safeCopy(data);
    // Written after the caller's data, so the telemetry's values win: a "backend" key in the data
    // is always replaced, the others below only when a value is known.
    sent["backend"] = normalizedBackend(diagnostics_.backend);
    if (diagnostics_.captureFps) sent["captureFps"] = *diagnostics_.captureFps;
    if (auto free = diagnostics_.freeSpace()) sent["diskFreeBytes"] = *free;
    if (sessionId_) sent["recordingId"] = *sessionId_;
    client_.addBreadcrumb({type, category, message, level, sent, {}});
}

void PelorinTelemetry::send(const LogEvent& event) {
    Json data = Json::object();
    data["category"] = event.category;
    data["origin"] = event.origin;
    data["sessionId"] = event.sessionId;
    if (event.recordingId) data["recordingId"] = *event.recordingId;
    if (event.file) data["file"] = *event.file;
    if (event.line) data["line"] = *event.line;
    Json context = safeCopy(event.context);
    // The context goes in last, so a context key such as "file" or "line" replaces the record's
    // own field of that name.
    for (const auto& [k, v] : context.items()) data[k] = v;
    Level level = levelOf(event.level);
    breadcrumb("log." + event.origin + "." + event.category, data, level, event.message, "debug");
    std::string upper = event.level;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The breadcrumb has already been added at this point, so a native error record yields both.
    // Error records of another origin stop at the breadcrumb.
    if (event.origin == "native" && upper == "ERROR") {
        Json extra = Json::object();
        extra["log"] = data;
        extra["message"] = event.message;
        capture("_NativeLogException", "[" + event.category + "] " + event.message, nullptr, std::nullopt, "native.log",
                extra);
    }
}

Task<void> PelorinTelemetry::addBreadcrumb(std::string category, std::string message, std::optional<Json> data) {
    breadcrumb(category, safeCopy(data), Level::info, message, "user");
    co_return;
}

Json PelorinTelemetry::diagnosticsContext(const CaptureDiagnostics& d) const {
    Json j = d.toMap();
    // toMap leaves out an unknown backend and keeps the raw name; this sets the key in either
    // case, to "unknown" when there is none.
    j["backend"] = normalizedBackend(d.backend);
    return j;
}

void PelorinTelemetry::capture(const std::string& type, const std::string& text, const BridgeError* channelError,
                               std::optional<std::string> stack, const std::string& method,
                               const std::optional<Json>& extra) {
    CaptureDiagnostics d = diagnostics_;
    Json data = Json::object();
    data["method"] = method;
    if (channelError) {
        data["code"] = channelError->error.code;
        // A missing message is kept as JSON null, so the key is present for every channel error.
        data["message"] = channelError->error.message ? Json(*channelError->error.message) : Json(nullptr);
        data["details"] = encodableToJson(channelError->error.details);
    }
    Json extraCopy = safeCopy(extra);
    // Extras are merged last and can replace "method", "code", "message" or "details" in the
    // context. The tags set below are taken from the arguments and stay unaffected.
    for (const auto& [k, v] : extraCopy.items()) data[k] = v;
    std::optional<std::string> session = sessionId_;
    // The callback captures locals by reference, so it is valid only while this function is
    // running.
    client_.captureError({type, text, std::move(stack)}, [&](crashreport::Scope& scope) {
        scope.setTag("error.surface", "method_channel");
        scope.setTag("error.method", method);
        if (channelError) scope.setTag("error.native_code", channelError->error.code);
        scope.setTag("recording.backend", normalizedBackend(d.backend));
        if (d.captureFps) scope.setTag("recording.fps", std::to_string(*d.captureFps));
        if (auto mib = mibTag(d.freeSpace())) scope.setTag("recording.disk_free_mib", *mib);
        if (session && !session->empty()) scope.setTag("recording.id", *session);
        scope.setContext("capture_diagnostics", diagnosticsContext(d));
        scope.setContext("method_channel_error", data);
    });
}

Task<void> PelorinTelemetry::captureError(const BridgeError& error, std::optional<std::string> stack, std::string method,
                                          std::optional<Json> extra) {
    // Only a channel error passes itself on, which is what adds the native code, message and
    // details; the other kind is captured by its text alone.
    if (error.isChannelError()) capture("ChannelError", error.text(), &error, std::move(stack), method, extra);
    else capture("BridgeError", error.text(), nullptr, std::move(stack), method, extra);
    co_return;
}

Task<void> PelorinTelemetry::captureError(std::string errorText, std::optional<std::string> stack, std::string method,
                                          std::optional<Json> extra) {
    capture("Error", errorText, nullptr, std::move(stack), method, extra);
    co_return;
}

Task<CaptureDiagnostics> PelorinTelemetry::loadCaptureDiagnostics(NativeBridge& bridge) {
    auto r = co_await bridge.invokeMethod("getCaptureDiagnostics", {}, kDiagnosticsTimeoutMs);
    // A failed call or an empty answer returns the stored diagnostics, so one missed reply does
    // not wipe what is already known.
    if (!r) co_return diagnostics_;
    CaptureDiagnostics d = CaptureDiagnostics::fromMap(r.value());
    if (d.isEmpty()) co_return diagnostics_;
    // The record is replaced whole, not merged: a field missing from the new answer becomes absent
    // even if the previous one had it.
    diagnostics_ = d;
    co_return d;
}

Task<void> PelorinTelemetry::startSession(NativeBridge& bridge, std::string sessionId, SettingsController& settings) {
    // Set before the wait below, so breadcrumbs and errors sent while the diagnostics load already
    // carry the new id.
    sessionId_ = sessionId;
    active_ = true;
    auto d = co_await loadCaptureDiagnostics(bridge);
    co_await syncRecordingScope(WorkflowPhase::startingRecording, sessionId, settings, d);
}

Task<void> PelorinTelemetry::syncRecordingScope(WorkflowPhase phase, std::optional<std::string> sessionId,
                                                SettingsController& settings,
                                                std::optional<CaptureDiagnostics> diagnostics) {
    // An empty record does not displace the stored one, which later breadcrumbs and errors still
    // use.
    if (diagnostics && !diagnostics->isEmpty()) diagnostics_ = *diagnostics;
    active_ = isRecordingPhase(phase);
    // Passing no id keeps the current one; clearing it is left to stopSession.
    if (sessionId) sessionId_ = sessionId;
    CaptureDiagnostics d = diagnostics ? *diagnostics : diagnostics_;
    // The rate reported by the native side wins over the setting: a captureFps of 30 with 60 in
    // the settings gives the tag "30".
    int64_t fps = d.captureFps ? *d.captureFps : settings.recording().captureFrameRate();
    std::string resolution = wireText(settings.postProcessing().resolutionPreset());
    auto& scope = client_.globalScope();
    scope.setTag("recording.phase", workflowPhaseName(phase));
    scope.setTag("recording.fps", std::to_string(fps));
    scope.setTag("recording.resolution", resolution);
    scope.setTag("recording.backend", normalizedBackend(d.backend));
    // The global scope keeps its tags between calls, so a value that is no longer known has to be
    // removed or the one from an earlier sync would remain.
    if (sessionId_ && !sessionId_->empty()) scope.setTag("recording.id", *sessionId_);
    else scope.removeTag("recording.id");
    if (auto mib = mibTag(d.freeSpace())) scope.setTag("recording.disk_free_mib", *mib);
    else scope.removeTag("recording.disk_free_mib");
    Json ctx = Json::object();
    ctx["active"] = active_;
    ctx["phase"] = workflowPhaseName(phase);
    ctx["fps"] = fps;
    ctx["resolutionPreset"] = resolution;
    if (sessionId_) ctx["recordingId"] = *sessionId_;
    Json diag = diagnosticsContext(d);
    // The diagnostic keys differ from those set above, so nothing is replaced: "fps" is the rate
    // chosen here, while "captureFps" appears only when the native side gave one.
    for (const auto& [k, v] : diag.items()) ctx[k] = v;
    scope.setContext("recording_session", ctx);
    co_return;
}

Task<void> PelorinTelemetry::stopSession() {
    // diagnostics_ is left as it is, so breadcrumbs after the session still carry the last known
    // backend and free space.
    active_ = false;
    sessionId_.reset();
    auto& scope = client_.globalScope();
    for (const char* tag : kRecordingTags) scope.removeTag(tag);
    Json ctx = Json::object();
    ctx["active"] = false;
    // Replaces the session's context under the same name, so the earlier phase and id do not stay
    // beside active = false.
    scope.setContext("recording_session", ctx);
    co_return;
}

}  // namespace pelorin::app
