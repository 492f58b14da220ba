/*
 * Finds the camera nodes in a folder and opens streams on them. Listing scans the folder for
 * numbered names, orders them by number, then opens each node briefly to ask the driver what it
 * is. Nothing is cached, so each listing reflects the nodes present at that moment.
 */
#include "Frameworks/Capture/V4L2CameraSystem.h"

#include "Frameworks/Capture/V4L2CameraStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pelorin::capture {

Error cameraError(CameraErrorCode code, std::string what) {
    return Error{"Camera", static_cast<int>(code), std::move(what)};
}

namespace {

// "video12" sorts after "video2".
int nodeNumber(const std::string& name) {
    return std::atoi(name.c_str() + 5);
}

// A folder that can't be opened gives an empty list, not an error.
std::vector<std::string> videoNodes(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n.rfind("video", 0) == 0 && n.size() > 5 &&
                std::all_of(n.begin() + 5, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
                names.push_back(n);
        }
        closedir(dir);
    }
    // readdir promises no order, and devices() numbers duplicate ids in this order, so the lowest
    // node keeps the plain id.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return nodeNumber(a) < nodeNumber(b); });
    return names;
}

std::optional<CameraDevice> describeNode(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // The capability query needs no write access, so a node open only for reading is still listed.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    int r = ioctl(fd, VIDIOC_QUERYCAP, &cap);
    ::close(fd);
    if (r != 0) return std::nullopt;
    // capabilities covers the whole physical device, device_caps just this node; without the
    // latter, a camera's metadata node would pass as a capture node.
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return std::nullopt;
    CameraDevice d;
    d.path = path;
    d.localizedName = reinterpret_cast<const char*>(cap.card);
    d.uniqueID = std::string(reinterpret_cast<const char*>(cap.driver)) + ":" +
                 reinterpret_cast<const char*>(cap.bus_info);
    return d;
}

}  // namespace

V4L2CameraSystem::V4L2CameraSystem(std::string deviceFolder) : folder_(std::move(deviceFolder)) {}

std::vector<CameraDevice> V4L2CameraSystem::devices() {
    std::vector<CameraDevice> out;
    for (const auto& name : videoNodes(folder_)) {
        auto d = describeNode(folder_ + "/" + name);
        if (!d) continue;
        // Two nodes of one device with the same bus: keep ids unique.
        int same = int(std::count_if(out.begin(), out.end(), [&](const CameraDevice& o) {
            // With ids "a" and "a#2" already listed, a third "a" counts two and becomes "a#3". The
            // "#" keeps a longer bus name, such as port 1.2 beside port 1, from counting as a
            // duplicate.
            return o.uniqueID == d->uniqueID || o.uniqueID.rfind(d->uniqueID + "#", 0) == 0;
        }));
        if (same > 0) d->uniqueID += "#" + std::to_string(same + 1);
        out.push_back(std::move(*d));
    }
    return out;
}

// Only the path selects the node; the unique id is not consulted.
Result<std::unique_ptr<CameraStream>> V4L2CameraSystem::openStream(const CameraDevice& device) {
    auto stream = V4L2CameraStream::open(device.path);
    if (!stream) return stream.error();
    return std::unique_ptr<CameraStream>(std::move(stream).value());
}

std::shared_ptr<CameraSystem> defaultCameraSystem() {
    // Built on the first call and shared by all later callers.
    static std::shared_ptr<CameraSystem> system = std::make_shared<V4L2CameraSystem>();
    return system;
}

}  // namespace pelorin::capture
