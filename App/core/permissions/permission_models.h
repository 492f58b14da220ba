#pragma once
// The UI's model of the four privacy permissions and the recording-start preflight: which
// missing permissions block a start and which only switch off a feature this recording wants.
#include <map>
#include <string>
#include <vector>

namespace pelorin::app {

struct PermissionStatusSnapshot {
    bool screenRecording = false;
    bool microphone = false;
    bool camera = false;
    bool accessibility = false;

    // Each field from the key of its name; an absent key is false.
    static PermissionStatusSnapshot fromStatusMap(const std::map<std::string, bool>& status);
    bool operator==(const PermissionStatusSnapshot&) const = default;
};

enum class MissingPermissionKind { screenRecording, microphone, camera, accessibility };
std::string missingPermissionKindText(MissingPermissionKind k);  // "MissingPermissionKind.camera"

struct RecordingStartIntent {
    bool wantsMicrophone = false;
    bool wantsCameraOverlay = false;
    bool wantsCursorHighlight = false;
};

struct RecordingStartPreflight {
    std::vector<MissingPermissionKind> blocking;
    std::vector<MissingPermissionKind> optional;
    bool isClear() const { return blocking.empty() && optional.empty(); }
    bool hasBlocking() const { return !blocking.empty(); }
};

enum class StartRecordingPermissionDecision { cancel, grantPermissions, recordWithoutMissingOptionalFeatures };

RecordingStartPreflight buildRecordingStartPreflight(const RecordingStartIntent& intent,
                                                     const PermissionStatusSnapshot& snapshot);

}  // namespace pelorin::app
