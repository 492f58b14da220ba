/*
 * Turns the callbacks of a capture backend into plain fields that a test can wait on and compare.
 * listenTo has to run before the backend starts, because the wait helpers see nothing but the
 * counters those callbacks raise. The waits run the event loop until a counter moves or their time
 * is up.
 */
#pragma once
// The reports of one capture backend, counted as they arrive, and the plain start config the
// backend tests record with.
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Capture/CaptureTypes.h"
#include "support/EventLoop.h"

#include <memory>
#include <optional>
#include <string>

namespace pelorin::test {

struct BackendEvents {
    int started = 0, finished = 0;
    std::string startedURL;
    std::optional<std::string> finishedURL;
    std::optional<engine::ChannelError> error;
    bool startedOnMain = true, finishedOnMain = true;

    // The callbacks keep a pointer to this object, so it must stay at its address and outlive the
    // backend's last report.
    void listenTo(CaptureBackend& backend) {
        backend.onStarted = [this](const std::string& url) {
            ++started;
            startedURL = url;
            startedOnMain = foundation::MainQueue::isMainThread();
        };
        backend.onFinished = [this](const std::optional<std::string>& url, const std::optional<engine::ChannelError>& e) {
            ++finished;
            finishedURL = url;
            error = e;
            finishedOnMain = foundation::MainQueue::isMainThread();
        };
    }
    // A finish ends the wait too: a start that fails gives false at once, not after 15 seconds.
    bool waitStarted() { return pumpUntil([&] { return started > 0 || finished > 0; }, 15000) && started > 0; }
    bool waitFinished(int n = 1) { return pumpUntil([&] { return finished >= n; }, 30000); }
    std::string errorText() const { return error ? error->message.value_or(error->code) : std::string("timeout"); }
};

// Native quality at `fps`, writing to `path`.
inline CaptureStartConfig recordingConfig(DisplayTargetMode mode, DisplayID display, const std::string& path, int fps = 30) {
    CaptureStartConfig c;
    c.target.mode = mode;
    c.target.displayID = display;
    c.quality = RecordingQuality::native;
    c.frameRate = fps;
    c.makeOutputURL = std::make_shared<MakeOutputURL>([path]() -> Result<std::string> { return path; });
    return c;
}

}  // namespace pelorin::test
