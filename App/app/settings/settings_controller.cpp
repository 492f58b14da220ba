/*
 * Joins six settings sub-controllers behind one notifier: their change signals are passed on as
 * its own, their preferences are loaded one after another from one store, and they are disposed
 * together.
 */
#include "App/app/settings/settings_controller.h"

namespace pelorin::app {

SettingsController::SettingsController(NativeBridge& bridge, StoreOpener openStore, QObject* parent)
    : ChangeNotifier(parent), bridge_(bridge), openStore_(openStore), app_(openStore),
      workspace_(bridge, openStore), recording_(bridge, openStore), export_(openStore), postProcessing_(openStore),
      shortcuts_(openStore) {
    for (ChangeNotifier* sub : std::initializer_list<ChangeNotifier*>{&app_, &workspace_, &recording_, &export_,
                                                                       &postProcessing_, &shortcuts_})
        connect(sub, &ChangeNotifier::changed, this, &ChangeNotifier::notifyListeners);
}

Task<void> SettingsController::loadPreferences() {
    // Copied into the coroutine frame, so the flag can still be read after an await when the
    // controller, and the sub-controllers it contains, may be gone.
    auto alive = alive_;
    auto store = co_await openStore_();
    if (!*alive) co_return;
    SettingsSubController::startLoadDeadline();
    for (SettingsSubController* sub : std::initializer_list<SettingsSubController*>{
             &app_, &shortcuts_, &workspace_, &recording_, &export_, &postProcessing_}) {
        // A failure is caught per sub-controller and logged, so the remaining ones still load.
        try {
            co_await sub->loadPreferences(store);
        } catch (const std::exception& e) {
            if (*alive) Log::e("Settings", "Failed to load preferences of " + std::string(sub->metaObject()->className()), e.what());
        }
        if (!*alive) co_return;
    }
    notifyListeners();
}

void SettingsController::dispose() {
    for (ChangeNotifier* sub : std::initializer_list<ChangeNotifier*>{&app_, &workspace_, &recording_, &export_,
                                                                       &postProcessing_, &shortcuts_}) {
        // Disconnected first, so a signal sent during the sub-controller's dispose() is not passed
        // on.
        disconnect(sub, nullptr, this, nullptr);
        sub->dispose();
    }
    ChangeNotifier::dispose();
}

}  // namespace pelorin::app
