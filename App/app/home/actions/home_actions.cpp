/*
 * Turns presses, native bar events and start-up into calls on the controllers of one shared scope,
 * and their outcome into notices in the UI state. Operations that wait keep their own copy of the
 * alive flag, which the destructor clears, because a coroutine can resume after this object is
 * gone. A recording start runs from the toggle through the permission preflight and an optional
 * countdown to the recording controller. An export moves the recording controller into its
 * exporting phase, runs through a hook, and gathers facts reported meanwhile for the final notice.
 * Start-up must mark the UI state hydrated before the native bar receives any state.
 */
#include "App/app/home/actions/home_actions.h"

#include "App/app/home/actions/home_prefs_store.h"
#include "App/app/home/channel_args.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/countdown_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/timeline/timeline_time_format.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/permissions/permissions_controller.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"

#include <algorithm>

namespace pelorin::app {

namespace {

constexpr const char* kCategory = "HomeActions";

bool contains(const std::vector<MissingPermissionKind>& list, MissingPermissionKind k) {
    return std::find(list.begin(), list.end(), k) != list.end();
}

bool cameraChosen(const std::optional<std::string>& id) {
    // An absent id, an empty one, "none" and the no-microphone marker all mean that no camera is
    // chosen.
    return id && !id->empty() && *id != "none" && *id != kNoMicrophone;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The error's own message, or none when it has no message.
std::optional<QString> detailOf(const BridgeError& error) {
    const auto& m = error.error.message;
    return m && !m->empty() ? std::optional(qs(*m)) : std::nullopt;
}

// An export's failure, in the language shown; the native side's message as it came.
HomeUiNotice exportFailedNotice(const BridgeError& error) {
    HomeUiNotice notice{std::nullopt, std::nullopt, HomeUiNoticeTone::error, std::nullopt};
    // A missing input has its own text, so the native message is left out here.
    if (error.code() == "EXPORT_INPUT_MISSING") {
        notice.messageId = "notice.recordingFileMissing";
        return notice;
    }
    notice.messageId = "notice.exportError";
    notice.message = detailOf(error);
    // Without a native message the notice would give no reason, so a translated note takes its
    // place.
    if (!notice.message) notice.notes = {{"common.unknownError"}};
    return notice;
}

// A system settings pane that did not open, in the language shown.
HomeUiNotice openSettingsFailedNotice(const BridgeError& error) {
    HomeUiNotice notice{std::nullopt, std::nullopt, HomeUiNoticeTone::error, std::nullopt,
                        "notice.openSystemSettingsFailed"};
    // This code has a translated explanation. Any other error shows its message, or its code when
    // the message is absent or empty, so the notice always carries some detail.
    if (error.code() == "SETTINGS_UNAVAILABLE") notice.notes = {{"notice.noSettingsPanel"}};
    else notice.message = detailOf(error).value_or(qs(error.code()));
    return notice;
}

}  // namespace

HomeActions::HomeActions(HomeScope scope, HomeActionHooks hooks) : scope_(scope), hooks_(std::move(hooks)) {}

// ---- Record toggle ---------------------------------------------------------------------------

Task<void> HomeActions::toggleRecording(QWidget* contextWidget) {
    // The widget can be deleted during a wait; the QPointer then reads as null instead of
    // dangling.
    QPointer<QWidget> context(contextWidget);
    // A copy in the coroutine's frame keeps the flag readable after this object is destroyed, when
    // alive_ itself no longer exists.
    auto alive = alive_;
    RecordingController& rc = scope_.recording;
    CountdownController& countdown = scope_.countdown;
    // While a recording is previewed, the toggle plays and pauses.
    if (rc.showPreviewShell() && rc.phase() == WorkflowPhase::previewReady) {
        scope_.postProcessing.togglePlayback();
        co_return;
    }
    // A running countdown is let through even while the controller reports itself busy, because
    // this press has to reach the cancel branch below.
    if (!countdown.active() && (rc.isBusyTransitioning() || rc.isExporting())) co_return;
    // Old messages are cleared only once the press is past the checks above; a press ignored as
    // busy leaves them on screen.
    scope_.uiState.clearNotice();
    rc.clearError();
    if (rc.phase() == WorkflowPhase::recording) {
        co_await rc.stopRecording();
        co_return;
    }
    // The countdown and the pending start intent were set up together, so both are withdrawn.
    // Cancelling only the countdown would leave the controller holding an intent to start.
    if (countdown.active()) {
        countdown.cancel();
        rc.cancelPendingStartIntent();
        co_return;
    }
    // No value means that nothing is to start now: the question was cancelled or dismissed, the
    // user went to grant permissions, or the screen is gone. An empty set of overrides is
    // different and means start as configured.
    auto overrides = co_await resolveRecordingStartOverrides(context);
    if (!*alive || !overrides) co_return;
    // The phase may have moved while the permissions were read.
    if (rc.phase() != WorkflowPhase::idle || countdown.active()) co_return;
    const auto& recordingSettings = scope_.app.settings.recording();
    // Both settings must agree: a countdown that is enabled with a duration of 0 falls through to
    // the immediate start at the end, while a duration of 3 passes 3 to the countdown and starts
    // from its callback.
    if (recordingSettings.countdownEnabled() && recordingSettings.countdownDuration() > 0) {
        rc.beginRecordingStartIntent();
        // This coroutine returns before the countdown ends, so the callback must not refer to its
        // locals. It takes the controller's address and copies of the overrides and the alive
        // flag.
        RecordingController* rcp = &rc;
        RecordingStartOverrides o = *overrides;
        countdown.start(recordingSettings.countdownDuration(), [rcp, o, alive] {
            if (*alive) rcp->startRecording(o).detach();
        });
        co_return;
    }
    co_await rc.startRecording(*overrides);
}

// Decides whether a recording may start and with which features switched off. Default overrides
// mean that nothing is missing, set flags mean that the user goes on without those features, and
// no value stops the start.
Task<std::optional<RecordingStartOverrides>> HomeActions::resolveRecordingStartOverrides(QPointer<QWidget> context) {
    auto alive = alive_;
    RecordingStartIntent intent;
    // The preflight is told which optional features the current selection uses, so the intent has
    // to be filled from the controllers before the call.
    intent.wantsMicrophone = scope_.devices.selectedAudioSourceId() != kNoMicrophone;
    intent.wantsCameraOverlay = scope_.overlay.overlayEnabled();
    intent.wantsCursorHighlight = scope_.overlay.cursorEnabled();
    RecordingStartPreflight preflight = co_await scope_.permissions.prepareRecordingStartPreflight(intent);
    if (!*alive) co_return std::nullopt;
    // This comes before the context test, so a vanished widget stops the start only when a
    // question would have to be shown.
    if (preflight.isClear()) co_return RecordingStartOverrides{};
    if (!context) co_return std::nullopt;
    std::optional<StartRecordingPermissionDecision> decision;
    // The hook takes the preflight by reference; it is a local of this coroutine and so lasts
    // through the wait. Without a hook the decision stays empty and nothing starts.
    if (hooks_.askStartPermission) decision = co_await hooks_.askStartPermission(context, preflight);
    if (!*alive || !decision || *decision == StartRecordingPermissionDecision::cancel) co_return std::nullopt;
    if (*decision == StartRecordingPermissionDecision::recordWithoutMissingOptionalFeatures) {
        // With microphone and camera in the optional list, both are disabled and the cursor
        // highlight stays as configured. The overrides go with this one start; the stored
        // selections are not changed here.
        RecordingStartOverrides o;
        o.disableMicrophone = contains(preflight.optional, MissingPermissionKind::microphone);
        o.disableCameraOverlay = contains(preflight.optional, MissingPermissionKind::camera);
        o.disableCursorHighlight = contains(preflight.optional, MissingPermissionKind::accessibility);
        co_return o;
    }
    // Grant: nothing starts until record is pressed again.
    BridgeStatus granted = co_await grantMissingRecordingPermissions(preflight);
    if (!*alive) co_return std::nullopt;
    if (!granted) postChannelError(granted.error());
    // The permissions are read again even after a failed request, since earlier requests in the
    // same round may have changed some of them.
    co_await scope_.permissions.refresh();
    co_return std::nullopt;
}

// Works through the missing permissions one at a time, screen recording first, and stops at the
// first call that fails, returning its error. The preflight is taken by value so that it lives in
// this frame across the waits. When the object is gone it returns the last status, which the
// caller drops after its own alive test.
Task<BridgeStatus> HomeActions::grantMissingRecordingPermissions(RecordingStartPreflight preflight) {
    auto alive = alive_;
    PermissionsController& permissions = scope_.permissions;
    if (contains(preflight.blocking, MissingPermissionKind::screenRecording)) {
        BridgeStatus s = co_await permissions.requestScreen();
        if (!*alive || !s) co_return s;
        // A request that went through does not mean that the permission was granted, so the
        // snapshot is checked and the settings pane opened if it is still missing. The optional
        // permissions are then handled as well.
        if (!permissions.snapshot().screenRecording) {
            BridgeStatus opened = co_await permissions.openScreenSettings();
            if (!*alive || !opened) co_return opened;
        }
    }
    if (contains(preflight.optional, MissingPermissionKind::camera)) {
        BridgeStatus s = co_await permissions.requestCam();
        if (!*alive || !s) co_return s;
    }
    if (contains(preflight.optional, MissingPermissionKind::microphone)) {
        BridgeStatus s = co_await permissions.requestMic();
        if (!*alive || !s) co_return s;
    }
    if (contains(preflight.optional, MissingPermissionKind::accessibility)) {
        // Accessibility has no request step here as the others do; this only opens the place where
        // it is granted.
        BridgeStatus s = co_await permissions.openAccessibility();
        if (!*alive || !s) co_return s;
    }
    co_return bridgeOk();
}

void HomeActions::postChannelError(const BridgeError& error) {
    Log::e(kCategory, "toggleRecording failed: " + error.text());
    const auto& message = error.error.message;
    scope_.uiState.setError(qs(message && !message->empty() ? *message : error.code()));
}

// ---- Export ----------------------------------------------------------------------------------

Task<void> HomeActions::exportFromUi(QWidget* contextWidget) {
    QPointer<QWidget> context(contextWidget);
    auto alive = alive_;
    RecordingController& rc = scope_.recording;
    const auto& state = rc.state();
    // An export needs a file, from the preview or the finalized recording, and a screen that shows
    // the preview controls with no recording running. Otherwise the call ends silently.
    if (!(state.previewPath || state.finalizedRecordingPath) || rc.isRecording() || !rc.showPreviewControls()) co_return;
    // This test comes before the export flags are reset and the phase is changed, so a second
    // press cannot disturb the running export.
    if (exportState().isExporting) {
        PelorinTelemetry::shared().addUiBreadcrumb("ui.export", "export_duplicate_start_blocked").detach();
        scope_.uiState.setNotice(HomeUiNotice{std::nullopt, std::nullopt, HomeUiNoticeTone::warning, std::nullopt,
                                              "notice.exportInProgress"});
        co_return;
    }
    if (scope_.postProcessing.isProcessing() || scope_.postProcessing.hasError()) co_return;
    // Checked before enterExporting(), because without the hook nothing would run and the phase
    // would have been entered for nothing.
    if (!hooks_.exportCurrentRecording) co_return;
    scope_.uiState.clearTransientNotice();
    // Both facts are set by handlers during the export, just before its answer. Resetting them
    // after the hook returned would lose them, and not resetting them would carry an earlier
    // export's warnings into this notice.
    exportCutShort_.reset();
    exportNotSynced_ = false;
    // From here each exit on which this object still lives must call finishExporting(), or the
    // controller stays in the exporting phase.
    rc.enterExporting();
    auto result = co_await hooks_.exportCurrentRecording(context);
    if (!*alive) co_return;
    if (!result) {
        // A cancelled export also arrives as a failure, but the user asked for it, so no error is
        // shown.
        if (!(hooks_.lastExportCancelled && hooks_.lastExportCancelled()))
            scope_.uiState.setNotice(exportFailedNotice(result.error()));
        rc.finishExporting();
        co_return;
    }
    // A success without a path means that no file was written to report; it shows no notice and
    // still leaves the exporting phase below.
    if (context && result.value()) {
        bool shown = true;
        bool folderFailed = false;
        WorkspaceSettingsController& workspace = scope_.app.settings.workspace();
        if (workspace.openFolderAfterExport() && !workspace.saveFolderOpenedThisRun()) {
            folderFailed = !co_await workspace.openSaveFolderOncePerSession();
            shown = *alive && context;
        }
        std::vector<HomeUiNoticeText> notes;
        // The times are kept in seconds and formatted from whole milliseconds: an end of 12.5 and
        // a declared length of 20 are passed on as 12500 and 20000.
        if (exportCutShort_)
            notes.push_back({"notice.exportCutShort", {formatTimelineTime(int64_t(exportCutShort_->first * 1000)),
                                                       formatTimelineTime(int64_t(exportCutShort_->second * 1000))}});
        if (exportNotSynced_) notes.push_back({"notice.exportNotSynced"});
        if (folderFailed) notes.push_back({"notice.openFolderFailed"});
        // Only an export that was not synced turns the notice into a warning. A shortened input or
        // a folder that did not open adds its note and keeps the success tone.
        if (shown)
            showSavedFileNotice(*result.value(), "notice.exportSuccessful", std::move(notes),
                                exportNotSynced_ ? HomeUiNoticeTone::warning : HomeUiNoticeTone::success);
    }
    if (*alive) rc.finishExporting();
}

void HomeActions::showSavedFileNotice(const std::string& path, const char* prefixId,
                                      std::vector<HomeUiNoticeText> notes, HomeUiNoticeTone tone) {
    // The path is captured by value because the button may be pressed long after the caller's
    // string is gone.
    HomeUiNoticeAction reveal{QString(), [this, path] { revealSavedFile(path).detach(); }, "common.showInFolder"};
    // The notice outlives a language switch: the path is isolated for either direction.
    HomeUiNotice notice{" " + isolatedRun(qs(path)), std::nullopt, tone, reveal, prefixId};
    notice.notes = std::move(notes);
    scope_.uiState.setNotice(std::move(notice));
}

Task<void> HomeActions::announceRecoveredRecordings(QWidget* contextWidget) {
    QPointer<QWidget> context(contextWidget);
    auto alive = alive_;
    // Answered when the native start-up pass has looked at every leftover movie.
    auto reply = co_await scope_.app.bridge.invokeMethod("getRecoveredRecordings");
    if (!*alive || !context) co_return;
    if (!reply) {
        Log::e(kCategory, "getRecoveredRecordings failed: " + reply.error().text());
        co_return;
    }
    // A reply of another type is treated like an empty list, and entries that are not strings are
    // skipped below.
    const auto* list = reply.value().asList();
    if (!list || list->empty()) co_return;
    std::vector<std::string> paths;
    for (const auto& v : *list)
        if (auto s = v.asString()) paths.push_back(*s);
    if (paths.empty()) co_return;
    QStringList shown;
    for (const auto& p : paths) shown << qs(p);
    // The text names every recovered path but the button reveals only the first: for "a.mov" and
    // "b.mov" the notice lists "a.mov, b.mov" and opens the folder of "a.mov".
    HomeUiNoticeAction reveal{QString(), [this, first = paths.front()] { revealSavedFile(first).detach(); },
                              "common.showInFolder"};
    HomeUiNotice notice{std::nullopt, std::nullopt, HomeUiNoticeTone::warning, reveal};
    notice.notes = {{"notice.recordingsRecovered", {shown.join(QStringLiteral(", "))}}};
    scope_.uiState.setNotice(std::move(notice));
}

Task<void> HomeActions::handleRecordingFinalized(QWidget* contextWidget, std::string path) {
    QPointer<QWidget> context(contextWidget);
    auto alive = alive_;
    WorkspaceSettingsController& workspace = scope_.app.settings.workspace();
    if (path.empty() || !workspace.openFolderAfterStop()) co_return;
    // Read before the call below, which can change it. If the folder had already been opened in
    // this run, an answer of false is no failure, and the saved notice appears without the failure
    // note.
    const bool openedBefore = workspace.saveFolderOpenedThisRun();
    const bool opened = co_await workspace.openSaveFolderOncePerSession();
    // When the folder did open, the user already sees the file's place, so no notice is needed.
    if (!*alive || opened || !context) co_return;
    std::vector<HomeUiNoticeText> notes;
    if (!openedBefore) notes.push_back({"notice.openFolderFailed"});
    showSavedFileNotice(path, "notice.recordingSaved", std::move(notes));
}

// Both values are in seconds and wait here until exportFromUi builds its notice; the next export
// clears them.
void HomeActions::handleExportInputCutShort(double end, double declared) { exportCutShort_ = {{end, declared}}; }

void HomeActions::handleExportNotSynced() { exportNotSynced_ = true; }

void HomeActions::handleExportProgress(double progress) {
    if (hooks_.updateExportProgress) hooks_.updateExportProgress(progress);
}

// ---- Preview and settings --------------------------------------------------------------------

Task<void> HomeActions::closePreview(QWidget* contextWidget) {
    QPointer<QWidget> context(contextWidget);
    auto alive = alive_;
    bool close = true;
    // Without the hook the preview closes unasked. With it, an answer of false leaves the
    // recording and its preview untouched.
    if (hooks_.confirmCloseUnexported) close = co_await hooks_.confirmCloseUnexported(context);
    if (!*alive || !close) co_return;
    co_await scope_.recording.closePreview();
    // The player's error is cleared after the preview has closed, so an error raised while closing
    // does not stay behind.
    if (*alive) scope_.player.clearError();
}

Task<void> HomeActions::openSettings(QWidget* contextWidget) {
    QPointer<QWidget> context(contextWidget);
    HomeUiState& ui = scope_.uiState;
    if (ui.settingsOpen()) co_return;
    // Set before the route is opened, so that a second request arriving meanwhile ends at the test
    // above instead of opening the settings twice.
    ui.setSettingsOpen(true);
    // The callback runs when the view closes, possibly after the UI state was destroyed, so it
    // holds a guarded pointer and not this object.
    QPointer<HomeUiState> uiGuard(&ui);
    auto closed = [uiGuard] {
        if (uiGuard) uiGuard->setSettingsOpen(false);
    };
    bool opened = false;
    // The hook takes precedence; the named route is used only when no hook is set and the context
    // belongs to a PlatformApp.
    if (hooks_.openSettingsRoute) opened = hooks_.openSettingsRoute(context, closed);
    else if (auto* app = PlatformApp::of(context)) opened = app->pushNamed(QStringLiteral("/settings"), closed);
    // A view that never opened will not report its closing, so the flag is taken back here;
    // otherwise the settings could not be opened again.
    if (!opened) ui.setSettingsOpen(false);
    co_return;
}

Task<void> HomeActions::openSystemSettings(std::string pane) {
    auto alive = alive_;
    BridgeStatus s = co_await scope_.app.bridge.openSystemSettings(pane);
    if (s) co_return;
    // Logged before the alive test because it uses no member; the notice needs the UI state and
    // comes after it.
    Log::e(kCategory, "Failed to open system settings: " + s.error().text());
    if (!*alive) co_return;
    scope_.uiState.setNotice(openSettingsFailedNotice(s.error()));
}

Task<void> HomeActions::revealSavedFile(std::string path) {
    auto alive = alive_;
    const bool shown = co_await scope_.app.settings.workspace().revealFile(path);
    if (*alive && !shown) noticeFolderNotOpened();
}

Task<void> HomeActions::openSaveFolder() {
    auto alive = alive_;
    const bool shown = co_await scope_.app.settings.workspace().openSaveFolder();
    if (*alive && !shown) noticeFolderNotOpened();
}

void HomeActions::noticeFolderNotOpened() {
    scope_.uiState.setNotice(
        HomeUiNotice{std::nullopt, std::nullopt, HomeUiNoticeTone::error, std::nullopt, "notice.openFolderFailed"});
}

void HomeActions::clearToolbarErrors() {
    scope_.uiState.clearNotice();
    scope_.recording.clearError();
    scope_.devices.clearError();
    scope_.overlay.clearError();
}

// ---- Target mode and start-up ----------------------------------------------------------------

Task<void> HomeActions::setDisplayTargetMode(DisplayTargetMode mode) {
    auto alive = alive_;
    // The screen changes first, without waiting for storage or the native side. A failure in
    // either is only logged, and the chosen mode stays selected.
    scope_.uiState.setTargetMode(mode);
    Status saved = co_await scope_.prefs.saveDisplayTargetMode(mode);
    if (!saved) Log::e(kCategory, "Failed to persist display target mode", saved.error().description);
    if (!*alive) co_return;
    BridgeStatus told = co_await scope_.app.bridge.setDisplayTargetMode(static_cast<int>(mode));
    if (!*alive) co_return;
    if (!told) Log::e(kCategory, "Failed to set display target mode: " + told.error().text());
    // Only the window mode needs the list of windows, and it is reloaded after the native side has
    // been told of the mode.
    if (mode == DisplayTargetMode::singleAppWindow) co_await scope_.devices.reloadAppWindows();
}

Task<Status> HomeActions::hydrateStartupPrefs() {
    auto alive = alive_;
    HomeUiPrefs prefs = co_await scope_.prefs.load();
    // An object destroyed during the load is no start-up failure, so the result is ok and nothing
    // is restored.
    if (!*alive) co_return okStatus();
    scope_.uiState.setIndicatorPinned(prefs.indicatorPinned);
    scope_.uiState.setTargetMode(prefs.displayTargetMode);
    std::optional<std::string> failure;
    BridgeStatus pinned = co_await scope_.app.bridge.setRecordingIndicatorPinned(prefs.indicatorPinned);
    if (!*alive) co_return okStatus();
    if (!pinned) {
        failure = pinned.error().text();
    } else {
        // Sent only when the pinning call succeeded, so the reported failure is the first one.
        BridgeStatus mode = co_await scope_.app.bridge.setDisplayTargetMode(static_cast<int>(prefs.displayTargetMode));
        if (!*alive) co_return okStatus();
        if (!mode) failure = mode.error().text();
    }
    // Runs after a failed step too. Without it barStateReady() would stay false and the native bar
    // would never be sent its state.
    scope_.uiState.markHydrated();
    if (failure) co_return Error{"HomeActions", 1, *failure};
    co_return okStatus();
}

Task<BridgeStatus> HomeActions::applyInitialFileTemplate() { return scope_.app.bridge.setFileNameTemplate(); }

// ---- Pre-recording bar -----------------------------------------------------------------------

bool HomeActions::barStateReady() const {
    // All three must have loaded, or the bar would show defaults as if they were the user's
    // choices.
    return scope_.uiState.hydrated() && scope_.devices.hydrated() && scope_.overlay.hydrated();
}

engine::EncodableMap HomeActions::preRecordingBarState() const {
    using engine::EncodableValue;
    const auto& state = scope_.recording.state();
    const DeviceController& d = scope_.devices;
    // Decides both camera entries below, so they cannot disagree: a selected id of "none" is sent
    // as disabled with a null id.
    const bool cameraEnabled = cameraChosen(d.selectedCamId());
    // An absent id is sent as a null value, so its key is present in every map.
    auto optInt = [](std::optional<int64_t> v) { return v ? EncodableValue(*v) : EncodableValue(); };
    engine::EncodableMap m;
    auto put = [&m](const char* key, EncodableValue v) { m.emplace_back(EncodableValue(key), std::move(v)); };
    // Phase and target mode travel as the numbers of their enums, so reordering either enum
    // changes what the receiver reads.
    put("phase", EncodableValue(static_cast<int64_t>(state.phase)));
    put("sessionId", state.sessionId ? EncodableValue(*state.sessionId) : EncodableValue());
    put("countdownActive", EncodableValue(scope_.countdown.active()));
    put("targetMode", EncodableValue(static_cast<int64_t>(scope_.uiState.targetMode())));
    put("cameraEnabled", EncodableValue(cameraEnabled));
    put("micEnabled", EncodableValue(d.selectedAudioSourceId() != kNoMicrophone));
    put("systemAudioEnabled", EncodableValue(scope_.app.settings.recording().systemAudioEnabled()));
    put("updateAvailable", EncodableValue(scope_.app.bridge.updateAvailable().value()));
    put("selectedDisplayId", optInt(d.selectedDisplayId()));
    put("selectedAppWindowId", optInt(d.selectedAppWindowId()));
    put("selectedAudioSourceId", EncodableValue(d.selectedAudioSourceId()));
    put("selectedCamId", cameraEnabled ? EncodableValue(*d.selectedCamId()) : EncodableValue());
    return m;
}

void HomeActions::updateNativeBarState() {
    if (!barStateReady()) return;
    scope_.app.bridge.setPreRecordingBarState(engine::EncodableValue(preRecordingBarState())).detach();
}

void HomeActions::setTargetModeHere(DisplayTargetMode mode) {
    // Native bar selections hold for this run only: not stored.
    scope_.uiState.setTargetMode(mode);
    scope_.app.bridge.setDisplayTargetMode(static_cast<int>(mode)).detach();
}

// Maps a press in the native bar to the matching use case. The payload is only logged, and the
// actions are detached, so this returns without waiting for their results.
void HomeActions::handleNativeBarAction(QWidget* context, const std::string& type,
                                        const std::optional<engine::EncodableMap>& payload) {
    const std::string payloadText = payload ? encodableText(engine::EncodableValue(*payload)) : "null";
    Log::i(kCategory, "NativeBar action: " + type + ", payload: " + payloadText);
    if (type == "displayTapped") {
        setDisplayTargetMode(DisplayTargetMode::explicitId).detach();
    } else if (type == "windowTapped") {
        setDisplayTargetMode(DisplayTargetMode::singleAppWindow).detach();
    } else if (type == "areaTapped") {
        // The mode change and the region picking are both detached; the picker does not wait for
        // the mode to be stored.
        setDisplayTargetMode(DisplayTargetMode::areaRecording).detach();
        scope_.overlay.pickAreaRecordingRegion().detach();
    } else if (type == "cameraTapped") {
        scope_.overlay.cycleOverlayMode().detach();
    } else if (type == "micTapped") {
        DeviceController& d = scope_.devices;
        // Switching on takes the first listed source, not the one used before: with sources A and
        // B, turning B off and on again selects A. With an empty list the press changes nothing.
        if (d.selectedAudioSourceId() == kNoMicrophone) {
            if (!d.audioSources().empty()) d.setAudioSource(d.audioSources().front().id).detach();
        } else {
            d.setAudioSource(std::string(kNoMicrophone)).detach();
        }
    } else if (type == "systemAudioTapped") {
        auto& recording = scope_.app.settings.recording();
        recording.updateSystemAudioEnabled(!recording.systemAudioEnabled()).detach();
    } else if (type == "updateTapped") {
        scope_.app.bridge.checkForUpdates().detach();
    } else if (type == "recordTapped") {
        toggleRecording(context).detach();
    }
    // "closeTapped" and anything else: nothing.
}

// Takes over a selection made in the native bar. An id of the wrong type is logged and otherwise
// ignored.
void HomeActions::handleNativeSelectionChanged(const std::string& type, const engine::EncodableValue& id) {
    const std::string idText = id.isNull() ? "null" : encodableText(id);
    Log::i(kCategory, "Native selection changed: " + type + ", id: " + idText);
    Json data = Json::object();
    data["type"] = type;
    data["id"] = id.isNull() ? Json() : Json(idText);
    PelorinTelemetry::shared().addBreadcrumb("ui.selection", "Native selection changed", data).detach();

    DeviceController& d = scope_.devices;
    const std::optional<int64_t> asInt = id.asInt();
    const auto* asText = id.asString();
    if (type == "display") {
        // A display needs a number, so null is ignored here, whereas for a window, microphone or
        // camera it is passed on as no selection.
        if (asInt) {
            setTargetModeHere(DisplayTargetMode::explicitId);
            d.setDisplay(*asInt).detach();
        }
    } else if (type == "window") {
        if (asInt || id.isNull()) {
            setTargetModeHere(DisplayTargetMode::singleAppWindow);
            d.setAppWindow(asInt).detach();
        }
    } else if (type == "mic") {
        if (asText || id.isNull()) d.setAudioSource(asText ? std::optional<std::string>(*asText) : std::nullopt).detach();
    } else if (type == "camera") {
        if (asText || id.isNull()) {
            std::optional<std::string> cam = asText ? std::optional<std::string>(*asText) : std::nullopt;
            d.setCamSource(cam).detach();
            // Picking a real camera also turns the overlay on if it was off, since the camera
            // picture would not be shown otherwise. An overlay that is already on keeps its mode.
            if (cam && !cam->empty() && *cam != "none" && !scope_.overlay.overlayEnabled())
                scope_.overlay.setOverlayMode(OverlayMode::whileRecording).detach();
        }
    } else if (type == "mode") {
        // A number that matches no target mode is dropped.
        if (asInt)
            if (auto mode = displayTargetModeFromIndex(*asInt)) setTargetModeHere(*mode);
    }
    // Sent even when the selection was ignored, so the bar gets the state held here in place of
    // what it may have assumed.
    updateNativeBarState();
}

}  // namespace pelorin::app
