// InlinePreviewView: open, close, playback and the player and workflow events.
#include "Runner/Preview/InlinePreviewView.h"

#include "Runner/Logging/NativeLogger.h"

#include <QResizeEvent>

#include <cmath>

namespace pelorin {

namespace {

constexpr const char* kCategory = "Player";

std::string orNil(const std::optional<std::string>& s) { return s ? *s : "nil"; }

// Cuts off the fraction: 1.2399 s gives 1239 ms. NaN and infinity give 0, so an unknown duration
// reaches the UI as 0 and is never cast, which would be undefined.
int64_t millisTowardZero(double seconds) { return std::isfinite(seconds) ? int64_t(std::trunc(seconds * 1000.0)) : 0; }

std::string statusText(media::PlayerItemStatus status) {
    switch (status) {
        case media::PlayerItemStatus::unknown: return "unknown";
        case media::PlayerItemStatus::readyToPlay: return "readyToPlay";
        case media::PlayerItemStatus::failed: return "failed";
    }
    // Reached only by a value outside the three cases; its number is kept for the log.
    return "unknown(" + std::to_string(int(status)) + ")";
}

}  // namespace

// Logs and lifecycle events share this form, so an event can be matched to its log lines.
std::string InlinePreviewView::tokenText(const QUuid& token) {
    return token.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

InlinePreviewView::InlinePreviewView(const engine::EncodableValue& /*creationArgs*/, QWidget* parent)
    : QWidget(parent),
      player_(std::make_unique<media::Player>()),
      backgroundImageQueue_(std::make_shared<foundation::SerialQueue>("com.pelorin.preview.background-image")),
      cursorQueue_(std::make_shared<foundation::SerialQueue>("com.pelorin.preview.cursor")),
      previewBackgroundImageCache_(std::make_shared<PreviewBackgroundImageCache>()) {
    setObjectName(QStringLiteral("inline_preview_view"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layer = player_->videoWidget();
    layer->setParent(this);
    layer->setObjectName(QStringLiteral("inline_preview_player_layer"));
    layer->hide();  // the canvas stays hidden until the preview is ready
}

// Closing while the members still exist detaches the handlers from the player and reports a
// session that is still open, with the reason "deinit". After teardown() the player is null, which
// close() allows for.
InlinePreviewView::~InlinePreviewView() {
    close("deinit");
    pendingCompositionWorkItem_.cancel();
}

// ---------------------------------------------------------------------------------------------
// Events

void InlinePreviewView::emitLifecycleEvent(const std::string& type, const std::string& sessionId,
                                           const std::string& path, const QUuid& token,
                                           const std::optional<std::string>& reason,
                                           const std::optional<std::string>& error) {
    // Session, path and token are parameters rather than read from the members, because close()
    // has already cleared those when it reports. The log line is written even when no sink is set.
    NativeLogger::info(kCategory, "Emitting preview lifecycle event",
                       {{"type", type}, {"sessionId", sessionId}, {"path", path}, {"token", tokenText(token)},
                        {"reason", orNil(reason)}, {"error", orNil(error)}});
    if (!workflowEventSink_) return;
    engine::EncodableMap event{{"type", type}, {"sessionId", sessionId}, {"path", path}, {"token", tokenText(token)}};
    // Absent values are left out of the event; only the log spells them "nil".
    if (reason) event.emplace_back("reason", *reason);
    if (error) event.emplace_back("error", *error);
    // The editor enables its audio controls only for a recording with sound.
    if (type == "previewReady" && player_ && player_->asset())
        event.emplace_back("hasAudio", !player_->asset()->audioTracks.empty());
    workflowEventSink_(event);
}

void InlinePreviewView::emitPlayerEvent(engine::EncodableMap event) {
    // Without a session the event is dropped, so ticks and state changes after close() do not
    // reach the UI.
    if (!currentSessionId_) return;
    event.emplace_back("sessionId", *currentSessionId_);
    if (playerEventSink_) playerEventSink_(event);
}

double InlinePreviewView::playerTimeSeconds() const {
    if (!player_) return 0;
    const double t = player_->currentTime();
    return std::isfinite(t) ? t : 0;
}

// The one place where a playback position becomes visible: the cursor and the zoom are updated
// from the same sample, the UI gets the position and duration, and the canvas is committed last so
// that it shows both updates. The periodic observer, seek(), open() and the status handlers all
// come through here.
void InlinePreviewView::emitPlayerTick(double seconds) {
    if (!player_ || !player_->hasItem()) return;
    const int64_t positionMs = millisTowardZero(seconds);
    const int64_t durationMs = millisTowardZero(player_->duration());
    const double sampleTime = std::isfinite(seconds) ? seconds : 0;
    const auto sample = sampleAt(sampleTime);
    updateCursorLayer(sample);
    updateZoom(sample, false);
    emitPlayerEvent({{"type", "playerTick"}, {"positionMs", positionMs}, {"durationMs", durationMs}});
    commitCanvas();
}

// ---------------------------------------------------------------------------------------------
// Open and close

void InlinePreviewView::open(const std::string& path, const std::string& sessionId) {
    // Each open gets a fresh token. The handlers installed below capture it and compare it with
    // currentOpenToken_, so a late signal from an earlier open can be recognised and ignored, even
    // when the path is the same.
    const QUuid token = QUuid::createUuid();
    currentOpenToken_ = token;
    currentSessionId_ = sessionId;
    hasEmittedReadyForCurrentToken_ = false;
    hasAppliedInitialCompositionForCurrentToken_ = false;
    isApplyingInitialCompositionForCurrentToken_ = false;
    // A composition still waiting belongs to the previous open and must not be applied to this
    // one.
    pendingCompositionWorkItem_.cancel();
    pendingCompositionWorkItem_ = {};
    currentLayout_.reset();
    currentPreviewProfile_.reset();
    // Hides the canvas until emitPreviewReadyIfNeeded() sets the opacity to 1, so no uncomposed
    // frame shows.
    canvasOpacity_ = 0;
    commitCanvas();

    // Logged before currentVideoPath_ is overwritten below, as it names the previous path.
    NativeLogger::info(kCategory, "InlinePreviewView.open called",
                       {{"path", path}, {"sessionId", sessionId}, {"token", tokenText(token)},
                        {"previousPath", orNil(currentVideoPath_)}});
    emitLifecycleEvent("previewPreparing", sessionId, path, token);
    // The old handlers go before the item is replaced, so nothing the swap triggers reaches them.
    removePlayerObservers();
    currentVideoPath_ = path;
    lastOpenRequestTime_ = std::chrono::steady_clock::now();

    // The zoom is reset before the sidecar loads, which applies its default sprite.
    removeCursorLayer();
    resetZoomState(true);
    lastZoomTime_ = 0;
    debugTick_ = 0;
    didLogZoomSmootherProfile_ = false;
    resetCursorState();
    loadCursorRecording(path, token);

    if (player_) {
        // The item must be in place first: installItemObservers() and emitPlayerTick() both return
        // early without one.
        player_->replaceItem(path);
        installPeriodicTimeObserver();
        installItemObservers(token);
        player_->play();
    }
    NativeLogger::debug(kCategory, "Deferred composition until readyToPlay");
    // Gives the UI a first position and duration without waiting for the periodic observer.
    if (player_) emitPlayerTick(player_->currentTime());
    emitPlayerEvent({{"type", "playerState"}, {"state", "playing"}});
    NativeLogger::debug(kCategory, "InlinePreviewView.open completed", {{"token", tokenText(token)}});
}

void InlinePreviewView::close(const std::string& reason) {
    // Copied before the members are cleared, because the closing event at the end needs them.
    const auto sessionId = currentSessionId_;
    const auto path = currentVideoPath_;
    const auto token = currentOpenToken_;

    removePlayerObservers();
    if (player_) player_->clearItem();
    canvasOpacity_ = 0;

    currentVideoPath_.reset();
    currentSessionId_.reset();
    currentOpenToken_.reset();
    hasEmittedReadyForCurrentToken_ = false;
    hasAppliedInitialCompositionForCurrentToken_ = false;
    isApplyingInitialCompositionForCurrentToken_ = false;
    openRetryCount_ = 0;
    lastOpenRequestTime_.reset();
    currentLayout_.reset();
    currentPreviewProfile_.reset();
    // Unlike open(), closing also drops the waiting composition parameters, so the next recording
    // does not start with them.
    pendingCompositionParams_.reset();
    pendingZoomSegments_.reset();

    removeCursorLayer();
    resetCursorState();
    cursorLoadPending_ = false;
    resetZoomState(true);
    lastZoomTime_ = 0;
    commitCanvas();

    // Sent only if something was open. A second close, such as the destructor's after teardown(),
    // finds the values empty and sends nothing.
    if (sessionId && path && token) emitLifecycleEvent("previewClosed", *sessionId, *path, *token, reason);
}

// Ends the view's use of the player for good: player_ stays null afterwards, and the playback
// methods check for that.
void InlinePreviewView::teardown(const std::string& reason) {
    close(reason);
    if (!player_) return;
    if (auto* layer = player_->videoWidget()) layer->hide();
    player_.reset();  // the player owns its layer widget and takes it down with it
}

// ---------------------------------------------------------------------------------------------
// Playback

void InlinePreviewView::play() {
    if (player_) player_->play();
    // Reports the requested state at once; it is not read back from the player.
    emitPlayerEvent({{"type", "playerState"}, {"state", "playing"}});
}

void InlinePreviewView::pause() {
    if (player_) player_->pause();
    emitPlayerEvent({{"type", "playerState"}, {"state", "paused"}});
}

void InlinePreviewView::seek(int64_t ms) {
    if (!player_) return;
    const double t = double(ms) / 1000.0;
    // Zoom follows time forwards, so a jump back must restart it. The margin of 0.0001 s keeps
    // rounding noise from counting as a step back.
    if (lastZoomTime_ > t + 0.0001) resetZoomState(false);
    lastZoomTime_ = t;
    // Rounds to the nearest 1/600 s: 1234 ms is 740.4 steps, so the player is sent to 740/600,
    // about 1.2333 s.
    player_->seek(std::round(t * 600.0) / 600.0, 0, 0);
    // Reports the requested time rather than the rounded one, and at once, so the display follows
    // even while paused.
    emitPlayerTick(t);
}

// Rewinds to the start and sends a tick for position 0 before "completed", so the UI has the new
// position when it hears of the end.
void InlinePreviewView::playerDidFinishPlaying() {
    if (!player_) return;
    player_->seek(0, 0, 0);
    resetZoomState(false);
    lastZoomTime_ = 0;
    emitPlayerTick(0);
    emitPlayerEvent({{"type", "playerState"}, {"state", "completed"}});
}

// ---------------------------------------------------------------------------------------------
// Player observation

void InlinePreviewView::removePlayerObservers() {
    // Both open() and close() come here to detach from the current item. Empty handlers replace
    // the old ones, whose captured token would be stale.
    pendingCompositionWorkItem_.cancel();
    pendingCompositionWorkItem_ = {};
    if (player_) {
        for (int id : timeObservers_) player_->removeTimeObserver(id);
        player_->setStatusHandler({});
        player_->setDurationHandler({});
        player_->setReadyForDisplayHandler({});
        player_->setPlayedToEndHandler({});
    }
    timeObservers_.clear();
}

void InlinePreviewView::installPeriodicTimeObserver() {
    if (!player_) return;
    // Clears earlier observers first; with two installed, each tick would be sent twice.
    for (int id : timeObservers_) player_->removeTimeObserver(id);
    timeObservers_.clear();
    // QPointer turns null when the view is destroyed, so a late callback does nothing.
    QPointer<InlinePreviewView> self(this);
    timeObservers_.push_back(player_->addPeriodicTimeObserver(tick_, [self](double t) {
        if (self) self->emitPlayerTick(t);
    }));
}

void InlinePreviewView::installItemObservers(const QUuid& token) {
    if (!player_ || !player_->hasItem()) return;
    QPointer<InlinePreviewView> self(this);
    player_->setStatusHandler([self, token] {
        if (self) self->handleItemStatus(token);
    });
    // A duration that becomes known later is passed on through an extra tick at the current
    // position.
    player_->setDurationHandler([self, token] {
        if (self && self->currentOpenToken_ == token && self->player_) self->emitPlayerTick(self->player_->currentTime());
    });
    player_->setReadyForDisplayHandler([self, token] {
        if (self) self->handleLayerReady(token);
    });
    player_->setPlayedToEndHandler([self] {
        if (self) self->playerDidFinishPlaying();
    });
}

// Handles a status change of the current open. Ready moves on to handlePlaybackReady(); an early
// failure is retried once, and a later one is reported to the UI.
void InlinePreviewView::handleItemStatus(const QUuid& token) {
    if (currentOpenToken_ != token) {
        NativeLogger::debug(kCategory, "Ignoring status change from stale open",
                            {{"observedToken", tokenText(token)},
                             {"currentToken", currentOpenToken_ ? tokenText(*currentOpenToken_) : "nil"}});
        return;
    }
    if (!player_) return;
    const auto status = player_->itemStatus();
    NativeLogger::debug(kCategory, "AVPlayerItem status changed", {{"status", statusText(status)}, {"token", tokenText(token)}});
    if (status == media::PlayerItemStatus::readyToPlay) {
        openRetryCount_ = 0;
        handlePlaybackReady(token);
    } else if (status == media::PlayerItemStatus::failed) {
        if (auto error = player_->itemError()) {
            const double sinceOpen =
                lastOpenRequestTime_
                    ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *lastOpenRequestTime_).count()
                    : 0.0;
            // Failing 0.5 s after the first open, with the count at 0, leads to one retry. open()
            // does not reset the count, so if the retry fails too, the count is 1 and the failure
            // is reported. Reaching readyToPlay or calling close() sets it back to 0.
            if (openRetryCount_ < 1 && sinceOpen < 2.0) {
                ++openRetryCount_;
                const std::string failedPath = currentVideoPath_.value_or("");
                NativeLogger::warning(kCategory, "AVPlayerItem failed early, triggering safety net retry",
                                      {{"path", failedPath}, {"attempt", openRetryCount_}, {"timeSinceOpen", sinceOpen}});
                QPointer<InlinePreviewView> self(this);
                QTimer::singleShot(200, this, [self, failedPath] {
                    // In the 200 ms wait the user may have closed the preview or opened another
                    // recording; then the path or session no longer fits and nothing is reopened.
                    if (self && self->currentVideoPath_ == failedPath && self->currentSessionId_)
                        self->open(failedPath, *self->currentSessionId_);
                });
                return;
            }
            NativeLogger::log("ERROR", kCategory, "AVPlayerItem failed", {{"error", *error}, {"token", tokenText(token)}});
            if (currentVideoPath_ && currentSessionId_ && !hasEmittedReadyForCurrentToken_) {
                emitLifecycleEvent("previewFailed", *currentSessionId_, *currentVideoPath_, token,
                                   std::string("AVPlayerItem failed"), *error);
                // The ready flag also records a reported failure, so one open does not send
                // "previewFailed" twice, nor "previewReady" after it.
                hasEmittedReadyForCurrentToken_ = true;
            }
        }
    }
    if (player_) emitPlayerTick(player_->currentTime());
}

void InlinePreviewView::handleLayerReady(const QUuid& token) {
    if (currentOpenToken_ != token || !player_) return;
    const bool ready = player_->isReadyForDisplay();
    NativeLogger::debug(kCategory, "playerLayer.isReadyForDisplay changed", {{"isReady", ready}, {"token", tokenText(token)}});
    if (ready) handlePlaybackReady(token);
}

// Called both when the item is ready to play and when the first frame can be shown, in whichever
// order they come. The first call stops at the checks below; the second finds both conditions met
// and goes on.
void InlinePreviewView::handlePlaybackReady(const QUuid& token) {
    if (currentOpenToken_ != token || !player_ || !player_->hasItem()) return;
    if (player_->itemStatus() != media::PlayerItemStatus::readyToPlay || !player_->isReadyForDisplay()) return;
    if (hasAppliedInitialCompositionForCurrentToken_) {
        emitPreviewReadyIfNeeded(token);
        return;
    }
    // Another ready signal can arrive while the composition is being applied; this keeps it from
    // being started twice.
    if (isApplyingInitialCompositionForCurrentToken_) return;
    // Parameters that are still waiting win over the ones last in use.
    std::optional<CompositionParams> params = pendingCompositionParams_ ? pendingCompositionParams_ : currentCompositionParams_;
    if (!params) {
        // With nothing to compose, the step counts as done; otherwise the preview would stay
        // hidden.
        hasAppliedInitialCompositionForCurrentToken_ = true;
        emitPreviewReadyIfNeeded(token);
        return;
    }
    NativeLogger::info(kCategory, "Applying deferred composition before previewReady");
    isApplyingInitialCompositionForCurrentToken_ = true;
    QPointer<InlinePreviewView> self(this);
    updateComposition(*params, "previewReady", true, [self, token](bool success) {
        // The result may arrive after the view is gone or another open has begun. The flags then
        // belong to that newer open and must stay untouched.
        if (!self || self->currentOpenToken_ != token) return;
        self->isApplyingInitialCompositionForCurrentToken_ = false;
        // On failure only the in-progress flag is cleared: the canvas stays hidden, and a later
        // ready signal can try again.
        if (success) {
            self->hasAppliedInitialCompositionForCurrentToken_ = true;
            self->emitPreviewReadyIfNeeded(token);
        }
    });
}

// The last gate before the preview shows. It checks every condition again because it is also
// reached from the composition callback, by which time the item may have changed state.
void InlinePreviewView::emitPreviewReadyIfNeeded(const QUuid& token) {
    if (!player_ || !player_->hasItem()) return;
    if (hasEmittedReadyForCurrentToken_ || currentOpenToken_ != token) return;
    if (player_->itemStatus() != media::PlayerItemStatus::readyToPlay || !player_->isReadyForDisplay()) return;
    if (!hasAppliedInitialCompositionForCurrentToken_ || !currentVideoPath_ || !currentSessionId_) return;
    NativeLogger::info(kCategory, "Preview is fully ready", {{"path", *currentVideoPath_}, {"token", tokenText(token)}});
    // The canvas is made visible before the event goes out, so the UI hears "previewReady" only
    // once there is a picture.
    canvasOpacity_ = 1;
    commitCanvas();
    emitLifecycleEvent("previewReady", *currentSessionId_, *currentVideoPath_, token);
    hasEmittedReadyForCurrentToken_ = true;
}

void InlinePreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The canvas is laid out for the new size before the profile is checked.
    layoutCanvas();
    refreshProfileIfNeeded();
}

}  // namespace pelorin
