#pragma once
// Binds the controllers to the recording options sidebar: reads the values it shows from
// DeviceController, OverlayController, the recording settings, HomeUiState and the workflow's
// options lock, and hands it one callback per control, each bound to the controller that owns
// the value. A notification of any of them posts one refresh (a burst gives one), which hands
// the sidebar the new values; the sidebar itself is built once and updated in place.
// Threads and ownership: main thread; borrows every controller (they outlive it).
#include "App/app/home/recording_options/recording_options_sidebar.h"
#include "App/app/infrastructure/native/preference_store.h"
#include "App/core/devices/display_target_mode.h"

#include "App/app/shell/platform_app.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace pelorin::app {

class DeviceController;
class HomeUiState;
class OverlayController;

class RecordingController;
class SettingsController;

struct RecordingOptionsDeps {
    RecordingController& recording;
    DeviceController& devices;
    OverlayController& overlay;
    HomeUiState& uiState;
    SettingsController& settings;
    // The home actions' target-mode change; when empty the container stores the mode in the
    // home state and preferences, sends it, and reloads the windows for a single window.
    std::function<void(DisplayTargetMode)> setDisplayTargetMode = {};
    StoreOpener openStore = sharedStoreOpener();
};

class RecordingSidebarContainer : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSidebarContainer(RecordingOptionsDeps deps, QWidget* parent = nullptr);
    ~RecordingSidebarContainer() override;

    RecordingOptionsSidebar* sidebar() const { return sidebar_; }
    // The values as the controllers hold them now.
    RecordingSidebarValues currentValues() const;
    // Hands the sidebar the current values at once.
    void refresh();
    // Relabels in the language in force.
    void retranslate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    RecordingSidebarCallbacks makeCallbacks();
    void scheduleRefresh();
    void changeTargetMode(DisplayTargetMode mode);

    RecordingOptionsDeps deps_;
    RecordingOptionsSidebar* sidebar_;
    bool refreshPending_ = false;
    QPointer<PlatformApp> root_;
    AppLanguage language_ = AppLanguage::en;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
