/*
 * Reads and writes the home preferences by key, getting the store from the opener on each call.
 */
#include "App/app/home/actions/home_prefs_store.h"

namespace pelorin::app {

Task<HomeUiPrefs> HomePrefsStore::load() {
    auto store = co_await openStore_();
    HomeUiPrefs prefs;
    prefs.indicatorPinned = store->getBool("indicatorPinned").value_or(false);
    // There are two fallbacks: a missing value reads as index 0, and an index the conversion
    // rejects gives explicitId.
    prefs.displayTargetMode =
        displayTargetModeFromIndex(store->getInt("displayTargetMode").value_or(0)).value_or(DisplayTargetMode::explicitId);
    co_return prefs;
}

Task<Status> HomePrefsStore::saveDisplayTargetMode(DisplayTargetMode mode) {
    auto store = co_await openStore_();
    co_return co_await store->setInt("displayTargetMode", static_cast<int64_t>(mode));
}

}  // namespace pelorin::app
