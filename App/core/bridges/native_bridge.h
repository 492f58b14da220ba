#pragma once
// NativeBridge: the UI's one client of the native host's channels. It owns the UI end of the
// method channel "com.pelorin/screen_recorder" and of the event channels
// "com.pelorin/workflow/events", "com.pelorin/player/events" and "com.pelorin/updater/events";
// tells the native side, as it is made, that it receives the native "log" records
// ("logReceiverReady"); offers typed operations, a generic invokeMethod, the workflow and player
// events as signals (their channel is listened to from the first connection on), the
// update-available flag and update-check failures, and the callback slots of the native-to-UI
// calls.
//
// Threads and ownership: main thread only. One shared instance made by createShared() at
// start-up (tests construct their own on a test messenger); it lives for the process, and its
// channels and subscriptions are never closed. Replies always arrive queued, never inline.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/bridge_result.h"
#include "App/core/zoom/zoom_segment.h"
#include "Engine/EventChannel.h"
#include "Engine/MethodChannel.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

inline constexpr const char* kMethodChannelName = "com.pelorin/screen_recorder";
inline constexpr const char* kWorkflowEventsName = "com.pelorin/workflow/events";
inline constexpr const char* kPlayerEventsName = "com.pelorin/player/events";
inline constexpr const char* kUpdaterEventsName = "com.pelorin/updater/events";
inline constexpr const char* kScreenRecorderEventsName = "com.pelorin/screen_recorder/events";
inline constexpr const char* kFileNameTemplate = "{appname}_{date}_{time}";
// Sent once the handler of native-to-UI calls, "log" among them, is in place.
inline constexpr const char* kLogReceiverReadyMethod = "logReceiverReady";

// One event of the workflow or player channel: a map with a "type" key.
struct ChannelEvent {
    engine::EncodableMap map;
    const engine::EncodableValue* find(const std::string& key) const {
        for (const auto& [k, v] : map)
            if (auto s = k.asString(); s && *s == key) return &v;
        return nullptr;
    }
    std::optional<std::string> text(const std::string& key) const {
        auto v = find(key);
        if (v && v->asString()) return *v->asString();
        return std::nullopt;
    }
};

// A channel value read as a bool: bools as they are, numbers true when not zero, texts true
// when trimmed and lower-cased they are "true", "1", "yes", "granted" or "authorized".
bool parseBool(const engine::EncodableValue& value);

class NativeBridge : public QObject {
    Q_OBJECT
public:
    explicit NativeBridge(engine::BinaryMessenger* messenger, QObject* parent = nullptr);
    ~NativeBridge() override;

    static NativeBridge& createShared(engine::BinaryMessenger* messenger);
    static NativeBridge& instance();
    static bool hasInstance();

    engine::BinaryMessenger* messenger() const { return messenger_; }

    // Generic call: the reply as it comes (null when the native side answers nothing). With
    // `timeoutMs` > 0 the call gives up with a timeout error when no answer comes in time.
    Task<BridgeResult<engine::EncodableValue>> invokeMethod(std::string method,
                                                            engine::EncodableValue arguments = {},
                                                            int timeoutMs = 0);
    // Every call given a timeout waits at least this long. A test on a starved machine sets it
    // so that the window's watchdogs do not give up on a native side that is only slow.
    void setLeastTimeoutMs(int ms) { leastTimeoutMs_ = ms; }

    // Typed operations (failures reach the caller unless said otherwise).
    Task<BridgeResult<std::map<std::string, bool>>> getPermissionStatus(int timeoutMs = 0);
    Task<BridgeResult<bool>> requestScreenRecordingPermission();
    Task<BridgeResult<bool>> requestMicrophonePermission();
    Task<BridgeResult<bool>> requestCameraPermission();
    Task<BridgeStatus> openAccessibilitySettings();
    Task<BridgeStatus> openScreenRecordingSettings();
    Task<BridgeStatus> openSystemSettings(std::string pane);
    Task<BridgeStatus> relaunchApp();
    Task<BridgeStatus> setDisplayTargetMode(int mode);
    Task<BridgeStatus> revealAreaRecordingRegion();
    Task<BridgeStatus> clearAreaRecordingSelection();
    Task<BridgeStatus> setExcludeRecorderApp(bool exclude);
    Task<BridgeResult<bool>> getExcludeRecorderApp(int timeoutMs = 0);
    Task<BridgeStatus> setFileNameTemplate();
    Task<BridgeStatus> setRecordingIndicatorPinned(bool pinned);
    Task<BridgeStatus> setOverlayLinkedToRecording(bool linked);
    Task<BridgeStatus> setCursorHighlightEnabled(bool enabled);
    Task<BridgeStatus> setCursorHighlightLinkedToRecording(bool linked);
    Task<BridgeStatus> previewOpen(std::string sessionId, std::string path);
    Task<BridgeStatus> previewClose(std::string sessionId);
    Task<BridgeStatus> setAudioMix(std::optional<std::string> sessionId, double gain, double volume);
    Task<BridgeStatus> setPreRecordingBarState(engine::EncodableValue state);
    Task<BridgeStatus> setPreRecordingBarEnabled(bool enabled);
    Task<BridgeStatus> showPreRecordingBar();
    Task<BridgeStatus> togglePreRecordingBar();
    // These log their failures (category "NativeBridge") and answer a default.
    Task<void> previewSetZoomSegments(std::string sessionId, std::vector<ZoomSegment> segments);
    Task<std::vector<ZoomSegment>> getZoomSegments(std::string videoPath);
    Task<std::vector<ZoomSegment>> getManualZoomSegments(std::string videoPath);
    Task<bool> saveManualZoomSegments(std::string videoPath, std::vector<ZoomSegment> segments);
    Task<bool> checkForUpdates();

    // Set once by the first "updateAvailable" updater event; notifies only on the change.
    ValueNotifier<bool>& updateAvailable() { return updateAvailable_; }

    // Native-to-UI call slots; an empty slot drops the call.
    std::function<void()> onIndicatorStopTapped;
    std::function<void(double)> onExportProgress;
    // The exported recording's pictures end at `end` seconds though its header says `declared`.
    std::function<void(double end, double declared)> onExportInputCutShort;
    // The export could not be synced to the disk, so the recording was kept.
    std::function<void()> onExportNotSynced;
    std::function<void()> onMenuBarToggleRequest;
    std::function<void(std::string type, const std::optional<engine::EncodableMap>& payload)> onPreRecordingBarAction;
    std::function<void(std::string type, const engine::EncodableValue& id)> onNativeSelectionChanged;
    std::function<void(double x, double y)> onCameraOverlayMoved;
    std::function<void()> onAreaSelectionCleared;

signals:
    // Every map event of the workflow and player channels (no session filtering here).
    void workflowEvent(const pelorin::app::ChannelEvent& event);
    void playerEvent(const pelorin::app::ChannelEvent& event);
    // An update check that started failed later ("updateCheckFailed" on the updater channel).
    void updateCheckFailed();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void handleMethodCall(const engine::MethodCall& call, engine::ChannelReply reply);
    void listenToUpdater();
    void listenToStream(const engine::EventChannel& channel, std::shared_ptr<engine::EventSubscription>& sub,
                        void (NativeBridge::*signal)(const ChannelEvent&));
    Task<BridgeStatus> invokeVoid(std::string method, engine::EncodableValue arguments = {});
    Task<BridgeResult<bool>> invokeBool(std::string method, engine::EncodableValue arguments = {},
                                        int timeoutMs = 0);
    Task<BridgeResult<std::vector<ZoomSegment>>> fetchSegments(std::string method, std::string videoPath);

    engine::BinaryMessenger* messenger_;
    int leastTimeoutMs_ = 0;
    engine::MethodChannel channel_;
    engine::EventChannel updaterEvents_;
    engine::EventChannel workflowEvents_;
    engine::EventChannel playerEvents_;
    std::shared_ptr<engine::EventSubscription> updaterSub_, workflowSub_, playerSub_;
    ValueNotifier<bool> updateAvailable_{false};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
