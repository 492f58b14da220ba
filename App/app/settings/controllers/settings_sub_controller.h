#pragma once
// What every settings sub-controller shares: the store opener and the update pattern.
// An update normalises its input, returns at once when the value is unchanged, stores it,
// notifies (before any wait), then writes the key and, where named, calls the native side;
// failures are logged in category "Settings" and the value stays in memory.
// Threads and ownership: main thread; the controller is owned by SettingsController.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/native/preference_store.h"

#include <cmath>
#include <memory>
#include <string>

namespace pelorin::app {

class SettingsSubController : public ChangeNotifier {
public:
    explicit SettingsSubController(StoreOpener openStore, QObject* parent = nullptr)
        : ChangeNotifier(parent), openStore_(std::move(openStore)) {}

    virtual Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) = 0;

protected:
    // Writes one key; logs `failure` in "Settings" when the write fails. Answers success.
    template <class Write>
    Task<bool> persist(Write write, std::string failure) {
        auto store = co_await openStore_();
        Status s = co_await write(*store);
        if (!s) {
            Log::e("Settings", failure, s.error().description);
            co_return false;
        }
        co_return true;
    }
    Task<bool> persistBool(std::string key, bool v, std::string failure) {
        return persist([key, v](PreferenceStore& s) { return s.setBool(key, v); }, std::move(failure));
    }
    Task<bool> persistInt(std::string key, int64_t v, std::string failure) {
        return persist([key, v](PreferenceStore& s) { return s.setInt(key, v); }, std::move(failure));
    }
    Task<bool> persistDouble(std::string key, double v, std::string failure) {
        return persist([key, v](PreferenceStore& s) { return s.setDouble(key, v); }, std::move(failure));
    }
    Task<bool> persistString(std::string key, std::string v, std::string failure) {
        return persist([key, v](PreferenceStore& s) { return s.setString(key, v); }, std::move(failure));
    }

    static bool sameReal(double a, double b) { return std::fabs(a - b) < 0.001; }

    StoreOpener openStore_;
};

}  // namespace pelorin::app
