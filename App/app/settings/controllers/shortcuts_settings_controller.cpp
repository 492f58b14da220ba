/*
 * Keeps the shortcut configuration in memory and mirrors it to the store as one JSON text. Loading
 * replaces the configuration only when the text passes each check; updates change it, notify, then
 * write it whole.
 */
#include "App/app/settings/controllers/shortcuts_settings_controller.h"

#include "Frameworks/Foundation/JsonNesting.h"

namespace pelorin::app {

Task<void> ShortcutsSettingsController::loadPreferences(std::shared_ptr<PreferenceStore> store) {
    if (auto text = store->getString("shortcuts")) {
        // Text that fails the nesting check is not parsed. It gets the discarded value, which
        // parse also returns for bad syntax when exceptions are off, so both cases meet in the one
        // error below.
        auto parsed = foundation::jsonNestingWithin(*text) ? PreferenceStore::Json::parse(*text, nullptr, false)
                                                           : PreferenceStore::Json(PreferenceStore::Json::value_t::discarded);
        std::vector<std::string> warnings;
        auto config = parsed.is_discarded() ? Result<ShortcutConfig>(Error{"Shortcuts", 4, "the stored text is not JSON"})
                                            : ShortcutConfig::fromJson(parsed, &warnings);
        for (const auto& w : warnings) Log::w("Settings", w);
        if (config) config_ = config.value();
        else Log::e("Settings", "Error loading shortcuts", config.error().description);
    } else if (store->contains("shortcuts")) {
        // An absent key is normal and logs nothing; this is a key whose value getString could not
        // give.
        Log::e("Settings", "Error loading shortcuts", "the stored value is not text");
    }
    notifyListeners();
    co_return;
}

Task<void> ShortcutsSettingsController::updateShortcut(AppShortcutAction action, KeyCombination combination) {
    config_ = config_.with(action, combination);
    notifyListeners();
    co_await persistString("shortcuts", config_.toJson().dump(), "Failed to persist shortcuts");
}

Task<void> ShortcutsSettingsController::resetShortcuts() {
    config_ = ShortcutConfig::defaults();
    notifyListeners();
    co_await persistString("shortcuts", config_.toJson().dump(), "Failed to persist shortcuts");
}

}  // namespace pelorin::app
