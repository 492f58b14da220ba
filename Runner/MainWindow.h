#pragma once
// The one window that hosts the UI engine's view. Its set-up runs in one pass on the main
// thread in the constructor, so it is complete before the first channel message from the UI
// is handled (the engine launches the App from a later turn of the event loop): the engine's
// view, the method channel "com.pelorin/screen_recorder" (handed to the logger and the update
// checker), the event channels, the method-call dispatcher, the status-bar menu, and the
// callbacks through which native parts report to the UI.
//
// Threads and ownership: main thread only. The window owns the engine view (Qt parent), the
// channel, the screen-recorder event handler, the menu, the pre-recording bar flags and the quit
// guard (a quit waits for a running recording or export to end, see AppQuitGuard); every
// callback it installs holds it through a QPointer and does nothing once it is gone. As it goes,
// the bars and the facade go first and what they logged is delivered before the channel goes.
#include "Engine/Engine.h"
#include "Engine/MethodChannel.h"
#include "Runner/Channels/EventHandlers.h"
#include "Runner/Channels/PreRecordingBarVisibility.h"
#include "Runner/Platform/DisplayService.h"

#include <QMainWindow>
#include <memory>

namespace pelorin {

class AppQuitGuard;
class MenuBarController;
class PreRecordingBarController;
class ScreenRecorderFacade;

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(engine::EngineLaunchOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    engine::EngineViewController* engineView() const { return engineView_; }
    const std::shared_ptr<engine::MethodChannel>& channel() const { return channel_; }
    const DisplayService& displayService() const { return displays_; }
    MenuBarController* menuBarController() const { return menuBarController_.get(); }
    PreRecordingBarController* preRecordingBarController() const { return preRecordingBarController_.get(); }
    ScreenRecorderFacade& screenRecorder() const { return *screenRecorder_; }
    channels::AudioDevicesEventHandler& eventHandler() const { return *eventHandler_; }
    AppQuitGuard& quitGuard() const { return *quitGuard_; }

    // The UI-to-native direction of the method channel.
    void handleMethodCall(const engine::MethodCall& call, engine::ChannelReply reply);

    // Pre-recording bar visibility: the flags and the operations that move them; each applies
    // the rule at its end.
    const channels::PreRecordingBarVisibility& barFlags() const { return bar_; }
    void updatePreRecordingBarVisibility();
    void setAppPhase(int64_t phase);
    void setCountdownActive(bool active) { bar_.isCountdownActive = active; }
    void setAreaSelectionInProgress(bool inProgress);
    void showPreRecordingBar();
    void togglePreRecordingBar();
    void setPreRecordingBarEnabled(bool enabled);

    // Native-to-UI: events on the screen-recorder channel and calls on the method channel.
    void sendDeviceListChanged(const char* type);
    void handleMicrophoneLevel(const MicrophoneLevelSample& sample);
    void sendIndicatorStopTapped();
    void sendMenuBarToggleRequest();
    void handleRecordingStateChanged(bool recording);
    void handlePreRecordingBarAction(const std::string& action, const engine::EncodableMap* payload);
    void sendCameraOverlayMoved(const engine::EncodableMap& position);
    void handleAreaSelectionCleared();
    void sendExportProgress(double progress);
    // The exported recording's pictures end at `end` seconds though its header says `declared`.
    void sendExportCutShort(double end, double declared);
    // The export could not be synced to the disk, so the recording was kept.
    void sendExportNotSynced();
    void sendRecordingStarted(const std::string& sessionId);
    void sendRecordingFinalized(const std::string& sessionId, const std::string& path);
    void sendRecordingFailed(const engine::EncodableMap& failure);
    // Sends a workflow event when the UI listens.
    void emitWorkflowEvent(const engine::EncodableMap& event);
    // The area selection of "pickAreaRecordingRegion" ended.
    void areaPickFinished();

    // Brings the window forward on a later turn of the main loop.
    void bringMainWindowToFront();

protected:
    // Closing the main window ends the application (through the quit guard), whatever
    // overlays are still on screen.
    void closeEvent(QCloseEvent* event) override;

private:
    void registerPreviewViewFactory();
    void openChannels();
    void wireFacadeCallbacks();
    void createPreRecordingBar();
    void invokeOnUi(const std::string& method, const engine::EncodableValue& arguments = {});

    engine::EngineViewController* engineView_ = nullptr;  // owned through Qt parenting
    std::shared_ptr<engine::MethodChannel> channel_;
    std::shared_ptr<channels::AudioDevicesEventHandler> eventHandler_;
    std::shared_ptr<ScreenRecorderFacade> screenRecorder_;
    std::unique_ptr<MenuBarController> menuBarController_;
    std::unique_ptr<PreRecordingBarController> preRecordingBarController_;
    AppQuitGuard* quitGuard_ = nullptr;  // owned through Qt parenting
    channels::PreRecordingBarVisibility bar_;
    DisplayService displays_;
};

}  // namespace pelorin
