#pragma once
// Camera hot-plug: watches the camera system's device folder (/dev for V4L2) and reports, on
// the main thread, each time the list of cameras (their unique ids, in order) differs from the
// last one seen. Bursts of node changes (a camera brings several nodes) settle for 300 ms and
// give one report; node changes that change no camera give none.
//
// Threads and ownership: made and used on the main thread; the folder watch and the settle timer
// belong to the watcher and stop with it. The camera system is shared with its other users.
#include "Frameworks/Capture/CameraSystem.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelorin::capture {

class CameraDeviceWatcher {
public:
    using Handler = std::function<void(const std::vector<CameraDevice>& cameras)>;

    CameraDeviceWatcher(std::shared_ptr<CameraSystem> system, Handler onChange);
    ~CameraDeviceWatcher();
    CameraDeviceWatcher(const CameraDeviceWatcher&) = delete;
    CameraDeviceWatcher& operator=(const CameraDeviceWatcher&) = delete;

    // Looks again now (as a folder change would).
    void check();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelorin::capture
