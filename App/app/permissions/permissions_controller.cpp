/*
 * Reads the permission status over the bridge into snapshot_ and tells listeners when loading
 * starts and ends. A permission request that succeeds is followed by a refresh, and a recording
 * preflight is judged on a snapshot refreshed just before.
 */
#include "App/app/permissions/permissions_controller.h"

namespace pelorin::app {

Task<void> PermissionsController::refresh() {
    int generation = ++generation_;
    isLoading_ = true;
    notifyListeners();
    // The controller may be destroyed during the wait. The weak pointer expires with it and is
    // checked before any member is touched.
    std::weak_ptr<bool> alive = alive_;
    auto status = co_await bridge_.getPermissionStatus();
    if (alive.expired()) co_return;
    // If refresh 2 starts while 1 is waiting, generation_ is 2 and the answer to 1 is dropped,
    // leaving the loading flag to 2.
    if (generation != generation_) co_return;
    // A failed call keeps the previous snapshot but still ends the loading state.
    if (status) snapshot_ = PermissionStatusSnapshot::fromStatusMap(status.value());
    isLoading_ = false;
    notifyListeners();
}

Task<BridgeStatus> PermissionsController::requestThenRefresh(Task<BridgeResult<bool>> request) {
    std::weak_ptr<bool> alive = alive_;
    auto r = co_await request;
    // A failed request returns its error without a refresh. The bool of a successful one is not
    // looked at, as the refresh fetches the actual status.
    if (!r) co_return r.error();
    if (alive.expired()) co_return bridgeOk();
    co_await refresh();
    co_return bridgeOk();
}

Task<BridgeStatus> PermissionsController::requestScreen() {
    return requestThenRefresh(bridge_.requestScreenRecordingPermission());
}
Task<BridgeStatus> PermissionsController::requestMic() { return requestThenRefresh(bridge_.requestMicrophonePermission()); }
Task<BridgeStatus> PermissionsController::requestCam() { return requestThenRefresh(bridge_.requestCameraPermission()); }

Task<RecordingStartPreflight> PermissionsController::prepareRecordingStartPreflight(RecordingStartIntent intent) {
    co_await refresh();
    co_return buildRecordingStartPreflight(intent);
}

}  // namespace pelorin::app
