/*
 * Mirrors the native preview player for the session the workflow has open. syncWithWorkflow sets
 * the session id and path, commands carry that id to the bridge, and events coming back are
 * checked against it before they change position, duration, flags or error. The zoom editor needs
 * a known duration, so either a tick or a workflow change may be what creates it. Coroutines and
 * callbacks can outlive the controller or the editor, hence the QPointer checks after each wait
 * that is followed by member access.
 */
#include "App/core/preview/player_controller.h"

#include "App/app/infrastructure/logging/log.h"

#include <cmath>

namespace pelorin::app {

namespace {

constexpr const char* kCategory = "Player";

// Reads an integer as it is and cuts a finite real towards zero, so 1234.9 gives 1234. A missing
// key, another kind, NaN or an infinity gives 0.
int64_t wholeMs(const ChannelEvent& event, const std::string& key) {
    auto v = event.find(key);
    if (!v) return 0;
    if (auto i = v->asInt()) return *i;
    if (auto d = v->asNumber(); d && std::isfinite(*d)) return int64_t(std::trunc(*d));
    return 0;
}

std::optional<std::string> textOf(const ChannelEvent& event, const std::string& key) {
    auto v = event.find(key);
    // Null counts as absent, so an event with a null sessionId is treated as one without a
    // session.
    if (!v || v->isNull()) return std::nullopt;
    return encodableText(*v);
}

}  // namespace

PlayerController::PlayerController(NativeBridge& bridge, QObject* parent) : ChangeNotifier(parent), bridge_(bridge) {
    playerSubscription_ = connect(&bridge_, &NativeBridge::playerEvent, this,
                                  [this](const ChannelEvent& e) { handlePlayerEvent(e); });
}

// Goes through detachZoomEditor and not the unique_ptr's own deletion, because a load in flight
// may still resume in the editor.
PlayerController::~PlayerController() { detachZoomEditor(); }

void PlayerController::bindWorkflow(ChangeNotifier* workflow, WorkflowReader read) {
    // workflow_ is a QPointer and turns null when the workflow is destroyed, so binding again
    // after that does go through.
    if (workflow_ && workflow_ == workflow) return;
    disconnect(workflowListener_);
    workflow_ = workflow;
    readWorkflow_ = std::move(read);
    workflowListener_ = connect(workflow, &ChangeNotifier::changed, this, [this] { syncWithWorkflow(); });
    // The workflow may already have a preview open, and no change signal would announce it.
    syncWithWorkflow();
}

// Dereferences sessionId_, so callers must first check that a session is set.
engine::EncodableValue PlayerController::sessionArgs(std::optional<int64_t> ms) const {
    engine::EncodableMap m;
    m.emplace_back("sessionId", *sessionId_);
    if (ms) m.emplace_back("ms", engine::EncodableValue(*ms));
    return engine::EncodableValue(std::move(m));
}

// ---- commands

namespace {
// A command the native player refused leaves a trace; the caller still gets the error.
BridgeError logged(const char* method, BridgeError error) {
    Log::w(kCategory, std::string(method) + " failed: " + error.text());
    return error;
}
}  // namespace

Task<BridgeStatus> PlayerController::play() {
    if (!sessionId_) co_return bridgeOk();
    // The controller may be destroyed during the await; self tells whether members may still be
    // touched. logged() uses no member, so the error path can run before that check.
    QPointer<PlayerController> self(this);
    auto r = co_await bridge_.invokeMethod("previewPlay", sessionArgs());
    if (!r) co_return logged("previewPlay", r.error());
    if (!self) co_return bridgeOk();
    // Set only once the player accepts; a refused command leaves the flag and the listeners alone.
    isPlaying_ = true;
    notifyListeners();
    co_return bridgeOk();
}

Task<BridgeStatus> PlayerController::pause() {
    if (!sessionId_) co_return bridgeOk();
    QPointer<PlayerController> self(this);
    auto r = co_await bridge_.invokeMethod("previewPause", sessionArgs());
    if (!r) co_return logged("previewPause", r.error());
    if (!self) co_return bridgeOk();
    isPlaying_ = false;
    notifyListeners();
    co_return bridgeOk();
}

Task<BridgeStatus> PlayerController::seekTo(int64_t ms) {
    if (!sessionId_) co_return bridgeOk();
    // The position moves before the player answers, so the interface follows the seek at once.
    // Nothing after the await touches a member, so no QPointer is needed here.
    positionMs_ = ms;
    Log::d(kCategory, "seekTo: " + std::to_string(ms) + " ms");
    notifyListeners();
    auto r = co_await bridge_.invokeMethod("previewSeekTo", sessionArgs(ms));
    if (!r) co_return logged("previewSeekTo", r.error());
    co_return bridgeOk();
}

Task<BridgeStatus> PlayerController::previewPeekTo(int64_t ms) {
    if (!sessionId_ || isPlaying_) co_return bridgeOk();
    // Raised before the command goes out, so ticks caused by the peek are already ignored and
    // positionMs_ keeps the place to return to.
    isPeeking_ = true;
    auto r = co_await bridge_.invokeMethod("previewPeekTo", sessionArgs(ms));
    if (!r) co_return logged("previewPeekTo", r.error());
    co_return bridgeOk();
}

Task<BridgeStatus> PlayerController::previewPeekEnd() {
    if (!isPeeking_) co_return bridgeOk();
    // Lowered before the seek, so that ticks count again. With the position at 5000 and a peek to
    // 8000, ending the peek seeks back to 5000.
    isPeeking_ = false;
    if (isPlaying_) co_return bridgeOk();
    co_return co_await seekTo(positionMs_);
}

void PlayerController::clearError() {
    if (!errorMessage_ && !errorCode_) return;
    errorMessage_.reset();
    errorCode_.reset();
    notifyListeners();
}

void PlayerController::dispose() {
    disconnect(workflowListener_);
    workflow_ = nullptr;
    disconnect(playerSubscription_);
    detachZoomEditor();
    ChangeNotifier::dispose();
}

std::optional<std::vector<ZoomSegment>> PlayerController::previewCompositionZoomSegments() const {
    // None means there is no editor; an empty list means an editor without segments, or one still
    // loading.
    if (!zoomEditor_) return std::nullopt;
    return zoomSegments_;
}

// ---- player events

void PlayerController::handlePlayerEvent(const ChannelEvent& event) {
    auto type = textOf(event, "type");
    if (!type || isStaleEvent(event)) return;
    if (*type == "playerTick") handleTick(event);
    else if (*type == "playerState") handleState(event);
    else if (*type == "playerError") handleError(event);
    else if (*type == "playerWarning") handleWarning(event);
    else if (*type == "debug") Log::d(kCategory, "Native: " + textOf(event, "message").value_or(""));
}

bool PlayerController::isStaleEvent(const ChannelEvent& event) const {
    auto e = textOf(event, "sessionId");
    // With no session open, only events that name no session pass.
    if (!sessionId_) return e.has_value();
    if (e == sessionId_) return false;
    if (e)
        Log::d(kCategory, "Ignoring stale player event for session " + *e + " while active session is " + *sessionId_);
    else
        Log::d(kCategory, "Ignoring player event without sessionId while active session is " + *sessionId_);
    return true;
}

void PlayerController::handleTick(const ChannelEvent& event) {
    // A tick during a peek reports the peeked place and would overwrite the position that
    // previewPeekEnd returns to.
    if (isPeeking_) return;
    positionMs_ = wholeMs(event, "positionMs");
    durationMs_ = wholeMs(event, "durationMs");
    hasDuration_ = durationMs_ > 0;
    // The missing-editor test limits this to one creation: attachZoomEditor replaces the current
    // editor, so without the test each tick would start a new load.
    if (hasDuration_ && !zoomEditor_ && sessionId_ && previewPath_ && workflow_ && readWorkflow_) {
        auto phase = readWorkflow_().phase;
        if (phase == WorkflowPhase::previewReady || phase == WorkflowPhase::exporting)
            attachZoomEditor(*sessionId_, *previewPath_);
    }
    notifyListeners();
}

void PlayerController::handleState(const ChannelEvent& event) {
    auto state = textOf(event, "state");
    if (state == "playing") {
        isPlaying_ = true;
    } else if (state == "paused") {
        isPlaying_ = false;
    } else if (state == "completed") {
        isPlaying_ = false;
        // Playback that ran to its end shows as rewound to the start.
        positionMs_ = 0;
    }
    notifyListeners();
}

void PlayerController::handleError(const ChannelEvent& event) {
    auto message = textOf(event, "message");
    auto code = textOf(event, "code");
    Json context = Json::object();
    context["message"] = message ? Json(*message) : Json();
    context["code"] = code ? Json(*code) : Json();
    context["sessionId"] = textOf(event, "sessionId") ? Json(*textOf(event, "sessionId")) : Json();
    Log::e(kCategory, "Native player error", std::nullopt, std::nullopt, context);
    errorMessage_ = message.value_or("Unknown error");
    errorCode_ = code;
    notifyListeners();
}

void PlayerController::handleWarning(const ChannelEvent& event) {
    const auto message = QString::fromStdString(textOf(event, "message").value_or("Warning"));
    const auto code = textOf(event, "code");
    // Queued, so listeners run after this handler has returned to the event loop. The lambda holds
    // its own copies of the texts, and with this as context the call is dropped if the controller
    // is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, message, c = QString::fromStdString(code.value_or(""))] { emit warningMessage(message, c); },
        Qt::QueuedConnection);
    if (code)
        QMetaObject::invokeMethod(this, [this, c = QString::fromStdString(*code)] { emit warningCode(c); },
                                  Qt::QueuedConnection);
}

// ---- following the workflow

void PlayerController::syncWithWorkflow() {
    if (!workflow_ || !readWorkflow_) return;
    const auto w = readWorkflow_();
    const auto p = w.path();
    const bool ready = w.phase == WorkflowPhase::previewReady || w.phase == WorkflowPhase::exporting;
    // Acts only when the session or the path differs, so further changes in a ready phase, such as
    // moving on to exporting, leave playback and the editor alone.
    if (ready && w.sessionId && p && (w.sessionId != sessionId_ || p != previewPath_)) {
        sessionId_ = w.sessionId;
        previewPath_ = p;
        errorMessage_.reset();
        errorCode_.reset();
        hasDuration_ = false;
        // Ticks can arrive while the preview is still loading, since the session id is set by
        // then. If one brought a duration the editor is built now; otherwise handleTick builds it
        // on the first tick that has one.
        if (durationMs_ > 0) attachZoomEditor(*sessionId_, *previewPath_);
        else detachZoomEditor();
        notifyListeners();
        return;
    }
    if (ready) return;
    if (w.phase == WorkflowPhase::openingPreview || w.phase == WorkflowPhase::previewLoading) {
        // A new session starts from cleared playback state. Its id is taken during loading
        // already, or isStaleEvent would reject its first events.
        if (w.sessionId != sessionId_) {
            clearPlaybackState();
            sessionId_ = w.sessionId;
            previewPath_ = p;
        }
        return;
    }
    // closingPreview still counts as showing the shell, so it is named separately to let go of the
    // session as soon as closing begins.
    if (!w.showsPreviewShell() || w.phase == WorkflowPhase::closingPreview) {
        // Skips the reset when nothing is held, so workflow changes without a preview do not
        // notify listeners each time.
        if (sessionId_ || zoomEditor_ || hasDuration_) {
            sessionId_.reset();
            previewPath_.reset();
            clearPlaybackState();
        }
    }
}

void PlayerController::clearPlaybackState() {
    errorMessage_.reset();
    errorCode_.reset();
    positionMs_ = 0;
    durationMs_ = 0;
    hasDuration_ = false;
    isPlaying_ = false;
    isPeeking_ = false;
    detachZoomEditor();
    notifyListeners();
}

// ---- the zoom editor

void PlayerController::attachZoomEditor(std::string sessionId, std::string path) {
    detachZoomEditor();
    zoomEditor_ = std::make_unique<ZoomEditorController>(bridge_, sessionId, path, durationMs_);
    QPointer<ZoomEditorController> editor(zoomEditor_.get());
    QPointer<PlayerController> self(this);
    auto loading = zoomEditor_->init();
    loading.then([self, editor] {
        // The load may finish after the controller is gone or another editor has taken over; only
        // the current editor may fill zoomSegments_.
        if (!self || !editor || self->zoomEditor_.get() != editor) return;
        self->zoomSegments_ = editor->effectiveSegments();
        self->notifyListeners();
        // Connected only after the load, so the first copy of the segments is the loaded set; each
        // later change copies them again.
        self->editorListener_ = connect(editor, &ChangeNotifier::changed, self, [self, editor] {
            if (!self || !editor || self->zoomEditor_.get() != editor) return;
            self->zoomSegments_ = editor->effectiveSegments();
            self->notifyListeners();
        });
    });
}

void PlayerController::detachZoomEditor() {
    // Cut before the editor is disposed, so a change it signals while shutting down cannot reach
    // the listener.
    disconnect(editorListener_);
    editorListener_ = {};
    if (zoomEditor_) {
        zoomEditor_->dispose();
        // A load still in flight resumes later: let the editor go once control returns.
        zoomEditor_.release()->deleteLater();
    }
    // zoomEditor_ is empty by now, so a late load fails the identity check in attachZoomEditor and
    // this list stays clear.
    zoomSegments_ = {};
}

}  // namespace pelorin::app
