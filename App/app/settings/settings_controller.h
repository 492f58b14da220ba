#pragma once
// The settings aggregate: six sub-controllers made, loaded and owned here; every change of one
// of them is announced again by the aggregate, so one listener sees every settings change.
// A sub-controller whose load fails is logged and keeps its defaults; the others still load.
// Threads and ownership: main thread; made once at start-up and owned by the root view.
#include "App/app/settings/controllers/app_preferences_controller.h"
#include "App/app/settings/controllers/shortcuts_settings_controller.h"
#include "App/app/settings/controllers/workspace_settings_controller.h"
#include "App/core/export/settings/export_settings_controller.h"
#include "App/core/post_processing/settings/post_processing_settings_controller.h"
#include "App/core/recording/settings/recording_settings_controller.h"

namespace pelorin::app {

class SettingsController : public ChangeNotifier {
    Q_OBJECT
public:
    explicit SettingsController(NativeBridge& bridge, StoreOpener openStore = sharedStoreOpener(),
                                QObject* parent = nullptr);

    AppPreferencesController& app() { return app_; }
    WorkspaceSettingsController& workspace() { return workspace_; }
    RecordingSettingsController& recording() { return recording_; }
    ExportSettingsController& exportSettings() { return export_; }
    PostProcessingSettingsController& postProcessing() { return postProcessing_; }
    ShortcutsSettingsController& shortcuts() { return shortcuts_; }
    NativeBridge& bridge() { return bridge_; }
    // The preference store the settings live in (the onboarding progress lives there too).
    const StoreOpener& storeOpener() const { return openStore_; }

    Task<void> loadPreferences();
    void dispose() override;
    ~SettingsController() override { *alive_ = false; }

private:
    NativeBridge& bridge_;
    StoreOpener openStore_;
    AppPreferencesController app_;
    WorkspaceSettingsController workspace_;
    RecordingSettingsController recording_;
    ExportSettingsController export_;
    PostProcessingSettingsController postProcessing_;
    ShortcutsSettingsController shortcuts_;
    // False once this aggregate is gone: its load stops at the next sub-controller.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
