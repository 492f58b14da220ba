/*
 * Builds a permission snapshot from a status map, then compares it with what a recording wants to
 * sort the missing permissions into blocking and optional ones. Both steps are pure functions of
 * their arguments.
 */
#include "App/core/permissions/permission_models.h"

namespace pelorin::app {

PermissionStatusSnapshot PermissionStatusSnapshot::fromStatusMap(const std::map<std::string, bool>& status) {
    auto get = [&](const char* key) {
        auto it = status.find(key);
        return it != status.end() && it->second;
    };
    // Aggregate initialisation goes by position, so this order must match the order of the
    // snapshot's fields.
    return {get("screenRecording"), get("microphone"), get("camera"), get("accessibility")};
}

std::string missingPermissionKindText(MissingPermissionKind k) {
    switch (k) {
    case MissingPermissionKind::screenRecording: return "MissingPermissionKind.screenRecording";
    case MissingPermissionKind::microphone: return "MissingPermissionKind.microphone";
    case MissingPermissionKind::camera: return "MissingPermissionKind.camera";
    case MissingPermissionKind::accessibility: return "MissingPermissionKind.accessibility";
    }
    return "MissingPermissionKind.screenRecording";
}

RecordingStartPreflight buildRecordingStartPreflight(const RecordingStartIntent& intent,
                                                     const PermissionStatusSnapshot& snapshot) {
    RecordingStartPreflight p;
    // Screen recording is checked whatever the intent. The others count only when wanted: with
    // microphone and camera both denied and only the microphone wanted, optional holds just
    // microphone.
    if (!snapshot.screenRecording) p.blocking.push_back(MissingPermissionKind::screenRecording);
    if (intent.wantsMicrophone && !snapshot.microphone) p.optional.push_back(MissingPermissionKind::microphone);
    if (intent.wantsCameraOverlay && !snapshot.camera) p.optional.push_back(MissingPermissionKind::camera);
    if (intent.wantsCursorHighlight && !snapshot.accessibility) p.optional.push_back(MissingPermissionKind::accessibility);
    return p;
}

}  // namespace pelorin::app
