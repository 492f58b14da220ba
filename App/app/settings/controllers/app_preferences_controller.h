/*
 * Declares two preferences that start as system, take their stored values in loadPreferences and
 * change afterwards through the update methods. The free functions translate between the
 * enumerators and the stored words.
 */
#pragma once
// Theme mode and app language, stored by member name under "themeMode" and "appLocale".
#include "App/app/settings/controllers/settings_sub_controller.h"

#include <optional>

namespace pelorin::app {

enum class ThemeMode { system, light, dark };
enum class AppLocaleSetting { system, en, ar, ro };

std::string themeModeName(ThemeMode m);
// Matching is exact: "dark" is found, "Dark" gives nullopt, and the caller picks the fallback.
std::optional<ThemeMode> themeModeFromName(const std::string& name);
std::string appLocaleName(AppLocaleSetting s);
std::optional<AppLocaleSetting> appLocaleFromName(const std::string& name);

class AppPreferencesController : public SettingsSubController {
    Q_OBJECT
public:
    using SettingsSubController::SettingsSubController;

    ThemeMode themeMode() const { return themeMode_; }
    AppLocaleSetting appLocale() const { return appLocale_; }

    Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) override;
    // Nullopt leaves the mode as it is.
    Task<void> updateThemeMode(std::optional<ThemeMode> mode);
    Task<void> updateLocale(AppLocaleSetting setting);

private:
    ThemeMode themeMode_ = ThemeMode::system;
    AppLocaleSetting appLocale_ = AppLocaleSetting::system;
};

}  // namespace pelorin::app
