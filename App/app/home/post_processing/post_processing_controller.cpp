/*
 * Turns edits to the open recording into native requests and folds the replies and events back
 * into the edit state. Visual edits go through applyProcessing(), which sends the whole state each
 * time rather than a difference, and a successful reply can replace processedPath_. Gain and
 * volume also have a shorter route that sends just the audio mix, without a recomposition. Neither
 * route sends anything until attachToRecording() has set the paths. Layout, resolution and fit
 * mode are not kept here but read from defaults() whenever a request is built.
 */
#include "App/app/home/post_processing/post_processing_controller.h"

#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/preview/player_controller.h"

#include <QPointer>

#include <algorithm>

namespace pelorin::app {

namespace {

constexpr const char* kCategory = "PostProcessing";

// An absent text becomes a null value, so its key still appears in the request.
engine::EncodableValue optionalText(const std::optional<std::string>& v) {
    return v ? engine::EncodableValue(*v) : engine::EncodableValue();
}

}  // namespace

// reset() reads the audio defaults through settings_, so it can only run once the references are
// bound. The three connections are kept so that dispose() can cut them.
PostProcessingController::PostProcessingController(NativeBridge& bridge, PlayerController& player,
                                                   SettingsController& settings, PelorinTelemetry& telemetry,
                                                   QObject* parent)
    : ChangeNotifier(parent), bridge_(bridge), settings_(settings), player_(player), telemetry_(telemetry) {
    // hasError() is answered from the player, so listeners here must also hear of the player's
    // changes.
    playerForward_ = connect(&player_, &ChangeNotifier::changed, this, [this] { notifyListeners(); });
    warningSubscription_ = connect(&player_, &PlayerController::warningCode, this,
                                   [this](const QString& code) { handleWarningCode(code); });
    workflowSubscription_ = connect(&bridge_, &NativeBridge::workflowEvent, this,
                                    [this](const ChannelEvent& event) { handleWorkflowEvent(event); });
    reset();
}

PostProcessingSettingsController& PostProcessingController::defaults() const { return settings_.postProcessing(); }

// Reflects the player's error only; a failed processVideo call is logged and reported but does not
// show up here.
bool PostProcessingController::hasError() const { return player_.errorMessage().has_value(); }

// Gain and volume restart from the stored defaults, not from fixed numbers. inFlight_ is left
// alone on purpose: requests still under way will each decrement it, and zeroing it here would
// drive it below zero.
void PostProcessingController::reset() {
    padding_ = 0;
    cornerRadius_ = 0;
    backgroundColor_.reset();
    backgroundImagePath_.reset();
    cursorSize_ = 1.0;
    zoomFactor_ = 1.5;
    showCursor_ = true;
    processedPath_.reset();
    recordingPath_.reset();
    sessionId_.reset();
    cursorAvailable_ = true;
    audioGainDb_ = defaults().postAudioGainDb();
    audioVolumePercent_ = defaults().postAudioVolumePercent();
    hasExported_ = false;
    recordingHasAudio_ = true;
}

// reset() must come first, since it clears the very fields set below. Until a composition is
// answered, processedPath_ is the raw recording, which already lets audio changes through. No
// request is sent here; prepareInitialPreview() does that.
void PostProcessingController::attachToRecording(std::string sessionId, std::string recordingPath) {
    reset();
    sessionId_ = std::move(sessionId);
    recordingPath_ = recordingPath;
    processedPath_ = std::move(recordingPath);
    notifyListeners();
}

void PostProcessingController::detachRecording() {
    reset();
    notifyListeners();
}

Task<void> PostProcessingController::prepareInitialPreview(std::string sessionId) {
    // A call that arrives after another recording was attached, or after a detach, no longer
    // matches and does nothing.
    if (sessionId_ != sessionId || !recordingPath_) co_return;
    co_await applyProcessing();
}

// ---- recomposition

void PostProcessingController::appendEditState(engine::EncodableMap& m) const {
    m.emplace_back("padding", engine::EncodableValue(padding_));
    m.emplace_back("cornerRadius", engine::EncodableValue(cornerRadius_));
    // Widened to 64 bits because an opaque colour exceeds a signed 32-bit integer: 0xFFFFFFFF is
    // 4294967295. No colour is sent as null.
    m.emplace_back("backgroundColor",
                   backgroundColor_ ? engine::EncodableValue(int64_t(*backgroundColor_)) : engine::EncodableValue());
    m.emplace_back("backgroundImagePath", optionalText(backgroundImagePath_));
    m.emplace_back("cursorSize", engine::EncodableValue(cursorSize_));
    m.emplace_back("zoomFactor", engine::EncodableValue(zoomFactor_));
    m.emplace_back("showCursor", engine::EncodableValue(showCursor_));
    m.emplace_back("audioGainDb", engine::EncodableValue(audioGainDb_));
    m.emplace_back("audioVolumePercent", engine::EncodableValue(audioVolumePercent_));
}

// Requires recordingPath_ to be set, as it is dereferenced unchecked; applyProcessing() tests it
// beforehand.
engine::EncodableValue PostProcessingController::processingArgs() const {
    engine::EncodableMap m;
    m.emplace_back("layoutPreset", wireText(defaults().layoutPreset()));
    m.emplace_back("resolutionPreset", wireText(defaults().resolutionPreset()));
    m.emplace_back("fitMode", wireText(defaults().fitMode()));
    m.emplace_back("path", *recordingPath_);
    appendEditState(m);
    m.emplace_back("sessionId", optionalText(sessionId_));
    m.emplace_back("format", "mov");
    m.emplace_back("codec", "hevc");
    m.emplace_back("bitrate", "auto");
    // Without segments from the player the key is left out altogether, whereas an engaged but
    // empty list is sent as an empty list.
    if (auto zoom = player_.previewCompositionZoomSegments()) {
        engine::EncodableList list;
        for (const auto& s : *zoom) {
            engine::EncodableMap seg;
            seg.emplace_back("startMs", engine::EncodableValue(int64_t(s.startMs)));
            seg.emplace_back("endMs", engine::EncodableValue(int64_t(s.endMs)));
            list.emplace_back(std::move(seg));
        }
        m.emplace_back("zoomSegments", std::move(list));
    }
    return engine::EncodableValue(std::move(m));
}

Task<void> PostProcessingController::applyProcessing() {
    if (!recordingPath_) co_return;
    // Numbers the request so that late replies can be recognised. With requests 1 and 2 under way,
    // reply 1 finds latestRequest_ at 2 and its path is dropped, but it still lowers inFlight_
    // from 2 to 1.
    const uint64_t request = ++latestRequest_;
    ++inFlight_;
    notifyListeners();
    // Arguments and session text are captured before the await, because the edit state may change
    // meanwhile and the log and error report must describe what was actually sent.
    const auto args = processingArgs();
    const auto sessionText = sessionId_.value_or("");
    // The controller may be destroyed during the await, so no member may be touched before this
    // pointer is checked.
    QPointer<PostProcessingController> self(this);
    auto reply = co_await bridge_.invokeMethod("processVideo", args);
    if (!self) co_return;
    if (reply) {
        // Only the newest request's answer describes the current edit state.
        if (auto path = reply.value().asString(); path && request == latestRequest_) {
            processedPath_ = *path;
            Log::d(kCategory, "Preview composition updated for session " + sessionText + ": " + *path);
        }
        --inFlight_;
        notifyListeners();
        co_return;
    }
    // Lowered before the error report is awaited, so processing does not appear to continue while
    // telemetry is busy.
    --inFlight_;
    notifyListeners();
    Log::e(kCategory, "Error processing video: " + reply.error().text());
    Json data = Json::object();
    // Only these settings go into the report; file paths and the session id stay out.
    for (const char* key : {"layoutPreset", "resolutionPreset", "fitMode", "showCursor", "audioGainDb",
                            "audioVolumePercent"})
        if (auto v = args.find(key)) data[key] = encodableToJson(*v);
    co_await telemetry_.captureError(reply.error(), std::nullopt, "processVideo", data);
}

// ---- setters

void PostProcessingController::setLayoutPreset(LayoutPreset preset) {
    // The update comes first because the request reads the preset back from defaults().
    defaults().updateLayoutPreset(preset).detach();
    applyProcessing().detach();
}

void PostProcessingController::setResolutionPreset(ResolutionPreset preset) {
    defaults().updateResolutionPreset(preset).detach();
    applyProcessing().detach();
}

void PostProcessingController::setFitMode(FitMode mode) {
    defaults().updateFitMode(mode).detach();
    applyProcessing().detach();
}

// Only stores and notifies, as do the radius, cursor size and zoom setters below. The new value
// reaches the native side with the next applyProcessing() call.
void PostProcessingController::setPadding(double value) {
    padding_ = value;
    notifyListeners();
}

void PostProcessingController::setRadius(double value) {
    cornerRadius_ = value;
    notifyListeners();
}

void PostProcessingController::setCursorSize(double value) {
    cursorSize_ = value;
    notifyListeners();
}

void PostProcessingController::setZoomFactor(double value) {
    zoomFactor_ = value;
    notifyListeners();
}

void PostProcessingController::setShowCursor(bool show) {
    showCursor_ = show;
    notifyListeners();
    applyProcessing().detach();
}

// Colour and image exclude each other, so setting either one clears the other. Passing none
// therefore leaves no background at all.
void PostProcessingController::setBackgroundColor(std::optional<uint32_t> argb) {
    backgroundColor_ = argb;
    backgroundImagePath_.reset();
    notifyListeners();
    applyProcessing().detach();
}

void PostProcessingController::setBackgroundImagePath(std::optional<std::string> path) {
    backgroundImagePath_ = std::move(path);
    backgroundColor_.reset();
    notifyListeners();
    applyProcessing().detach();
}

// Returns the choice without applying it. A failed call and a reply without a path both give none;
// only the failure is logged.
Task<std::optional<std::string>> PostProcessingController::pickImage() {
    auto reply = co_await bridge_.invokeMethod("pickImage");
    if (!reply) {
        Log::e(kCategory, "Error picking image: " + reply.error().text());
        co_return std::nullopt;
    }
    if (auto path = reply.value().asString()) co_return *path;
    co_return std::nullopt;
}

// Limits the gain to 0 to 24, so 30 becomes 24. The value is not stored as a default until
// setAudioGainDbEnd() is called.
void PostProcessingController::setAudioGainDb(double db) {
    audioGainDb_ = std::clamp(db, 0.0, 24.0);
    notifyListeners();
    schedulePreviewAudioMix();
}

void PostProcessingController::setAudioGainDbEnd(double db) {
    audioGainDb_ = std::clamp(db, 0.0, 24.0);
    notifyListeners();
    defaults().updatePostAudioGainDb(audioGainDb_).detach();
    // Drops the delayed push still waiting from the drag, since the final value is sent
    // immediately below.
    audioDebouncer_.cancel();
    pushPreviewAudioMix();
}

void PostProcessingController::setAudioVolumePercent(double percent) {
    audioVolumePercent_ = std::clamp(percent, 0.0, 100.0);
    notifyListeners();
    schedulePreviewAudioMix();
}

void PostProcessingController::setAudioVolumePercentEnd(double percent) {
    audioVolumePercent_ = std::clamp(percent, 0.0, 100.0);
    notifyListeners();
    defaults().updatePostAudioVolumePercent(audioVolumePercent_).detach();
    audioDebouncer_.cancel();
    pushPreviewAudioMix();
}

void PostProcessingController::togglePlayback() {
    if (player_.isPlaying()) player_.pause().detach();
    else player_.play().detach();
}

void PostProcessingController::dispose() {
    disconnect(playerForward_);
    disconnect(warningSubscription_);
    disconnect(workflowSubscription_);
    // A waiting push would call back into this object, so it is cancelled before the base class is
    // disposed.
    audioDebouncer_.cancel();
    ChangeNotifier::dispose();
}

// ---- live audio and warnings

void PostProcessingController::schedulePreviewAudioMix() {
    // The callback reads gain and volume when it fires, not when it is scheduled, so it sends the
    // latest values.
    audioDebouncer_.run([this] { pushPreviewAudioMix(); });
}

void PostProcessingController::pushPreviewAudioMix() {
    if (!processedPath_) return;
    auto push = bridge_.setAudioMix(sessionId_, audioGainDb_, audioVolumePercent_);
    // The callback holds a copy of the task and nothing of the controller, so it does not depend
    // on the controller still existing when the reply arrives.
    push.then([push] {
        const auto& r = push.result();
        if (!r) Log::e(kCategory, "Failed to update audio preview", r.error().text());
    });
}

// The preview of the attached recording says whether the recording carries sound.
void PostProcessingController::handleWorkflowEvent(const ChannelEvent& event) {
    if (event.text("type") != std::optional<std::string>("previewReady")) return;
    if (!sessionId_ || event.text("sessionId") != sessionId_) return;
    const auto* hasAudio = event.find("hasAudio");
    // A missing or null value leaves the last known answer in place.
    if (!hasAudio || hasAudio->isNull()) return;
    const bool value = parseBool(*hasAudio);
    if (value == recordingHasAudio_) return;
    recordingHasAudio_ = value;
    notifyListeners();
}

void PostProcessingController::handleWarningCode(const QString& code) {
    if (code != QStringLiteral("CURSOR_FILE_MISSING")) return;
    // Stays false until the next reset(), that is, until a recording is attached or detached. No
    // recomposition is requested here; the hidden cursor goes out with the next request.
    cursorAvailable_ = false;
    if (!showCursor_) return;
    showCursor_ = false;
    notifyListeners();
}

}  // namespace pelorin::app
