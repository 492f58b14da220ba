#pragma once
// The last known status of the four permissions, the request, open-settings and relaunch
// actions, and the onboarding progress. Each screen that needs one makes its own controller;
// only the onboarding progress in the preference store is shared.
// Refreshes may overlap: only the most recently started one applies its answer and clears the
// loading flag.
// Threads and ownership: main thread; owned by its screen.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/permissions/permissions_onboarding_store.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/permissions/permission_models.h"

namespace pelorin::app {

class PermissionsController : public ChangeNotifier {
    Q_OBJECT
public:
    explicit PermissionsController(NativeBridge& bridge, StoreOpener openStore = sharedStoreOpener(),
                                   QObject* parent = nullptr)
        : ChangeNotifier(parent), bridge_(bridge), onboardingStore_(std::move(openStore)) {}

    NativeBridge& bridge() const { return bridge_; }
    bool isLoading() const { return isLoading_; }
    const PermissionStatusSnapshot& snapshot() const { return snapshot_; }
    int refreshGeneration() const { return generation_; }

    Task<void> refresh();
    Task<BridgeStatus> requestScreen();
    Task<BridgeStatus> requestMic();
    Task<BridgeStatus> requestCam();
    Task<BridgeStatus> openScreenSettings() { return bridge_.openScreenRecordingSettings(); }
    Task<BridgeStatus> openMicrophoneSettings() { return bridge_.openSystemSettings("microphone"); }
    Task<BridgeStatus> openCameraSettings() { return bridge_.openSystemSettings("camera"); }
    Task<BridgeStatus> openAccessibility() { return bridge_.openAccessibilitySettings(); }
    Task<BridgeStatus> relaunch() { return bridge_.relaunchApp(); }

    Task<int> getOnboardingStep() { return onboardingStore_.getStep(); }
    Task<Status> setOnboardingStep(int step) { return onboardingStore_.setStep(step); }
    Task<Status> resetOnboardingStep() { return onboardingStore_.resetStep(); }
    Task<bool> getOnboardingSeen() { return onboardingStore_.getSeen(); }
    Task<Status> setOnboardingSeen() { return onboardingStore_.setSeen(); }

    Task<RecordingStartPreflight> prepareRecordingStartPreflight(RecordingStartIntent intent);
    RecordingStartPreflight buildRecordingStartPreflight(const RecordingStartIntent& intent) const {
        return pelorin::app::buildRecordingStartPreflight(intent, snapshot_);
    }

private:
    Task<BridgeStatus> requestThenRefresh(Task<BridgeResult<bool>> request);

    NativeBridge& bridge_;
    PermissionsOnboardingStore onboardingStore_;
    bool isLoading_ = true;
    PermissionStatusSnapshot snapshot_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
