#include "Frameworks/Privacy/CameraDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pelorin::privacy {
namespace {

std::vector<std::string> videoNodes(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.rfind("video", 0) == 0) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Probe {
    int error = 0;  // errno of open(), 0 when it opened
    bool capture = false;
    std::string card;
};

Probe probe(const std::string& path) {
    Probe p;
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        p.error = errno;
        return p;
    }
    v4l2_capability cap{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        p.capture = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
        p.card.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    }
    ::close(fd);
    return p;
}

}  // namespace

std::vector<CameraDevice> CameraDevices::list(const std::string& folder) {
    std::vector<CameraDevice> out;
    for (const auto& path : videoNodes(folder)) {
        auto p = probe(path);
        if (p.error != 0 || !p.capture) continue;
        out.push_back({path, p.card.empty() ? fs::path(path).filename().string() : p.card});
    }
    return out;
}

AuthorizationStatus CameraDevices::status(const std::string& folder) {
    const auto nodes = videoNodes(folder);
    if (nodes.empty()) return AuthorizationStatus::authorized;
    bool refused = false;
    for (const auto& path : nodes) {
        auto p = probe(path);
        if (p.error == 0) return AuthorizationStatus::authorized;
        if (p.error == EACCES || p.error == EPERM) refused = true;
    }
    return refused ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

}  // namespace pelorin::privacy
