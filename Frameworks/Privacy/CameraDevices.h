#pragma once
// Cameras as V4L2 video-capture devices (/dev/video*), for the camera permission.
// A camera's unique id is its device path ("/dev/video0"); its name the driver's card name.
// Threads: list() and status() run on the calling thread. Hot-plug is reported by
// capture::CameraDeviceWatcher.
#include "Frameworks/Privacy/PrivacyAccess.h"

#include <string>
#include <vector>

namespace pelorin::privacy {

struct CameraDevice {
    std::string uniqueID;       // device path
    std::string localizedName;  // V4L2 card name, or the file name when it cannot be read
    bool operator==(const CameraDevice&) const = default;
};

struct CameraDevices {
    static constexpr const char* kDefaultFolder = "/dev";

    // Video-capture devices in the folder, sorted by path.
    static std::vector<CameraDevice> list(const std::string& folder = kDefaultFolder);
    // authorized without devices or when one opens; denied when every device refuses for lack
    // of rights (EACCES/EPERM); other failures (busy, gone) do not count as refusals.
    static AuthorizationStatus status(const std::string& folder = kDefaultFolder);
};

}  // namespace pelorin::privacy
