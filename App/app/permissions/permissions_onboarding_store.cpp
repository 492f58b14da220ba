/*
 * Keeps the onboarding step and the seen flag under two keys of the preference store. Each method
 * awaits the opener first, so it can be called before the store has loaded.
 */
#include "App/app/permissions/permissions_onboarding_store.h"

#include <algorithm>

namespace pelorin::app {

namespace {
// These names are the saved format: changing one makes progress already on disk read as absent.
const char* kStep = "onboarding_step_v1";
const char* kSeen = "onboarding_seen_v1";
}  // namespace

Task<int> PermissionsOnboardingStore::getStep() {
    auto store = co_await openStore_();
    int64_t step = store->getInt(kStep).value_or(0);
    // Clamped as int64_t before narrowing, so a huge stored number cannot wrap: -3 gives 0 and
    // 5000 gives 1000.
    co_return int(std::clamp<int64_t>(step, 0, 1000));
}

Task<Status> PermissionsOnboardingStore::setStep(int step) {
    auto store = co_await openStore_();
    // Only the lower bound is applied on writing; 5000 is stored as it is and read back as 1000.
    co_return co_await store->setInt(kStep, std::max(step, 0));
}

Task<Status> PermissionsOnboardingStore::resetStep() {
    auto store = co_await openStore_();
    // An absent key reads as step 0. The seen flag is not touched.
    co_return co_await store->remove(kStep);
}

Task<bool> PermissionsOnboardingStore::getSeen() {
    auto store = co_await openStore_();
    co_return store->getBool(kSeen).value_or(false);
}

Task<Status> PermissionsOnboardingStore::setSeen() {
    auto store = co_await openStore_();
    co_return co_await store->setBool(kSeen, true);
}

}  // namespace pelorin::app
