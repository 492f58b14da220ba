#pragma once
// The camera permission, read from the V4L2 device nodes (/dev/video*). The camera list itself
// is capture::CameraSystem's. Threads: status() runs on the calling thread.
#include "Frameworks/Privacy/PrivacyAccess.h"

#include <string>

namespace pelorin::privacy {

struct CameraDevices {
    static constexpr const char* kDefaultFolder = "/dev";

    // authorized without devices or when one opens; denied when every device refuses for lack
    // of rights (EACCES/EPERM); other failures (busy, gone) do not count as refusals.
    static AuthorizationStatus status(const std::string& folder = kDefaultFolder);
};

}  // namespace pelorin::privacy
