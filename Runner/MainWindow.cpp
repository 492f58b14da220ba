/*
 * Builds the main window around an engine view and links the UI in it to the native side. UI calls
 * enter through the method channel's handler and go on to the dispatcher; callbacks from the
 * facade, the menu bar and the pre-recording bar travel the other way as channel calls or events.
 * Whether the bar shows is worked out from the state in bar_, which is updated before the bar is
 * refreshed. The channel has to exist before the logger, the updater and the bar are given it, and
 * the destructor ends the bars and the facade before it flushes and detaches the logger.
 */
#include "Runner/MainWindow.h"

#include "BuildInfo.h"
#include "Engine/EventChannel.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/AppQuitGuard.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Channels/ChannelDispatcher.h"
#include "Runner/Channels/PreviewEventHandlers.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"
#include "Runner/Preview/PreviewSlots.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/MenuBar/MenuBarController.h"
#include "Runner/Platform/Updates/UpdaterController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QString>

namespace pelorin {

using engine::EncodableMap;
using engine::EncodableValue;

MainWindow::MainWindow(engine::EngineLaunchOptions options, QWidget* parent)
    : QMainWindow(parent),
      eventHandler_(std::make_shared<channels::AudioDevicesEventHandler>()),
      screenRecorder_(ScreenRecorderFacade::create()) {
    setWindowTitle(build::kBundleName);
    resize(1280, 800);

    // Taken before the view goes in and set again afterwards, so that installing the view leaves
    // the window at the size given above.
    const QRect frame = geometry();
    engineView_ = new engine::EngineViewController(std::move(options), this);
    setCentralWidget(engineView_);
    setGeometry(frame);
    registerPreviewViewFactory();
    engineView_->setLaunchHandler([](const Status& status) {
        if (!status.ok())
            NativeLogger::log("ERROR", "Main", "UI library failed to start",
                              {{"error", status.error().description}});
    });

    // Needs the engine view for its messenger, so it cannot move above it. The logger, the updater
    // and the pre-recording bar share this one channel object.
    channel_ = std::make_shared<engine::MethodChannel>("com.pelorin/screen_recorder", engineView_->engine().messenger());
    // From here records are bound for this channel, but they wait in the logger until the UI calls
    // "logReceiverReady"; the record logged just below is one of them.
    NativeLogger::setChannel(channel_);
    UpdaterController::shared()->setChannel(channel_);
    NativeLogger::info("Main", "Logger configured");
    // Problems met while loading the user defaults (a damaged file set aside) reach the log.
    foundation::UserDefaults::setLogHandler([](const std::string& level, const std::string& message) {
        NativeLogger::log(level, "Defaults", message);
    });
    openChannels();
    // Comes after the channel is made, because the pre-recording bar takes a copy of channel_ when
    // it is constructed.
    wireFacadeCallbacks();
    quitGuard_ = new AppQuitGuard(screenRecorder_, this);
    setMouseTracking(true);
}

void MainWindow::registerPreviewViewFactory() {
    engine::PluginRegistrar* registrar = engineView_->registrarForPlugin(InlinePreviewViewFactory::kPluginName);
    // The engine owns the messenger for as long as the window lives.
    std::shared_ptr<engine::BinaryMessenger> messenger(registrar->messenger(), [](engine::BinaryMessenger*) {});
    registrar->registerViewFactory(InlinePreviewViewFactory::kViewType,
                                   std::make_shared<InlinePreviewViewFactory>(std::move(messenger)));
}

// The facade's callbacks, the status-bar menu and the pre-recording bar, in the start-up order.
void MainWindow::wireFacadeCallbacks() {
    ScreenRecorderFacade& facade = *screenRecorder_;
    // The callbacks can outlive the window, so they hold a pointer that turns null with it and
    // then do nothing. It is still set while the destructor's body runs, so callbacks that fire
    // during the teardown do reach the window.
    QPointer<MainWindow> weak(this);
    facade.onDevicesChanged = [weak] { if (weak) weak->sendDeviceListChanged("audioSourcesChanged"); };
    facade.onVideoDevicesChanged = [weak] { if (weak) weak->sendDeviceListChanged("videoSourcesChanged"); };
    facade.onMicrophoneLevel = [weak](const MicrophoneLevelSample& s) { if (weak) weak->handleMicrophoneLevel(s); };
    facade.onIndicatorStopTapped = [weak] { if (weak) weak->sendIndicatorStopTapped(); };

    menuBarController_ = std::make_unique<MenuBarController>(
        [weak] { if (weak) weak->bringMainWindowToFront(); },
        [weak] { if (weak) weak->sendMenuBarToggleRequest(); });
    facade.onRecordingStateChanged = [weak](bool recording) { if (weak) weak->handleRecordingStateChanged(recording); };
    createPreRecordingBar();

    facade.onRecordingStarted = [weak](const std::string& sessionId) {
        // Logged before the window is tested, so the record is made even when there is no window
        // left to tell.
        NativeLogger::debug("Recording", "Recording started callback from facade");
        if (weak) weak->sendRecordingStarted(sessionId);
    };
    facade.onRecordingFinalized = [weak](const std::string& sessionId, const std::string& path) {
        NativeLogger::debug("Recording", "Recording finalized callback from facade. Path: " + path);
        if (weak) weak->sendRecordingFinalized(sessionId, path);
    };
    facade.onRecordingFailed = [weak](const EncodableMap& failure) { if (weak) weak->sendRecordingFailed(failure); };
    facade.onCameraOverlayMoved = [weak](const EncodableMap& position) { if (weak) weak->sendCameraOverlayMoved(position); };
    facade.onAreaSelectionCleared = [weak] { if (weak) weak->handleAreaSelectionCleared(); };
}

void MainWindow::createPreRecordingBar() {
    // The bar's services hold the facade weakly, so they neither prolong its life nor call it once
    // it is gone.
    std::weak_ptr<ScreenRecorderFacade> facade = screenRecorder_;
    PreRecordingBarServices services = PreRecordingBarServices::systemLists();
    services.setDisplayTargetMode = [facade](int mode) {
        if (auto f = facade.lock()) f->setDisplayTargetMode(double(mode), nullptr);
    };
    services.setDisplay = [facade](std::optional<uint32_t> id) {
        // No id is passed on as no id and not as 0. Each 32-bit id fits a double exactly, so 7
        // goes out as 7.0.
        if (auto f = facade.lock()) f->setDisplay(id ? std::optional<double>(*id) : std::nullopt, nullptr);
    };
    services.setAppWindowTarget = [facade](std::optional<uint32_t> id) {
        if (auto f = facade.lock()) f->setAppWindowTarget(id ? std::optional<double>(*id) : std::nullopt, nullptr);
    };
    services.selectAudioDevice = [facade](std::optional<std::string> id) -> Status {
        auto f = facade.lock();
        // With the facade gone there is nothing to select, and the bar is told success, not an
        // error.
        if (!f) return okStatus();
        auto chosen = f->selectAudioDevice(id);
        if (!chosen) return chosen.error();
        return okStatus();
    };
    services.setVideoSource = [facade](std::optional<std::string> id) {
        if (auto f = facade.lock()) f->setVideoSource(id, nullptr);
    };
    preRecordingBarController_ = std::make_unique<PreRecordingBarController>(std::move(services), channel_);
    QPointer<MainWindow> weak(this);
    preRecordingBarController_->onAction = [weak](const std::string& action, const std::optional<EncodableMap>& payload) {
        // The pointer refers to the caller's map and holds only for the length of this call; null
        // means that the action came without a payload.
        if (weak) weak->handlePreRecordingBarAction(action, payload ? &*payload : nullptr);
    };
}

MainWindow::~MainWindow() {
    // The bars and the facade end first, in their members' order, so that what they log as they
    // end reaches the UI while its end of the channel is still there.
    preRecordingBarController_.reset();
    menuBarController_.reset();
    screenRecorder_.reset();
    // Has to stand between the resets above and the detaching below: earlier it would miss what
    // the bars and the facade log as they end, later there would be no channel to send on. It
    // sends at once because the event loop may not turn again.
    NativeLogger::deliverPending();
    // Drops what the outbox still holds and ends the waiting for a window, so records logged after
    // this are discarded.
    NativeLogger::setChannel(nullptr);
}

void MainWindow::openChannels() {
    engine::BinaryMessenger* messenger = engineView_->engine().messenger();
    engine::EventChannel("com.pelorin/player/events", messenger).setStreamHandler(std::make_shared<channels::PlayerEventHandler>());
    engine::EventChannel("com.pelorin/workflow/events", messenger)
        .setStreamHandler(std::make_shared<channels::WorkflowEventHandler>());
    QPointer<MainWindow> weak(this);
    // The dispatcher comes after the player and workflow channels and before the other two.
    channel_->setMethodCallHandler([weak](const engine::MethodCall& call, engine::ChannelReply reply) {
        // A call that comes in after the window has gone still gets an answer, so the caller is
        // not left waiting.
        if (!weak) return reply->notImplemented();
        weak->handleMethodCall(call, std::move(reply));
    });
    // This handler is a member, unlike the other three, because the window itself sends device and
    // microphone events through it.
    engine::EventChannel("com.pelorin/screen_recorder/events", messenger).setStreamHandler(eventHandler_);
    engine::EventChannel("com.pelorin/updater/events", messenger).setStreamHandler(std::make_shared<UpdaterStreamHandler>());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The base class goes first because it settles whether the event is accepted, which the next
    // line reads.
    QMainWindow::closeEvent(event);
    if (!event->isAccepted() || !QGuiApplication::quitOnLastWindowClosed()) return;
    // After the close has finished; the quit guard holds it while a recording or export ends.
    QPointer<MainWindow> weak(this);
    foundation::MainQueue::async([weak] {
        // Visibility is tested when the task runs, not when it is posted: a window shown again in
        // the meantime, for example from the menu bar, keeps the program running.
        if (weak && !weak->isVisible()) QCoreApplication::quit();
    });
}

void MainWindow::handleMethodCall(const engine::MethodCall& call, engine::ChannelReply reply) {
    channels::dispatchMethodCall(*this, call, std::move(reply));
}

// ---- pre-recording bar visibility --------------------------------------------------------------

void MainWindow::updatePreRecordingBarVisibility() {
    // The controller is null until wireFacadeCallbacks() has made it and again once the destructor
    // has reset it, while the facade may still report state changes.
    if (preRecordingBarController_) preRecordingBarController_->setVisible(bar_.shouldShowPreRecordingBar());
}

void MainWindow::setAppPhase(int64_t phase) {
    // The state is changed first, since the refresh reads it to decide; the other setters keep the
    // same order.
    bar_.setAppPhase(phase);
    updatePreRecordingBarVisibility();
}

void MainWindow::setAreaSelectionInProgress(bool inProgress) {
    bar_.isAreaSelectionInProgress = inProgress;
    updatePreRecordingBarVisibility();
}

void MainWindow::showPreRecordingBar() {
    // bar_ tells by its result whether the request calls for a refresh; on false the bar is left
    // as it is.
    if (bar_.showPreRecordingBar()) updatePreRecordingBarVisibility();
}

void MainWindow::togglePreRecordingBar() {
    // The toggle starts from what is really on screen, not from what bar_ would want. A missing
    // controller or panel counts as hidden.
    const bool panelVisible = preRecordingBarController_ && preRecordingBarController_->panel() &&
                              preRecordingBarController_->panel()->isVisible();
    if (bar_.togglePreRecordingBar(panelVisible)) updatePreRecordingBarVisibility();
}

void MainWindow::setPreRecordingBarEnabled(bool enabled) {
    bar_.setPreRecordingBarEnabled(enabled);
    updatePreRecordingBarVisibility();
}

// ---- native-to-UI --------------------------------------------------------------------------------

void MainWindow::invokeOnUi(const std::string& method, const EncodableValue& arguments) {
    if (channel_) channel_->invokeMethod(method, arguments);
}

void MainWindow::sendDeviceListChanged(const char* type) {
    // Device notifications may arrive on another thread: the event leaves from the main thread.
    QPointer<MainWindow> weak(this);
    // Copied into a string because the task runs after this call has returned, when the caller's
    // pointer need not be valid any more.
    std::string eventType = type;
    foundation::MainQueue::async([weak, eventType] {
        if (weak) weak->eventHandler_->send(EncodableMap{{EncodableValue("type"), EncodableValue(eventType)}});
    });
}

void MainWindow::handleMicrophoneLevel(const MicrophoneLevelSample& sample) {
    // Sent at once on the calling thread, without the detour over the main queue that device list
    // changes take.
    eventHandler_->send(channels::microphoneLevelEvent(sample));
}

void MainWindow::sendIndicatorStopTapped() { invokeOnUi("indicatorStopTapped"); }

void MainWindow::sendMenuBarToggleRequest() { invokeOnUi("menuBarToggleRequest"); }

void MainWindow::handleRecordingStateChanged(bool recording) {
    if (menuBarController_) menuBarController_->setRecording(recording);
    // Nothing in bar_ is changed here; the decision is only made again now that the recording
    // state is different.
    updatePreRecordingBarVisibility();
}

void MainWindow::handlePreRecordingBarAction(const std::string& action, const EncodableMap* payload) {
    // Two actions also change native state before the UI hears of them: closing dismisses the bar
    // for the current cycle, and choosing an area marks a selection as running. Every action,
    // these two included, is then forwarded to the UI.
    if (action == "closeTapped") {
        bar_.dismissForCurrentCycle();
        updatePreRecordingBarVisibility();
    } else if (action == "areaTapped") {
        setAreaSelectionInProgress(true);
    }
    invokeOnUi("preRecordingBarAction", EncodableValue(channels::preRecordingBarActionArguments(action, payload)));
}

void MainWindow::sendCameraOverlayMoved(const EncodableMap& position) {
    invokeOnUi("cameraOverlayMoved", EncodableValue(position));
}

void MainWindow::handleAreaSelectionCleared() {
    // Ends the state that "areaTapped" began, and does so before the UI is told, so that a call
    // the UI makes in response finds the bar up to date.
    setAreaSelectionInProgress(false);
    invokeOnUi("areaSelectionCleared");
}

void MainWindow::sendRecordingStarted(const std::string& sessionId) {
    emitWorkflowEvent({{EncodableValue("type"), EncodableValue("recordingStarted")},
                       {EncodableValue("sessionId"), EncodableValue(sessionId)}});
}

void MainWindow::sendRecordingFinalized(const std::string& sessionId, const std::string& path) {
    emitWorkflowEvent({{EncodableValue("type"), EncodableValue("recordingFinalized")},
                       {EncodableValue("sessionId"), EncodableValue(sessionId)},
                       {EncodableValue("path"), EncodableValue(path)}});
}

// The map goes out just as the facade built it; no "type" or "sessionId" is added here as in the
// two events above.
void MainWindow::sendRecordingFailed(const EncodableMap& failure) { emitWorkflowEvent(failure); }

void MainWindow::emitWorkflowEvent(const EncodableMap& event) {
    // Workflow events use the sink held by PreviewSlots, not the method channel. With no sink set
    // the event is dropped; it is not kept for a later listener.
    if (auto& sink = PreviewSlots::currentWorkflowEventSink()) sink(event);
}

void MainWindow::areaPickFinished() {
    // Ends the selection like handleAreaSelectionCleared() but sends the UI no
    // "areaSelectionCleared".
    bar_.isAreaSelectionInProgress = false;
    if (preRecordingBarController_) preRecordingBarController_->setVisible(bar_.shouldShowPreRecordingBar());
}

void MainWindow::sendExportProgress(double progress) { invokeOnUi("updateExportProgress", EncodableValue(progress)); }

void MainWindow::sendExportCutShort(double end, double declared) {
    invokeOnUi("exportInputCutShort", EncodableMap{{EncodableValue("endSeconds"), EncodableValue(end)},
                                                   {EncodableValue("declaredSeconds"), EncodableValue(declared)}});
}

void MainWindow::sendExportNotSynced() { invokeOnUi("exportNotSynced"); }

void MainWindow::bringMainWindowToFront() {
    QPointer<MainWindow> weak(this);
    // Posted so that the window is raised on the main thread in a later turn of the loop; by then
    // it may be gone, hence the test.
    foundation::MainQueue::async([weak] {
        if (!weak) return;
        // show() alone would leave a minimized window minimized, so it is restored first.
        if (weak->isMinimized()) weak->showNormal();
        weak->show();
        weak->raise();
        // raise() only changes the stacking order; this asks for the keyboard focus as well.
        weak->activateWindow();
    });
}

}  // namespace pelorin
