/*
 * Drives one recording session from idle through start, recording, stop and preview back to idle.
 * Public calls move the phase as far as the request, and native workflow events mostly carry it
 * on: a successful reply to a start, stop, open or close call changes nothing by itself. state_ is
 * replaced only through setState(), which notifies listeners when the value differs. Values
 * outside state_, such as startRequested_, startedAt_ and elapsed_, need their own
 * notifyListeners(). beginRecordingStartIntent() may come first, ahead of a countdown;
 * startRecording() makes the session itself when called from idle.
 */
#include "App/app/home/recording/recording_controller.h"

#include "App/app/home/channel_args.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"

#include <QRandomGenerator>

#include <cstdio>

namespace pelorin::app {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using namespace std::chrono;

constexpr const char* kCategory = "Recording";

// An event value as text: texts as they are, whole numbers in decimal, anything else absent.
std::optional<std::string> textOf(const ChannelEvent& event, const std::string& key) {
    const EncodableValue* v = event.find(key);
    if (!v) return std::nullopt;
    if (auto s = v->asString()) return *s;
    if (auto i = v->asInt()) return std::to_string(*i);
    return std::nullopt;
}

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

std::string errorText(const BridgeError& e) { return e.text(); }

}  // namespace

RecordingController::RecordingController(NativeBridge& bridge, SettingsController& settings, UiClock& clock,
                                         PelorinTelemetry& telemetry, QObject* parent)
    : ChangeNotifier(parent), bridge_(bridge), settings_(settings), clock_(clock), telemetry_(telemetry) {
    settingsConnection_ = connect(&settings_, &ChangeNotifier::changed, this, [this] { onSettingsChanged(); });
    eventsConnection_ = connect(&bridge_, &NativeBridge::workflowEvent, this,
                                [this](const ChannelEvent& e) { handleWorkflowEvent(e); });
}

RecordingController::RecordingController(NativeBridge& bridge, SettingsController& settings)
    : RecordingController(bridge, settings, UiClock::system(), PelorinTelemetry::shared()) {}

// Coroutines hold their own copy of alive_, so the shared flag outlives the controller and a
// coroutine resumed later can read false without touching a member.
RecordingController::~RecordingController() {
    *alive_ = false;
}

// --- derived views -----------------------------------------------------------------------

bool RecordingController::isBusyTransitioning() const {
    switch (phase()) {
    case WorkflowPhase::startingRecording:
    case WorkflowPhase::stoppingRecording:
    case WorkflowPhase::finalizingRecording:
    case WorkflowPhase::openingPreview:
    case WorkflowPhase::previewLoading:
    case WorkflowPhase::closingPreview: return true;
    default: return false;
    }
}

bool RecordingController::showPreviewShell() const {
    switch (phase()) {
    case WorkflowPhase::openingPreview:
    case WorkflowPhase::previewLoading:
    case WorkflowPhase::previewReady:
    case WorkflowPhase::closingPreview:
    case WorkflowPhase::exporting: return true;
    default: return false;
    }
}

bool RecordingController::showPreviewSurface() const {
    return phase() == WorkflowPhase::previewReady || phase() == WorkflowPhase::exporting;
}

bool RecordingController::showPreviewLoadingOverlay() const {
    return phase() == WorkflowPhase::openingPreview || phase() == WorkflowPhase::previewLoading;
}

bool RecordingController::recordingOptionsLocked() const {
    switch (phase()) {
    case WorkflowPhase::idle:
    case WorkflowPhase::previewReady: return false;
    case WorkflowPhase::startingRecording: return startRequested_;
    default: return true;
    }
}

QString RecordingController::formatDuration(milliseconds d) {
    const long long total = duration_cast<seconds>(d).count();
    // Minutes and seconds are what remains after the larger parts are taken out: 3,725,000 ms is
    // 3725 s, giving h = 1, m = 62 - 60 = 2 and s = 3725 - 3720 = 5, so 01:02:05. A part of a
    // second is dropped.
    const long long h = total / 3600, m = total / 60 - 60 * h, s = total - 60 * (total / 60);
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

QString RecordingController::formattedElapsed() const { return formatDuration(elapsed_); }

std::optional<QString> RecordingController::countdownText() const {
    const auto& rs = settings_.recording();
    if (!rs.autoStopEnabled() || phase() != WorkflowPhase::recording || !startedAt_) return std::nullopt;
    // Whole seconds on both sides, so the two texts always add up to the auto-stop time.
    const auto left = duration_cast<milliseconds>(rs.autoStopAfter()) - duration_cast<seconds>(elapsed_);
    if (left.count() < 0) return QStringLiteral("00:00:00");
    return formatDuration(left);
}

std::string RecordingController::makeSessionId(qint64 epochMicros, int counter, std::uint32_t random) {
    // Eight hex digits and the terminator fill the buffer exactly, since %08x of a 32-bit value
    // has no more than eight. Arguments 5000, 2 and 255 give rec_5000_2_000000ff.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random));
    return "rec_" + std::to_string(epochMicros) + "_" + std::to_string(counter) + "_" + hex;
}

// --- state changes -----------------------------------------------------------------------

void RecordingController::setState(RecordingWorkflowState next) {
    // An equal state is dropped without a notification, so callers that also changed a member
    // outside state_ cannot count on this to tell listeners.
    if (next == state_) return;
    state_ = std::move(next);
    notifyListeners();
}

void RecordingController::clearRequestFlags() {
    startRequested_ = false;
    previewOpenSessionId_.reset();
    previewOpenRequested_ = false;
}

// Ends a session from whatever phase it is in, stopping both timers and releasing the request
// flags. An argument left out keeps the error already in state_, which is how an error set before
// a preview close is still there once the close finishes.
void RecordingController::transitionToIdle(std::optional<std::string> errorCode,
                                           std::optional<std::string> errorMessage) {
    stopElapsedTicker();
    disarmAutoStop();
    clearRequestFlags();
    Log::setRecordingId(std::nullopt);
    setState(RecordingWorkflowState::idle(errorCode ? errorCode : state_.errorCode,
                                          errorMessage ? errorMessage : state_.errorMessage));
}

void RecordingController::clearError() {
    if (!state_.hasError()) return;
    setState(state_.copy({.clearErrorCode = true, .clearErrorMessage = true}));
}

// --- start -------------------------------------------------------------------------------

void RecordingController::beginRecordingStartIntent() {
    if (phase() != WorkflowPhase::idle) return;
    // The clock gives milliseconds, so the last three digits of the microsecond part are zero. The
    // counter keeps ids apart when this controller makes two in the same millisecond.
    const qint64 micros = clock_.now().toMSecsSinceEpoch() * 1000;
    const std::string id = makeSessionId(micros, ++sessionCounter_, QRandomGenerator::system()->generate());
    clearRequestFlags();
    setState(RecordingWorkflowState::newSession(id));
}

void RecordingController::cancelPendingStartIntent() {
    if (phase() == WorkflowPhase::startingRecording && !startRequested_) transitionToIdle();
}

Task<void> RecordingController::startRecording(RecordingStartOverrides overrides) {
    auto alive = alive_;
    if (phase() == WorkflowPhase::idle) beginRecordingStartIntent();
    if (phase() != WorkflowPhase::startingRecording || !state_.sessionId || startRequested_) co_return;
    const std::string sessionId = *state_.sessionId;
    // Set before the first co_await, so a second call arriving during the telemetry wait is turned
    // away by the check above.
    startRequested_ = true;
    Log::setRecordingId(sessionId);
    // startRequested_ is not part of state_, so setting it notifies nobody. Either clearError()
    // does so through setState(), or the else branch does it directly.
    if (state_.hasError()) clearError();
    else notifyListeners();  // the options lock now

    co_await telemetry_.startSession(bridge_, sessionId, settings_);
    if (!*alive || state_.sessionId != sessionId) co_return;

    const auto& rs = settings_.recording();
    const int frameRate = rs.captureFrameRate();
    const bool systemAudio = rs.systemAudioEnabled();
    EncodableMap args{{"sessionId", sessionId},
                      {"frameRate", frameRate},
                      {"systemAudioEnabled", systemAudio},
                      {"disableMicrophone", overrides.disableMicrophone},
                      {"disableCameraOverlay", overrides.disableCameraOverlay},
                      {"disableCursorHighlight", overrides.disableCursorHighlight}};
    EncodableValue startArgs(std::move(args));
    auto reply = co_await bridge_.invokeMethod("startRecording", std::move(startArgs), callTimeoutMs_);
    // Success changes no phase here; the recordingStarted event is what moves startingRecording on
    // to recording.
    if (!*alive || reply) co_return;

    const BridgeError error = reply.error();
    if (error.isChannelError()) Log::e(kCategory, "Failed to start recording: " + errorText(error));
    Json data = {{"sessionId", sessionId},
                 {"frameRate", frameRate},
                 {"systemAudioEnabled", systemAudio},
                 {"disableMicrophone", overrides.disableMicrophone},
                 {"disableCameraOverlay", overrides.disableCameraOverlay},
                 {"disableCursorHighlight", overrides.disableCursorHighlight}};
    co_await telemetry_.captureError(error, std::nullopt, "startRecording", data);
    if (!*alive) co_return;
    co_await telemetry_.stopSession();
    if (!*alive) co_return;
    // A later session made meanwhile (after a "recordingFailed") is not this failure's.
    if (state_.sessionId && state_.sessionId != sessionId) co_return;
    // The movie recorded before the failure was kept and is being shown.
    if (showPreviewShell()) co_return;
    startRequested_ = false;
    if (error.isChannelError())
        transitionToIdle(error.code(), error.error.message.value_or(std::string()));
    else
        transitionToIdle("RECORDING_ERROR", error.error.message.value_or(error.code()));
}

// --- stop --------------------------------------------------------------------------------

Task<void> RecordingController::stopRecording(bool triggeredByAutoStop) {
    auto alive = alive_;
    if (!(phase() == WorkflowPhase::recording || triggeredByAutoStop) || !state_.sessionId) co_return;
    // Copies for putting the recording back if the stop fails. startedAt_ in particular is cleared
    // by stopElapsedTicker() below, before the reply is known.
    const RecordingWorkflowState previous = state_;
    const std::string sessionId = *state_.sessionId;
    const std::optional<qint64> startedAt = startedAt_;
    // Leaving the recording phase makes the ticker and auto-stop callbacks do nothing and turns
    // away a second manual stop, though both timers are still running during the next await.
    setState(state_.copy({.phase = WorkflowPhase::stoppingRecording}));

    co_await telemetry_.syncRecordingScope(WorkflowPhase::stoppingRecording, sessionId, settings_);
    // The recording can fail or be finalized during the await; the phase check then keeps a stop
    // from being sent for it.
    if (!*alive || state_.sessionId != sessionId || phase() != WorkflowPhase::stoppingRecording) co_return;

    // The call is made now but awaited further down, so the timers are cleared and
    // finalizingRecording is shown before the wait for its reply.
    auto call = bridge_.invokeMethod("stopRecording", EncodableValue(channelArgs("sessionId", sessionId)),
                                     callTimeoutMs_);
    stopElapsedTicker();
    disarmAutoStop();
    Json context = {{"phase", workflowPhaseName(phase())}, {"sessionId", sessionId}};
    Log::d(kCategory, "stopRecording", context);
    if (phase() == WorkflowPhase::stoppingRecording)
        setState(state_.copy({.phase = WorkflowPhase::finalizingRecording}));

    auto reply = co_await call;
    // A successful reply leaves the phase at finalizingRecording, or wherever an event has put it;
    // the finalized event opens the preview.
    if (!*alive || reply) co_return;
    const BridgeError error = reply.error();
    Log::e(kCategory, "Failed to stop recording: " + errorText(error));
    Json data = {{"sessionId", sessionId},
                 {"triggeredByAutoStop", triggeredByAutoStop},
                 {"previousPhase", workflowPhaseName(previous.phase)}};
    co_await telemetry_.captureError(error, std::nullopt, "stopRecording", data);
    if (!*alive) co_return;
    // Only a stop still waiting for its recording is put back.
    const bool stillStopping = state_.sessionId == sessionId && (phase() == WorkflowPhase::stoppingRecording ||
                                                                 phase() == WorkflowPhase::finalizingRecording);
    if (!stillStopping) co_return;
    if (error.isChannelError())
        restoreAfterStopFailure(previous, startedAt, error.code(), error.error.message);
    else
        restoreAfterStopFailure(previous, startedAt, "RECORDING_ERROR", error.error.message.value_or(error.code()));
}

void RecordingController::restoreAfterStopFailure(const RecordingWorkflowState& previous,
                                                  std::optional<qint64> startedAt, std::string code,
                                                  std::optional<std::string> message) {
    RecordingWorkflowState restored = previous;
    restored.errorCode = std::move(code);
    restored.errorMessage = std::move(message);
    setState(std::move(restored));
    if (phase() != WorkflowPhase::recording) return;
    // The recording goes on: its elapsed time and auto-stop still count from its start.
    startedAt_ = startedAt ? startedAt : clock_.steadyMs();
    // Measured afresh from the kept start: begun at 5,000 ms and restored at 47,000 ms, it shows
    // 42 s rather than restarting at zero.
    elapsed_ = sinceStart();
    startElapsedTicker();
    armAutoStop(false);
    telemetry_.syncRecordingScope(WorkflowPhase::recording, state_.sessionId, settings_).detach();
    // The setState() above notified while elapsed_ was still zero, so listeners are told again now
    // that it is restored.
    notifyListeners();
}

// --- timers ------------------------------------------------------------------------------

void RecordingController::startElapsedTicker() {
    // Elapsed time is read from the clock on each tick and not counted in ticks, so a late or
    // skipped tick causes no drift. Assigning also replaces an earlier ticker.
    elapsedTimer_ = clock_.periodic(1000, [this] {
        if (phase() != WorkflowPhase::recording || !startedAt_) return;
        elapsed_ = sinceStart();
        notifyListeners();
    });
}

milliseconds RecordingController::sinceStart() const {
    return startedAt_ ? milliseconds(clock_.steadyMs() - *startedAt_) : milliseconds(0);
}

void RecordingController::stopElapsedTicker() {
    // Clearing startedAt_ also makes countdownText() return nothing and armAutoStop() decline to
    // arm, so a caller that needs the start time must copy it first.
    elapsedTimer_.reset();
    elapsed_ = milliseconds(0);
    startedAt_.reset();
}

void RecordingController::armAutoStop(bool stopWhenDue) {
    // Only one auto-stop timer may be pending, and when the setting was turned off the old one
    // must go too, so this comes before the early returns.
    disarmAutoStop();
    const auto& rs = settings_.recording();
    if (!rs.autoStopEnabled() || !startedAt_) return;
    // With a 60 s limit and 42 s recorded, the timer gets 18,000 ms. If the limit drops to 30 s at
    // 45 s recorded, left is -15,000: stopWhenDue turns that into a zero-delay shot, and without
    // it nothing is armed.
    const qint64 left = duration_cast<milliseconds>(rs.autoStopAfter()).count() - sinceStart().count();
    // After a failed stop a due auto-stop is not retried in a loop; the user stops by hand.
    if (left <= 0 && !stopWhenDue) return;
    autoStopTimer_ = clock_.singleShot(int(std::max<qint64>(left, 0)), [this] {
        if (phase() == WorkflowPhase::recording) stopRecording(true).detach();
    });
}

void RecordingController::onSettingsChanged() {
    // countdownText() depends on the settings, so listeners refresh even when the timer is not
    // re-armed.
    notifyListeners();
    // Passing true means that a settings change after a failed stop can set off a due auto-stop
    // again.
    if (phase() == WorkflowPhase::recording) armAutoStop(true);
}

// --- workflow events ---------------------------------------------------------------------

bool RecordingController::isStaleSession(const std::optional<std::string>& eventSessionId) const {
    // An event without a session id is treated as stale, as is any event while no session is held.
    // Handlers reached after this check can therefore read state_.sessionId without testing it.
    if (!eventSessionId || !state_.sessionId) return true;
    if (*eventSessionId != *state_.sessionId) {
        Log::d(kCategory, "Ignoring stale workflow event for session " + *eventSessionId + " while active session is " +
                              *state_.sessionId);
        return true;
    }
    return false;
}

void RecordingController::handleWorkflowEvent(const ChannelEvent& event) {
    const auto type = nonEmpty(textOf(event, "type"));
    if (!type) return;
    if (*type == "previewPreparing" || *type == "previewReady") {
        Json context{{"phase", workflowPhaseName(phase())}};
        for (const char* key : {"sessionId", "token", "path"})
            if (auto v = textOf(event, key)) context[key] = *v;
        Log::d(kCategory, "Received " + *type + " workflow event", context);
    }
    const bool known = *type == "recordingStarted" || *type == "recordingFinalized" || *type == "recordingFinished" ||
                       *type == "recordingFailed" || *type == "previewPreparing" || *type == "previewReady" ||
                       *type == "previewFailed" || *type == "previewClosed";
    if (!known) {
        Log::d(kCategory, "Ignoring unknown workflow event: " + *type);
        return;
    }
    if (isStaleSession(textOf(event, "sessionId"))) return;

    if (*type == "recordingStarted") onRecordingStarted();
    else if (*type == "recordingFinalized" || *type == "recordingFinished") onRecordingFinalized(event);
    else if (*type == "recordingFailed")
        onRecordingFailed(textOf(event, "code"), textOf(event, "stage"), textOf(event, "error"),
                          nonEmpty(textOf(event, "path")));
    else if (*type == "previewPreparing") onPreviewEvent(event, WorkflowPhase::previewLoading);
    else if (*type == "previewReady") onPreviewEvent(event, WorkflowPhase::previewReady);
    else if (*type == "previewFailed") onPreviewFailed(event);
    else onPreviewClosed(event);
}

void RecordingController::onRecordingStarted() {
    // A repeated event is ignored; otherwise it would move startedAt_ and give the recording a new
    // elapsed time and a new auto-stop.
    if (phase() != WorkflowPhase::startingRecording) return;
    // Set before setState(), whose listeners may read countdownText(), and before armAutoStop(),
    // which does nothing without a start time.
    startedAt_ = clock_.steadyMs();
    elapsed_ = milliseconds(0);
    startElapsedTicker();
    setState(state_.copy({.phase = WorkflowPhase::recording, .clearErrorCode = true, .clearErrorMessage = true}));
    armAutoStop(true);
    telemetry_.syncRecordingScope(WorkflowPhase::recording, state_.sessionId, settings_).detach();
}

void RecordingController::onRecordingFinalized(const ChannelEvent& event) {
    // recordingFinalized and recordingFinished both lead here. Once the preview is loading or
    // further on, the second of them must not send it back to openingPreview and cause another
    // previewOpen.
    switch (phase()) {
    case WorkflowPhase::closingPreview:
    case WorkflowPhase::previewLoading:
    case WorkflowPhase::previewReady:
    case WorkflowPhase::exporting: return;
    default: break;
    }
    const auto path = nonEmpty(textOf(event, "path"));
    if (!path) {
        onRecordingFailed("RECORDING_FINALIZE_ERROR", "finalize", "Missing finalized recording path");
        return;
    }
    Log::i(kCategory, "Recording finalized for session " + *state_.sessionId + ", opening preview shell for " + *path);
    openRecordingInPreview(*path, std::nullopt);
}

// Clears the preview request flags so that handlePreviewHostMounted() can send previewOpen once
// the host appears; that method, not this one, asks the native side to open.
void RecordingController::openRecordingInPreview(const std::string& path, std::optional<std::string> keptAfterError) {
    stopElapsedTicker();
    disarmAutoStop();
    Log::setRecordingId(std::nullopt);
    clearRequestFlags();
    setState(state_.copy({.phase = WorkflowPhase::openingPreview,
                          .finalizedRecordingPath = path,
                          .previewPath = path,
                          .keptAfterError = std::move(keptAfterError),
                          .clearPreviewToken = true,
                          .clearErrorCode = true,
                          .clearErrorMessage = true}));
    telemetry_.stopSession().detach();
}

void RecordingController::dismissKeptAfterError() {
    if (!state_.keptAfterError) return;
    RecordingWorkflowState next = state_;
    next.keptAfterError.reset();
    setState(std::move(next));
}

void RecordingController::onRecordingFailed(const std::optional<std::string>& code,
                                            const std::optional<std::string>& stage,
                                            const std::optional<std::string>& error,
                                            const std::optional<std::string>& keptPath) {
    // A kept path is used only while no preview is shown; otherwise the failure takes the session
    // to idle.
    if (keptPath && !showPreviewShell()) {
        // The recording failed after recording: the movie up to the failure was kept.
        Log::w(kCategory, "Recording failed (" + error.value_or(code.value_or("")) + "); opening what was kept: " + *keptPath);
        openRecordingInPreview(*keptPath, error ? error : code ? code : std::optional<std::string>("RECORDING_ERROR"));
        return;
    }
    stopElapsedTicker();
    disarmAutoStop();
    Log::setRecordingId(std::nullopt);
    startRequested_ = false;
    telemetry_.stopSession().detach();
    const std::string errorCode = code ? *code : stage ? *stage : "RECORDING_ERROR";
    transitionToIdle(errorCode, error);
}

void RecordingController::onPreviewEvent(const ChannelEvent& event, WorkflowPhase into) {
    // A late previewPreparing or a repeated previewReady must not disturb a preview that is ready,
    // exporting or closing.
    if (phase() != WorkflowPhase::openingPreview && phase() != WorkflowPhase::previewLoading) return;
    auto path = textOf(event, "path");
    if (!path) path = state_.previewPath ? state_.previewPath : state_.finalizedRecordingPath;
    setState(state_.copy({.phase = into,
                          .previewPath = path,
                          .previewToken = textOf(event, "token"),
                          .clearErrorCode = true,
                          .clearErrorMessage = true}));
}

void RecordingController::onPreviewFailed(const ChannelEvent& event) {
    const auto reason = textOf(event, "reason");
    const auto error = textOf(event, "error");
    // Stored before the close starts, because the close ends in transitionToIdle() without
    // arguments, which carries over the error held in state_.
    setState(state_.copy({.errorCode = reason ? *reason : std::string("PREVIEW_ERROR"),
                          .errorMessage = error ? error : reason}));
    beginPreviewClose(true).detach();
}

void RecordingController::onPreviewClosed(const ChannelEvent& event) {
    // Idle is reached only from a close that this controller has begun; in other phases the event
    // is just logged, so an unexpected one cannot take down a preview or a recording.
    if (phase() == WorkflowPhase::closingPreview) {
        transitionToIdle();
        return;
    }
    Log::d(kCategory, "Ignoring non-authoritative previewClosed",
           Json{{"phase", workflowPhaseName(phase())},
                {"sessionId", state_.sessionId.value_or("")},
                {"reason", textOf(event, "reason").value_or("unknown")}});
}

// --- preview -----------------------------------------------------------------------------

Task<void> RecordingController::handlePreviewHostMounted() {
    auto alive = alive_;
    const auto path = state_.previewPath ? state_.previewPath : state_.finalizedRecordingPath;
    Log::d(kCategory, "Preview host mounted",
           Json{{"phase", workflowPhaseName(phase())},
                {"sessionId", state_.sessionId.value_or("")},
                {"path", path.value_or("")}});
    if (phase() != WorkflowPhase::openingPreview || !state_.sessionId || !path) co_return;
    if (previewOpenSessionId_ == state_.sessionId && previewOpenRequested_) co_return;
    const std::string sessionId = *state_.sessionId;
    // Both flags and the loading phase are set before the await, so a host mounted again meanwhile
    // does not open the preview twice.
    previewOpenSessionId_ = sessionId;
    previewOpenRequested_ = true;
    setState(state_.copy({.phase = WorkflowPhase::previewLoading, .previewPath = path, .clearPreviewToken = true}));

    Log::i(kCategory, "Invoking native previewOpen for session " + sessionId);
    EncodableValue openArgs(channelArgs("sessionId", sessionId, "path", *path));
    auto reply = co_await bridge_.invokeMethod("previewOpen", std::move(openArgs), callTimeoutMs_);
    if (!*alive || reply || state_.sessionId != sessionId) co_return;
    const std::string text = errorText(reply.error());
    Log::e(kCategory, "Failed to open preview: " + text, text);
    setState(state_.copy({.errorCode = std::string("PREVIEW_OPEN_ERROR"), .errorMessage = text}));
    // No previewClose is sent for a preview that failed to open, so no previewClosed is waited for
    // and this coroutine goes to idle itself.
    co_await beginPreviewClose(false);
    if (!*alive || state_.sessionId != sessionId) co_return;
    transitionToIdle("PREVIEW_OPEN_ERROR", text);
}

Task<void> RecordingController::closePreview() {
    if (!showPreviewShell() || phase() == WorkflowPhase::exporting) return Task<void>::ready();
    return beginPreviewClose(true);
}

Task<void> RecordingController::beginPreviewClose(bool withNativeCall) {
    auto alive = alive_;
    if (!state_.sessionId) {
        transitionToIdle();
        co_return;
    }
    const std::string sessionId = *state_.sessionId;
    previewOpenSessionId_.reset();
    previewOpenRequested_ = false;
    if (phase() != WorkflowPhase::closingPreview) setState(state_.copy({.phase = WorkflowPhase::closingPreview}));
    if (!withNativeCall) co_return;
    EncodableValue closeArgs(channelArgs("sessionId", sessionId));
    auto reply = co_await bridge_.invokeMethod("previewClose", std::move(closeArgs), callTimeoutMs_);
    // After a successful call it is the previewClosed event that takes closingPreview to idle.
    if (!*alive || reply) co_return;
    Log::e(kCategory, "Failed to close preview: " + errorText(reply.error()));
    // With the call failed, previewClosed cannot be relied on, so idle is entered here, unless the
    // event came first or a new session has begun.
    if (state_.sessionId == sessionId && phase() == WorkflowPhase::closingPreview) transitionToIdle();
}

void RecordingController::enterExporting() {
    if (phase() == WorkflowPhase::previewReady) setState(state_.copy({.phase = WorkflowPhase::exporting}));
}

void RecordingController::finishExporting() {
    // If the preview was closed or failed during the export, the phase is no longer exporting and
    // must not go back to previewReady.
    if (phase() == WorkflowPhase::exporting) setState(state_.copy({.phase = WorkflowPhase::previewReady}));
}

void RecordingController::dispose() {
    // The signals are cut before the timers go, so no event or settings change can arm a timer
    // again during teardown.
    disconnect(eventsConnection_);
    disconnect(settingsConnection_);
    elapsedTimer_.reset();
    autoStopTimer_.reset();
    ChangeNotifier::dispose();
}

}  // namespace pelorin::app
