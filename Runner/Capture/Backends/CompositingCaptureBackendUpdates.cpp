// CompositingCaptureBackend: what changes while it records: the camera overlay kept in the
// picture, the followed window, the microphone level.
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"

#include "Frameworks/Capture/ScreenCaptureStream.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

// Adjusts a recording while it runs: it rebuilds the filter for a new overlay window, moves the
// capture rectangle with a followed window and turns microphone peaks into level samples. Overlay
// and window changes read the X server's state on the probe queue and are applied on the main
// queue, where stream_ is tested again because the recording may have ended in between. Window
// following is a chain of ticks 200 ms apart that lasts while followingWindow_ holds its window.
// An overlay update without a stream is dropped, and the overlay ID is not stored then.
void CompositingCaptureBackend::updateOverlay(std::optional<WindowID> overlayWindowID) {
    if (!stream_ || !currentConfig_) return;
    currentOverlayWindowID_ = overlayWindowID;
    auto apply = sameRecording([overlayWindowID](CompositingCaptureBackend& self, const Result<ShareableContent>& content) {
        self.applyOverlayFilter(overlayWindowID, content);
    });
    probeQueue_->async([apply] {
        auto content = std::make_shared<Result<ShareableContent>>(ShareableContent::current());
        foundation::MainQueue::async([apply, content] { apply(*content); });
    });
}

void CompositingCaptureBackend::applyOverlayFilter(std::optional<WindowID> overlayWindowID, const Result<ShareableContent>& content) {
    // Once the stop was asked for, the stream's queue ends the stream before this update would
    // run (a stop while the start ran lands here): there is nothing left to update.
    if (!stream_ || !currentConfig_ || stopRequested_) return;
    // A failed read or a filter that cannot be made is only logged; the stream goes on with the
    // filter it has.
    if (!content) {
        NativeLogger::log("ERROR", kLogCategory, "Failed to update overlay", {{"error", content.error().description}});
        return;
    }
    // Rebuilt from the windows just read, with the target of the start. Only the composite goes to
    // the running stream; the picture size and source rectangle are not touched here.
    auto filter = makeContentFilter(currentConfig_->target, content.value(), currentConfig_->excludeRecorderApp, overlayWindowID);
    if (!filter) {
        NativeLogger::log("ERROR", kLogCategory, "Failed to update overlay", {{"error", filter.error->message.value_or("")}});
        return;
    }
    std::weak_ptr<Token> weak = token_;
    stream_->updateContentFilter(filter.value->filter.composite, [weak, overlayWindowID](const std::optional<Error>& e) {
        if (!weak.lock()) return;
        if (e)
            NativeLogger::log("ERROR", kLogCategory, "Failed to update overlay", {{"error", e->description}});
        else
            NativeLogger::info(kLogCategory, "Overlay updated mid-recording", {{"windowID", static_cast<int64_t>(overlayWindowID.value_or(0))}});
    });
}

// Clears the previous target first, so a display or area recording follows nothing.
void CompositingCaptureBackend::startWindowFollowing() {
    followingWindow_.reset();
    if (!currentConfig_ || currentConfig_->target.mode != DisplayTargetMode::singleAppWindow || !currentConfig_->target.windowID)
        return;
    const WindowID id = *currentConfig_->target.windowID;
    followingWindow_ = id;
    // The repeating timer: each scheduled tick holds it; it ends with stop or the next start.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = sameRecording([id, weakTick = std::weak_ptr<std::function<void()>>(tick)](CompositingCaptureBackend& self) {
        // stop() empties followingWindow_, and the chain ends here. A chain from an earlier start
        // has already ended in sameRecording, even when both follow the same window, so two chains
        // never run side by side.
        if (self.followingWindow_ != id) return;
        self.followWindowTick(id);
        // The function refers to itself weakly, since a shared pointer inside its own closure
        // would never be freed. The queued job's strong copy keeps it alive until the next tick;
        // with no job queued, it is destroyed.
        if (auto next = weakTick.lock()) foundation::MainQueue::asyncAfter(kWindowFollowInterval, [next] { (*next)(); });
    });
    foundation::MainQueue::asyncAfter(kWindowFollowInterval, [tick] { (*tick)(); });
}

void CompositingCaptureBackend::followWindowTick(WindowID windowID) {
    if (!stream_ || !activeStreamConfig_ || !activeFilter_) return;
    // The window's frame is read off the main thread; the change is applied on it.
    auto apply = sameRecording([](CompositingCaptureBackend& self, const gfx::CoordinateSpace& space, const gfx::Rect& bounds) {
        self.applyWindowFrame(space, bounds);
    });
    probeQueue_->async([apply, windowID] {
        // Taken on the probe queue's own thread, so the main thread's X connection is not used
        // from here. A failure in this job only loses one tick; the next one reads again.
        auto* conn = gfx::XConnection::forCurrentThread();
        if (!conn) return;
        auto window = gfx::windowByID(*conn, windowID);
        if (!window || !window->onScreen) return;  // gone or hidden: everything stays as it was
        auto displays = gfx::queryDisplays(*conn);
        if (!displays) return;
        const gfx::CoordinateSpace space = gfx::coordinateSpaceFor(displays.value());
        const gfx::Rect bounds = window->bounds;
        foundation::MainQueue::async([apply, space, bounds] { apply(space, bounds); });
    });
}

// Uses one window frame in three forms: display-local for the source rectangle and the comparison,
// global for the cursor recorder, and whole root pixels for the stream.
void CompositingCaptureBackend::applyWindowFrame(const gfx::CoordinateSpace& space, const gfx::Rect& bounds) {
    if (!stream_ || !activeStreamConfig_ || !activeFilter_ || !followingWindow_) return;
    // Display-local, so a window on a secondary display is followed right.
    const gfx::Rect local = space.rootToLocal(bounds, activeFilter_->displayFrameRoot);
    // A window that has not moved or changed size costs no stream update and does not count in
    // sourceRectUpdates_.
    if (lastSourceRect_ && *lastSourceRect_ == local) return;
    lastSourceRect_ = local;
    activeStreamConfig_->sourceRect = local;
    ++sourceRectUpdates_;
    cursorRecorder_->updateCaptureRect(space.rootToGlobal(bounds));
    // Rounded to the nearest pixel: 639.6 becomes 640, where a plain cast would give 639.
    const capture::ScreenRect root{int(std::lround(bounds.x)), int(std::lround(bounds.y)), int(std::lround(bounds.width)),
                                   int(std::lround(bounds.height))};
    std::weak_ptr<Token> weak = token_;
    stream_->updateConfiguration(root, [weak](const std::optional<Error>& e) {
        if (e && weak.lock()) NativeLogger::log("ERROR", kLogCategory, "Failed to update sourceRect", {{"error", e->description}});
    });
}

// Smooths the peaks with a faster rise than fall. From 0, a peak of 1.0 gives 0.35; silence after
// it gives 0.82 * 0.35 = 0.287.
void CompositingCaptureBackend::handleMicrophonePeak(double x, double now) {
    const double c = x >= smoothedMicLevelLinear_ ? 0.35 : 0.18;
    smoothedMicLevelLinear_ = c * x + (1 - c) * smoothedMicLevelLinear_;
    // Every peak enters the smoothing, but a sample goes out at most every 1/15 s (about 67 ms).
    // With peaks 20 ms apart, that is every fourth one.
    if (now - lastMicLevelEmitAt_ < kMicLevelEmitInterval) return;
    lastMicLevelEmitAt_ = now;
    if (onMicrophoneLevel) {
        MicrophoneLevelSample s;
        s.linear = std::clamp(smoothedMicLevelLinear_, 0.0, 1.0);
        // The floor of 1e-9 makes silence -180 dB instead of minus infinity; a level of 0.5 gives
        // about -6 dB.
        s.dbfs = 20 * std::log10(std::max(1e-9, smoothedMicLevelLinear_));
        onMicrophoneLevel(s);
    }
}

}  // namespace pelorin
