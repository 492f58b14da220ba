#pragma once
// Cameras: the device list, the default camera, and streams of frames.
//
// Threads and ownership:
// - CameraSystem is called on the main thread. Its device list is read at the moment of the
//   call; CameraDeviceWatcher (CameraDeviceWatcher.h) reports attach and detach.
// - A CameraStream owns its capture thread: start() starts it, stop() (and the destructor)
//   stops and joins it. The frame handler runs on that thread ("camera.processing.queue"),
//   one frame at a time; a slow handler makes the stream skip frames, it never queues them.
//
// The shipped system is V4L2 (V4L2CameraSystem.h); tests put their own source of frames behind
// the same interface where no device exists.
#include "Frameworks/Capture/CameraFrame.h"
#include "Frameworks/Foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::capture {

struct CameraDevice {
    std::string uniqueID;       // stable while the device is attached (and across re-plugs)
    std::string localizedName;  // the driver's card name
    std::string path;           // the device node, "/dev/videoN"
    bool operator==(const CameraDevice&) const = default;
};

enum class CameraErrorCode { noDevice = 1, cannotOpen, unsupportedFormat, streamFailed };
Error cameraError(CameraErrorCode code, std::string what);

class CameraStream {
public:
    using FrameHandler = std::function<void(CameraFrame&&)>;
    virtual ~CameraStream() = default;

    // Set before start(); called on the stream's thread.
    virtual void setFrameHandler(FrameHandler handler) = 0;
    // Whether frames can arrive mirrored (left-right) from the stream itself.
    virtual bool supportsMirroring() const = 0;
    // Mirrors the frames that arrive from now on (when supported). Any thread.
    virtual void setMirrored(bool mirrored) = 0;
    virtual Status start() = 0;
    virtual void stop() = 0;
};

class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    // Every camera, in the system's order.
    virtual std::vector<CameraDevice> devices() = 0;
    // The system's default camera: the first of the list.
    virtual std::optional<CameraDevice> defaultDevice() {
        auto all = devices();
        if (all.empty()) return std::nullopt;
        return all.front();
    }
    // A stream of the device, not started. Error when the device cannot be opened or gives no
    // format we read.
    virtual Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice& device) = 0;
    // The folder whose entries come and go with the cameras (watched for hot-plug).
    virtual std::string deviceFolder() const { return "/dev"; }
};

// The process's camera system (V4L2), made on first use.
std::shared_ptr<CameraSystem> defaultCameraSystem();

}  // namespace pelorin::capture
