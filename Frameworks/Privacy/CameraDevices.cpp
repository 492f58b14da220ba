/*
 * Judges camera permission by trying to open each video node in a folder and looking at why an
 * open fails. The nodes are listed first, then tried in order until one opens.
 */
#include "Frameworks/Privacy/CameraDevices.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace pelorin::privacy {
namespace {

// Errors are collected in ec rather than thrown, so a folder that can't be read yields an empty
// list, which status() treats as authorized.
std::vector<std::string> videoNodes(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.rfind("video", 0) == 0) out.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting as text fixes it, with video10 before video2.
    std::sort(out.begin(), out.end());
    return out;
}

// errno of opening the node, 0 when it opened.
int openError(const std::string& path) {
    // O_NONBLOCK keeps the check from waiting on the device, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

AuthorizationStatus CameraDevices::status(const std::string& folder) {
    const auto nodes = videoNodes(folder);
    if (nodes.empty()) return AuthorizationStatus::authorized;
    bool refused = false;
    for (const auto& path : nodes) {
        const int error = openError(path);
        if (error == 0) return AuthorizationStatus::authorized;
        if (error == EACCES || error == EPERM) refused = true;
    }
    // One refusal is enough when nothing opened: EACCES on one node and EBUSY on another gives
    // denied, while EBUSY alone gives authorized.
    return refused ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

}  // namespace pelorin::privacy
