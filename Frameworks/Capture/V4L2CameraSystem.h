#pragma once
// Cameras on Linux: V4L2 video-capture nodes under /dev (a node that only carries metadata
// is left out). A device's unique id is its driver and bus ("uvcvideo:usb-0000:00:14.0-1"),
// which survives a re-plug into the same port and tells two identical cameras apart.
#include "Frameworks/Capture/CameraSystem.h"

#include <string>

namespace pelorin::capture {

class V4L2CameraSystem : public CameraSystem {
public:
    // Looks for nodes named video* in `deviceFolder` ("/dev").
    explicit V4L2CameraSystem(std::string deviceFolder = "/dev");

    std::vector<CameraDevice> devices() override;

    // Whether video nodes exist and whether any can be opened: what camera permission means on
    // Linux (denied only when nodes exist and every one refuses us for lack of rights).
    struct Access {
        int nodes = 0;            // video* nodes in the folder
        int openable = 0;         // of them, opened for reading
        int refusedForRights = 0; // of them, refused with EACCES or EPERM
    };
    Access access() const;
    Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice& device) override;
    std::string deviceFolder() const override { return folder_; }

private:
    std::string folder_;
};

}  // namespace pelorin::capture
