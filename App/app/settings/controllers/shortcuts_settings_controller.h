#pragma once
// The keyboard shortcut configuration, stored as JSON text under "shortcuts".
#include "App/app/settings/controllers/settings_sub_controller.h"
#include "App/app/settings/shortcuts/shortcut_config.h"

namespace pelorin::app {

class ShortcutsSettingsController : public SettingsSubController {
    Q_OBJECT
public:
    using SettingsSubController::SettingsSubController;

    const ShortcutConfig& config() const { return config_; }

    Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) override;
    // No equality test: the same combination is stored again.
    Task<void> updateShortcut(AppShortcutAction action, KeyCombination combination);
    // Every action back to its default, stored in one write.
    Task<void> resetShortcuts();

private:
    ShortcutConfig config_ = ShortcutConfig::defaults();
};

}  // namespace pelorin::app
