#pragma once
// The permissions onboarding's progress in the UI preference store: the step
// ("onboarding_step_v1", never below 0) and whether it was seen ("onboarding_seen_v1").
// A failing store makes the operation fail.
#include "App/app/infrastructure/native/preference_store.h"

namespace pelorin::app {

class PermissionsOnboardingStore {
public:
    explicit PermissionsOnboardingStore(StoreOpener openStore = sharedStoreOpener()) : openStore_(std::move(openStore)) {}

    Task<int> getStep();
    Task<Status> setStep(int step);
    Task<Status> resetStep();
    Task<bool> getSeen();
    Task<Status> setSeen();

private:
    StoreOpener openStore_;
};

}  // namespace pelorin::app
