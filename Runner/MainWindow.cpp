#include "Runner/MainWindow.h"

#include "BuildInfo.h"
#include "Engine/EventChannel.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Channels/ChannelDispatcher.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/MenuBar/MenuBarController.h"
#include "Runner/Platform/Updates/UpdaterController.h"

#include <QPointer>
#include <QString>

namespace pelorin {

using engine::EncodableMap;
using engine::EncodableValue;

MainWindow::MainWindow(engine::EngineLaunchOptions options, QWidget* parent)
    : QMainWindow(parent), eventHandler_(std::make_shared<channels::AudioDevicesEventHandler>()) {
    setWindowTitle(build::kBundleName);
    resize(1280, 800);

    const QRect frame = geometry();
    engineView_ = new engine::EngineViewController(std::move(options), this);
    setCentralWidget(engineView_);
    setGeometry(frame);
    engineView_->setLaunchHandler([](const Status& status) {
        if (!status.ok())
            NativeLogger::log("ERROR", "Main", "UI library failed to start",
                              {{"error", status.error().description}});
    });

    channel_ = std::make_shared<engine::MethodChannel>("com.pelorin/screen_recorder", engineView_->engine().messenger());
    NativeLogger::setChannel(channel_);
    UpdaterController::shared()->setChannel(channel_);
    NativeLogger::info("Main", "Logger configured");
    // Problems met while loading the user defaults (a damaged file set aside) reach the log.
    foundation::UserDefaults::setLogHandler([](const std::string& level, const std::string& message) {
        NativeLogger::log(level, "Defaults", message);
    });
    openChannels();

    QPointer<MainWindow> weak(this);
    menuBarController_ = std::make_unique<MenuBarController>(
        [weak] { if (weak) weak->bringMainWindowToFront(); },
        [weak] { if (weak) weak->sendMenuBarToggleRequest(); });

    setMouseTracking(true);
}

MainWindow::~MainWindow() {
    NativeLogger::setChannel(nullptr);
}

void MainWindow::openChannels() {
    engine::BinaryMessenger* messenger = engineView_->engine().messenger();
    QPointer<MainWindow> weak(this);
    channel_->setMethodCallHandler([weak](const engine::MethodCall& call, engine::ChannelReply reply) {
        if (!weak) return reply->notImplemented();
        weak->handleMethodCall(call, std::move(reply));
    });
    engine::EventChannel("com.pelorin/screen_recorder/events", messenger).setStreamHandler(eventHandler_);
    engine::EventChannel("com.pelorin/updater/events", messenger).setStreamHandler(std::make_shared<UpdaterStreamHandler>());
}

void MainWindow::handleMethodCall(const engine::MethodCall& call, engine::ChannelReply reply) {
    channels::dispatchMethodCall(*this, call, std::move(reply));
}

// ---- pre-recording bar visibility --------------------------------------------------------------

void MainWindow::updatePreRecordingBarVisibility() {
    // The bar controller is made once the overlay exists; until then there is nothing to show.
}

void MainWindow::setAppPhase(int64_t phase) {
    bar_.setAppPhase(phase);
    updatePreRecordingBarVisibility();
}

void MainWindow::setAreaSelectionInProgress(bool inProgress) {
    bar_.isAreaSelectionInProgress = inProgress;
    updatePreRecordingBarVisibility();
}

void MainWindow::showPreRecordingBar() {
    if (bar_.showPreRecordingBar()) updatePreRecordingBarVisibility();
}

void MainWindow::togglePreRecordingBar() {
    const bool panelVisible = false;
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
    std::string eventType = type;
    foundation::MainQueue::async([weak, eventType] {
        if (weak) weak->eventHandler_->send(EncodableMap{{EncodableValue("type"), EncodableValue(eventType)}});
    });
}

void MainWindow::handleMicrophoneLevel(double linear, double dbfs) {
    eventHandler_->send(channels::microphoneLevelEvent(linear, dbfs));
}

void MainWindow::sendIndicatorStopTapped() { invokeOnUi("indicatorStopTapped"); }

void MainWindow::sendMenuBarToggleRequest() { invokeOnUi("menuBarToggleRequest"); }

void MainWindow::handleRecordingStateChanged(bool recording) {
    if (menuBarController_) menuBarController_->setRecording(recording);
    updatePreRecordingBarVisibility();
}

void MainWindow::handlePreRecordingBarAction(const std::string& action, const EncodableMap* payload) {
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
    setAreaSelectionInProgress(false);
    invokeOnUi("areaSelectionCleared");
}

void MainWindow::sendExportProgress(double progress) { invokeOnUi("updateExportProgress", EncodableValue(progress)); }

void MainWindow::bringMainWindowToFront() {
    QPointer<MainWindow> weak(this);
    foundation::MainQueue::async([weak] {
        if (!weak) return;
        if (weak->isMinimized()) weak->showNormal();
        weak->show();
        weak->raise();
        weak->activateWindow();
    });
}

}  // namespace pelorin
