#pragma once
// The UI's picture of the recordable sources: displays, application windows, cameras and
// microphones, the selection of each (restored from and written to the UI store, and pushed
// to the native side), and the live level of the selected microphone.
//
// Threads and ownership: UI thread only; one instance per process (tests make their own). It
// owns its subscription to "com.pelorin/screen_recorder/events" until dispose(). Reloads may
// overlap; each replaces its whole list and the last to finish wins. Async steps check after
// each await that the controller still lives.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/native/preference_store.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/models/device_models.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

inline constexpr const char* kNoMicrophone = "__none__";

class DeviceController : public ChangeNotifier {
    Q_OBJECT
public:
    explicit DeviceController(NativeBridge& bridge, StoreOpener openStore = sharedStoreOpener(),
                              QObject* parent = nullptr);
    ~DeviceController() override;

    bool loadingAudio() const { return loadingAudio_; }
    const std::vector<AudioSource>& audioSources() const { return audioSources_; }
    const std::string& selectedAudioSourceId() const { return selectedAudioSourceId_; }
    bool loadingCams() const { return loadingCams_; }
    const std::vector<CamSource>& cams() const { return cams_; }
    const std::optional<std::string>& selectedCamId() const { return selectedCamId_; }
    const std::vector<DisplayInfo>& displays() const { return displays_; }
    std::optional<int64_t> selectedDisplayId() const { return selectedDisplayId_; }
    const std::vector<AppWindowInfo>& appWindows() const { return appWindows_; }
    std::optional<int64_t> selectedAppWindowId() const { return selectedAppWindowId_; }
    bool loadingWindows() const { return loadingWindows_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool hydrated() const { return hydrated_; }
    double micLevelLinear() const { return micLevelLinear_; }
    double micLevelDbfs() const { return micLevelDbfs_; }
    bool micIsLow() const { return micIsLow_; }
    bool hasMicrophone() const { return selectedAudioSourceId_ != kNoMicrophone; }

    // Reload one list and settle its selection; a reply of the wrong shape is answered.
    Task<BridgeStatus> reloadDisplays();
    Task<BridgeStatus> reloadAppWindows();
    Task<BridgeStatus> reloadCameras();
    Task<BridgeStatus> reloadAudioSources();

    Task<void> setDisplay(std::optional<int64_t> id);
    Task<void> setAppWindow(std::optional<int64_t> id);
    Task<void> setCamSource(std::optional<std::string> id);
    Task<void> setAudioSource(std::optional<std::string> id);
    void clearError();
    void dispose() override;

    // Done once the start-up loading has ended, with or without success.
    Task<void> initialized() const { return init_; }

private:
    Task<void> init();
    void subscribeToDeviceEvents();
    void handleDeviceEvent(const engine::EncodableValue& event);
    void applyMicrophoneLevel(const ChannelEvent& event);
    void resetMicrophoneLevel();
    void setChannelError(const BridgeError& error, const std::string& logPrefix);
    void setErrorText(std::string text);
    Task<BridgeResult<engine::EncodableValue>> call(std::string method, engine::EncodableMap args = {});
    Task<BridgeResult<engine::EncodableList>> callForList(std::string method);
    Task<void> storeInt(const char* key, std::optional<int64_t> value);
    Task<void> storeText(const char* key, std::optional<std::string> value);

    NativeBridge& bridge_;
    StoreOpener openStore_;
    engine::EventChannel deviceEvents_;
    std::shared_ptr<engine::EventSubscription> subscription_;

    bool loadingAudio_ = true;
    std::vector<AudioSource> audioSources_;
    std::string selectedAudioSourceId_ = kNoMicrophone;
    bool loadingCams_ = true;
    std::vector<CamSource> cams_;
    std::optional<std::string> selectedCamId_;
    std::vector<DisplayInfo> displays_;
    std::optional<int64_t> selectedDisplayId_;
    // What the native side was last told for the display (outer none: never told).
    std::optional<std::optional<int64_t>> nativeDisplayId_;
    std::vector<AppWindowInfo> appWindows_;
    std::optional<int64_t> selectedAppWindowId_;
    bool loadingWindows_ = false;
    std::optional<std::string> errorMessage_;
    bool hydrated_ = false;
    double micLevelLinear_ = 0;
    double micLevelDbfs_ = -160;
    bool micIsLow_ = false;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Task<void> init_;
};

}  // namespace pelorin::app
