/*
 * Converts the theme mode and the interface language to the words kept in the store and back, and
 * holds the current choice of both. Loading falls back to system where the store has no usable
 * word. An update sets the member and notifies before it waits for the write, so listeners act on
 * the new value even when storing it fails.
 */
#include "App/app/settings/controllers/app_preferences_controller.h"

namespace pelorin::app {

std::string themeModeName(ThemeMode m) {
    switch (m) {
    case ThemeMode::light: return "light";
    case ThemeMode::dark: return "dark";
    case ThemeMode::system: break;
    }
    // Also covers a value outside the enumerators, so the function has an answer for any input.
    return "system";
}

std::optional<ThemeMode> themeModeFromName(const std::string& n) {
    if (n == "system") return ThemeMode::system;
    if (n == "light") return ThemeMode::light;
    if (n == "dark") return ThemeMode::dark;
    return std::nullopt;
}

std::string appLocaleName(AppLocaleSetting s) {
    switch (s) {
    case AppLocaleSetting::en: return "en";
    case AppLocaleSetting::ar: return "ar";
    case AppLocaleSetting::ro: return "ro";
    case AppLocaleSetting::system: break;
    }
    return "system";
}

std::optional<AppLocaleSetting> appLocaleFromName(const std::string& n) {
    if (n == "system") return AppLocaleSetting::system;
    if (n == "en") return AppLocaleSetting::en;
    if (n == "ar") return AppLocaleSetting::ar;
    if (n == "ro") return AppLocaleSetting::ro;
    return std::nullopt;
}

Task<void> AppPreferencesController::loadPreferences(std::shared_ptr<PreferenceStore> store) {
    // A stored "blue" parses to nullopt and ends as system; the stored text stays as it is, since
    // loading writes nothing back.
    themeMode_ = themeModeFromName(store->getString("themeMode").value_or("")).value_or(ThemeMode::system);
    appLocale_ = appLocaleFromName(store->getString("appLocale").value_or("")).value_or(AppLocaleSetting::system);
    notifyListeners();
    co_return;
}

Task<void> AppPreferencesController::updateThemeMode(std::optional<ThemeMode> mode) {
    // A null mode ends here like an unchanged one: no notification, no write.
    if (!mode || *mode == themeMode_) co_return;
    themeMode_ = *mode;
    notifyListeners();
    co_await persistString("themeMode", themeModeName(*mode), "Failed to persist theme mode");
}

Task<void> AppPreferencesController::updateLocale(AppLocaleSetting setting) {
    if (setting == appLocale_) co_return;
    appLocale_ = setting;
    notifyListeners();
    co_await persistString("appLocale", appLocaleName(setting), "Failed to persist locale");
}

}  // namespace pelorin::app
