#pragma once
// The two home preferences restored at start-up: whether the recording indicator is pinned
// and the capture target mode (its index; a stored index outside 0..5 reads as 0).
// Threads and ownership: main thread; reaches the UI preference store through its opener.
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/native/preference_store.h"
#include "App/core/devices/display_target_mode.h"
#include "Frameworks/Foundation/Result.h"

namespace pelorin::app {

struct HomeUiPrefs {
    bool indicatorPinned = false;
    DisplayTargetMode displayTargetMode = DisplayTargetMode::explicitId;
};

class HomePrefsStore {
public:
    explicit HomePrefsStore(StoreOpener openStore = sharedStoreOpener()) : openStore_(std::move(openStore)) {}

    Task<HomeUiPrefs> load();
    Task<Status> saveDisplayTargetMode(DisplayTargetMode mode);

private:
    StoreOpener openStore_;
};

}  // namespace pelorin::app
