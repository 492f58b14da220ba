/*
 * Connects the app's controllers to the recording sidebar. currentValues reads the controllers
 * into one snapshot for the sidebar, and makeCallbacks turns the sidebar's edits into controller
 * calls that run detached. A change signal from a controller schedules a refresh, and several
 * signals in a row end in a single new snapshot. The callbacks hold references to the controllers,
 * which therefore have to outlive the sidebar.
 */
#include "App/app/home/recording_options/recording_sidebar_container.h"

#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/core/devices/device_controller.h"

#include <QTimer>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

// "Refresh cameras (Ctrl+R)": the Refresh Devices binding, for the lists that shortcut reloads.
QString withBinding(const QString& title, SettingsController& settings) {
    // Read again for each snapshot, so a changed shortcut shows up with the next refresh. An empty
    // key text leaves the title without brackets.
    const QString caps = settings.shortcuts().config().binding(AppShortcutAction::refreshDevices).keyCapText();
    return caps.isEmpty() ? title : title + QStringLiteral(" (") + caps + QStringLiteral(")");
}

// Applies a new target mode in order: screen state, stored setting, native bridge, window list.
// The alive flag is a shared copy, so it can still be read after the container is gone.
Task<void> storeAndSendTargetMode(HomeUiState& uiState, NativeBridge& bridge, DeviceController& devices,
                                  StoreOpener openStore, DisplayTargetMode mode, std::shared_ptr<bool> alive) {
    // Done ahead of the first wait, so the screen does not depend on the store being opened.
    uiState.setTargetMode(mode);
    const int index = static_cast<int>(mode);
    // If no store can be opened the mode is not saved, but it still goes to the bridge. The write
    // uses only the store and the index, so it needs no alive check before it.
    if (auto store = co_await openStore(); store) co_await store->setInt("displayTargetMode", index);
    // The container may have been destroyed during the wait. The flag is checked after a wait and
    // before the bridge or the device controller is used again.
    if (!*alive) co_return;
    co_await bridge.setDisplayTargetMode(index);
    if (!*alive) co_return;
    // Only this mode offers a choice of windows, so the list is not reloaded for the others.
    if (mode == DisplayTargetMode::singleAppWindow) co_await devices.reloadAppWindows();
}

}  // namespace

RecordingSidebarContainer::RecordingSidebarContainer(RecordingOptionsDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
    setObjectName(QStringLiteral("recording_sidebar_container"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // Needs deps_, which the initialiser list has already filled, and must come before the
    // connections below because a refresh writes to sidebar_.
    sidebar_ = new RecordingOptionsSidebar(currentValues(), makeCallbacks(), deps_.openStore, this);
    l->addWidget(sidebar_);
    // The explicit list type turns the five different controller pointers into their common base,
    // so that one connect call serves them all.
    for (ChangeNotifier* source : std::initializer_list<ChangeNotifier*>{
             &deps_.devices, &deps_.overlay, &deps_.uiState, &deps_.settings, &deps_.recording})
        connect(source, &ChangeNotifier::changed, this, &RecordingSidebarContainer::scheduleRefresh);
}

// Tells a target mode change that is still waiting to stop before it uses the controllers.
RecordingSidebarContainer::~RecordingSidebarContainer() { *alive_ = false; }

void RecordingSidebarContainer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The root relabels the tree after a language change; follow it once placed under it.
    if (root_) return;
    // When no root is found the pointer stays null, and the next show event tries again. Once it
    // is found, the early return above keeps the signal from being connected twice.
    root_ = PlatformApp::of(this);
    if (!root_) return;
    language_ = root_->l10n().language();
    connect(root_, &PlatformApp::refreshRequested, this, [this] {
        // A refresh request that brings no new language ends here, so the texts are rebuilt only
        // when needed.
        if (!root_ || root_->l10n().language() == language_) return;
        language_ = root_->l10n().language();
        retranslate();
    });
    // The sidebar was filled in the constructor, perhaps before the root could be reached, so its
    // texts may be in another language. This tooltip serves as the test because it is plain
    // translated text with no shortcut in it.
    if (sidebar_->values().source.refreshDisplaysTooltip != currentValues().source.refreshDisplaysTooltip) retranslate();
}

// Merges bursts of changes: the first one queues a refresh for the next pass of the event loop,
// and those that follow before it runs are covered by it.
void RecordingSidebarContainer::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    // With this as the context object, Qt drops the call if the container is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change raised during it queues another one instead
        // of being lost.
        refreshPending_ = false;
        refresh();
    });
}

void RecordingSidebarContainer::refresh() { sidebar_->setValues(currentValues()); }

// The refresh is needed as well, because the tooltips are translated in currentValues and reach
// the sidebar as values.
void RecordingSidebarContainer::retranslate() {
    sidebar_->retranslate();
    refresh();
}

// Reads everything afresh and keeps nothing between calls, so the result does not depend on which
// controller reported a change.
RecordingSidebarValues RecordingSidebarContainer::currentValues() const {
    const auto& dc = deps_.devices;
    const auto& oc = deps_.overlay;
    auto& rs = deps_.settings.recording();
    // The options lock from the start call until idle or the preview is ready; the hints
    // speak of the recording itself.
    const bool locked = deps_.recording.recordingOptionsLocked();
    const bool recordingNow = deps_.recording.isRecording();

    RecordingSidebarValues v;
    v.isRecording = locked;
    v.recordingNow = recordingNow;
    v.source.isRecording = locked;
    v.source.targetMode = deps_.uiState.targetMode();
    v.source.displays = dc.displays();
    v.source.selectedDisplayId = dc.selectedDisplayId();
    v.source.windows = dc.appWindows();
    v.source.selectedWindowId = dc.selectedAppWindowId();
    v.source.areaDisplayId = oc.areaDisplayId();
    v.source.areaRect = oc.areaRect();
    v.source.refreshDisplaysTooltip = PlatformApp::l10nOf(this).text("options.refreshDisplays");

    v.audio.isRecording = locked;
    v.audio.sources = dc.audioSources();
    v.audio.selectedId = dc.selectedAudioSourceId();
    v.audio.loading = dc.loadingAudio();
    v.audio.systemAudio = rs.systemAudioEnabled();
    v.audio.excludeMic = rs.excludeMicFromSystemAudio();
    // Filled by position: linear level, level in dBFS, then the low-level flag. The order has to
    // match the fields of the target type.
    v.audio.level = {dc.micLevelLinear(), dc.micLevelDbfs(), dc.micIsLow()};
    v.audio.refreshTooltip = withBinding(PlatformApp::l10nOf(this).text("options.refreshAudio"), deps_.settings);

    v.cursorMode = oc.cursorMode();
    v.cursorEnabled = oc.cursorEnabled();
    v.cursorLinked = oc.cursorLinked();

    v.camera.isRecording = locked;
    v.camera.cams = dc.cams();
    v.camera.selectedId = dc.selectedCamId();
    v.camera.loading = dc.loadingCams();
    v.camera.refreshTooltip = withBinding(PlatformApp::l10nOf(this).text("options.refreshCameras"), deps_.settings);

    auto& o = v.overlay;
    // Takes the actual recording state, unlike the other sections, which take the lock. The
    // overlay controls use it only for their hint.
    o.isRecording = recordingNow;
    o.mode = oc.overlayMode();
    o.shape = oc.overlayShape();
    o.size = oc.overlaySize();
    o.shadow = oc.overlayShadow();
    o.border = oc.overlayBorder();
    o.position = oc.overlayPosition();
    o.customPosition = oc.useCustomPosition();
    o.roundness = oc.overlayRoundness();
    o.opacity = oc.overlayOpacity();
    o.mirror = oc.overlayMirror();
    // The sidebar's glow is what the controller calls the recording highlight; makeCallbacks uses
    // the same pairing in the other direction.
    o.glow = oc.recordingHighlightEnabled();
    o.glowStrength = oc.recordingHighlightStrength();
    o.borderWidth = oc.overlayBorderWidth();
    o.borderColor = oc.overlayBorderColor();
    o.chromaKey = oc.chromaKeyEnabled();
    o.chromaStrength = oc.chromaKeyStrength();
    o.chromaColor = oc.chromaKeyColor();

    v.output.isRecording = locked;
    v.output.frameRate = rs.captureFrameRate();
    v.output.autoStopEnabled = rs.autoStopEnabled();
    v.output.autoStopAfter = rs.autoStopAfter();
    v.output.countdownEnabled = rs.countdownEnabled();
    v.output.countdownSeconds = rs.countdownDuration();
    v.excludeRecorderApp = rs.excludeRecorderAppFromCapture();
    return v;
}

// A handler supplied in the dependencies replaces the built-in steps completely, including the
// saving and the bridge call. Otherwise the coroutine above runs detached, with its own share of
// the alive flag.
void RecordingSidebarContainer::changeTargetMode(DisplayTargetMode mode) {
    if (deps_.setDisplayTargetMode) {
        deps_.setDisplayTargetMode(mode);
        return;
    }
    storeAndSendTargetMode(deps_.uiState, deps_.settings.bridge(), deps_.devices, deps_.openStore, mode, alive_).detach();
}

// Each edit starts a task and returns without waiting for it. The sidebar gets the outcome later,
// through the controller's change signal and a refresh.
RecordingSidebarCallbacks RecordingSidebarContainer::makeCallbacks() {
    // These locals are references, so the lambdas that capture them by reference are bound to the
    // controllers themselves and stay valid after this function returns.
    auto& dc = deps_.devices;
    auto& oc = deps_.overlay;
    auto& rs = deps_.settings.recording();
    HomeUiState* screen = &deps_.uiState;
    RecordingSidebarCallbacks cb;

    // Goes through the container and not straight to a controller, because changeTargetMode first
    // has to look for a supplied handler.
    cb.source.targetModeChanged = [this](DisplayTargetMode m) { changeTargetMode(m); };
    cb.source.displayChanged = [&dc](std::optional<int64_t> id) { dc.setDisplay(id).detach(); };
    cb.source.refreshDisplays = [&dc] { dc.reloadDisplays().detach(); };
    cb.source.windowChanged = [&dc](std::optional<int64_t> id) { dc.setAppWindow(id).detach(); };
    cb.source.refreshWindows = [&dc] { dc.reloadAppWindows().detach(); };
    cb.source.pickArea = [&oc] { oc.pickAreaRecordingRegion().detach(); };
    cb.source.revealArea = [&oc] { oc.revealAreaRecordingRegion().detach(); };
    cb.source.clearArea = [&oc] { oc.clearAreaRecordingSelection().detach(); };

    cb.audio.microphoneChanged = [&dc](std::string id) { dc.setAudioSource(std::move(id)).detach(); };
    cb.audio.refresh = [&dc] { dc.reloadAudioSources().detach(); };
    cb.audio.systemAudioChanged = [&rs](bool on) { rs.updateSystemAudioEnabled(on).detach(); };
    cb.audio.excludeMicChanged = [&rs](bool on) { rs.updateExcludeMicFromSystemAudio(on).detach(); };
    // The cursor mode call also takes the screen state, which is why this lambda captures a second
    // pointer.
    cb.cursorModeChanged = [&oc, screen](OverlayMode m) { oc.setCursorMode(screen, m).detach(); };

    cb.camera.refresh = [&dc] { dc.reloadCameras().detach(); };
    cb.camera.cameraChanged = [&dc](std::string id) { dc.setCamSource(std::move(id)).detach(); };

    auto& o = cb.overlay;
    o.mode = [&oc](OverlayMode m) { oc.setOverlayMode(m).detach(); };
    o.shape = [&oc](OverlayShape s) { oc.setOverlayShape(s).detach(); };
    o.size = [&oc](double v) { oc.setOverlaySize(v).detach(); };
    o.shadow = [&oc](OverlayShadow s) { oc.setOverlayShadow(s).detach(); };
    o.border = [&oc](OverlayBorder b) { oc.setOverlayBorder(b).detach(); };
    o.position = [&oc](OverlayPosition p) { oc.setOverlayPosition(p).detach(); };
    o.roundness = [&oc](double v) { oc.setOverlayRoundness(v).detach(); };
    o.opacity = [&oc](double v) { oc.setOverlayOpacity(v).detach(); };
    o.mirror = [&oc](bool on) { oc.setOverlayMirror(on).detach(); };
    o.glow = [&oc](bool on) { oc.setOverlayRecordingHighlightEnabled(on).detach(); };
    // The value is already a fraction here; the overlay section has divided the slider's percent
    // by 100.
    o.glowStrength = [&oc](double v) { oc.setOverlayRecordingHighlightStrength(v).detach(); };
    o.borderWidth = [&oc](double v) { oc.setOverlayBorderWidth(v).detach(); };
    o.borderColor = [&oc](uint32_t argb) { oc.setOverlayBorderColor(argb).detach(); };
    o.chromaKey = [&oc](bool on) { oc.setChromaKeyEnabled(on).detach(); };
    o.chromaStrength = [&oc](double v) { oc.setChromaKeyStrength(v).detach(); };
    o.chromaColor = [&oc](uint32_t argb) { oc.setChromaKeyColor(argb).detach(); };

    cb.output.frameRateChanged = [&rs](int fps) { rs.updateCaptureFrameRate(fps).detach(); };
    cb.output.autoStopEnabledChanged = [&rs](bool on) { rs.updateAutoStopEnabled(on).detach(); };
    cb.output.autoStopAfterChanged = [&rs](std::chrono::seconds d) { rs.updateAutoStopAfter(d).detach(); };
    cb.output.countdownEnabledChanged = [&rs](bool on) { rs.updateCountdownEnabled(on).detach(); };
    cb.output.countdownChanged = [&rs](int s) { rs.updateCountdownDuration(s).detach(); };
    cb.excludeRecorderAppChanged = [&rs](bool on) { rs.updateExcludeRecorderAppFromCapture(on).detach(); };
    return cb;
}

}  // namespace pelorin::app
