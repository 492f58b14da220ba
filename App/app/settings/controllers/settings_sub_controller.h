#pragma once
// What every settings sub-controller shares: the store opener and the update pattern.
// An update normalises its input, returns at once when the value is unchanged, stores it,
// notifies (before any wait), then writes the key and, where named, calls the native side;
// failures are logged in category "Settings" and the value stays in memory.
// Threads and ownership: main thread; the controller is owned by SettingsController. Its owner
// may go while one of its coroutines waits (on the native side, on the store): a coroutine
// copies `alive_` before its first wait and goes on after each wait only while it holds.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/native/preference_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace pelorin::app {

class SettingsSubController : public ChangeNotifier {
public:
    explicit SettingsSubController(StoreOpener openStore, QObject* parent = nullptr)
        : ChangeNotifier(parent), openStore_(std::move(openStore)) {}
    ~SettingsSubController() override { *alive_ = false; }

    virtual Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) = 0;

    // Calls to the native side during the load share one deadline, so that a native side that
    // does not answer delays the first frame by at most this long.
    static constexpr int kStartupBudgetMs = 2000;
    static void startLoadDeadline() {
        loadDeadline() = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupBudgetMs);
    }
    static int startupCallTimeoutMs() {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loadDeadline() - std::chrono::steady_clock::now());
        return int(std::clamp<int64_t>(left.count(), 1, kStartupBudgetMs));
    }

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

    static std::chrono::steady_clock::time_point& loadDeadline() {
        static std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now();
        return deadline;
    }
    static bool sameReal(double a, double b) { return std::fabs(a - b) < 0.001; }

    StoreOpener openStore_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
