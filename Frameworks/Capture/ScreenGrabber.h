#pragma once
// Grabs a rectangle of the X screen into VideoFrames.
//
// Threads and ownership: a ScreenGrabber owns its own X connection (never Qt's, never another
// thread's) and is used from one thread at a time, normally the pipeline's grab thread. It
// grabs with MIT-SHM (XShmGetImage into a ring of shared-memory segments, so a frame is
// handed on without a copy) and falls back to XGetImage when the server refuses shared memory
// (no extension, or the attach fails, e.g. a remote display). A frame keeps its segment busy
// until the last copy of the frame is released (from any thread); when every segment is busy
// the grab fails with "no free buffer" and the caller drops that tick. X errors are trapped
// and come back as values; a lost connection is an error too and never ends the process.
//
// With change tracking on, the grabber watches the root window's damage (XDamage): an
// unchanged rectangle is not grabbed at all, and in `patches` mode only the changed
// rectangles (widened to even coordinates) are fetched, packed one after another into a segment.
// The damage notifications (the only events on the connection) let a caller wait for a change.
#include "Frameworks/Capture/FrameSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::capture {

// Clamps `r` to the screen (0, 0, screenWidth, screenHeight); an empty result when they do not meet.
ScreenRect clampToScreen(const ScreenRect& r, int screenWidth, int screenHeight);

class ScreenGrabber : public FrameSource {
public:
    enum class Method { sharedMemory, getImage };

    struct Options {
        std::string displayName;   // empty: $DISPLAY
        int bufferCount = 6;       // shared-memory segments in the ring
        bool allowSharedMemory = true;
        // Lets setRect() change the rectangle's size later (window following): the shared
        // segments are then sized for the whole screen instead of the rectangle.
        bool allowRectChanges = false;
    };

    // Opens a connection and prepares grabs of `rect` (root pixels), clamped to the screen.
    // Fails (domain "ScreenGrabber") when the display cannot be opened, its visual is not a
    // 24/32-bit TrueColor one, or the clamped rectangle is narrower or lower than 2 pixels.
    static Result<std::unique_ptr<ScreenGrabber>> open(const ScreenRect& rect, const Options& options);
    static Result<std::unique_ptr<ScreenGrabber>> open(const ScreenRect& rect) { return open(rect, Options{}); }
    ~ScreenGrabber() override;
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Grabs the rectangle now; the frame's timestamp is the monotonic time right before the grab.
    // Error codes: 1 no free buffer (retry next tick), 2 X error, 3 connection lost.
    Result<VideoFrame> grab() override;
    // Without the XDamage extension tracking stays off and every frame is whole.
    void setChangeTracking(ChangeTracking tracking) override;
    void invalidate() override { needWhole_ = true; }
    void carryOver(const VideoFrame& frame) override;
    // Waits for the root's damage notification (change tracking on; otherwise false at once).
    bool waitForChange(int64_t untilNanos) override;

    // Moves the grab rectangle (root pixels, clamped to the screen) for the following grabs. A new
    // size needs Options::allowRectChanges; a clamped rectangle below 2 x 2 pixels is refused (emptyRect).
    pelorin::Status setRect(const ScreenRect& rect) override;
    ScreenRect currentRect() const override { return rect_; }
    const char* methodName() const override { return method_ == Method::sharedMemory ? "xshm" : "xgetimage"; }

    const ScreenRect& rect() const { return rect_; }
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    Method method() const { return method_; }

    // openFailed: the display cannot be opened; unsupportedScreen: not a 24-bit TrueColor
    // screen; emptyRect: the clamped rectangle is below 2 x 2 pixels.
    using FrameSource::ErrorCode;

private:
    struct State;
    ScreenGrabber() = default;
    Result<VideoFrame> grabShared();
    Result<VideoFrame> grabGetImage();
    Result<VideoFrame> grabPatches(const std::vector<VideoFrame::Patch>& patches, int64_t stamp);
    Result<size_t> takeFreeSegment();
    // The damage since the last call, as patches of the frame; nullopt when it cannot be read.
    std::optional<std::vector<VideoFrame::Patch>> takeDamage();
    // Subtracts the root's damage, appending its rectangles (root pixels); false on an X error.
    bool collectDamage(std::vector<ScreenRect>& into);
    // Until a damage notification is queued (true) or `untilNanos` passes (false).
    bool awaitNotification(int64_t untilNanos);
    // How long a drawing's damage must pause before a waited-for change counts as drawn.
    static constexpr int64_t kSettleNanos = 1'000'000;

    std::shared_ptr<State> state_;
    ScreenRect rect_;
    int screenWidth_ = 0, screenHeight_ = 0;
    Method method_ = Method::getImage;
    bool allowRectChanges_ = false;
    ChangeTracking tracking_ = ChangeTracking::none;
    bool needWhole_ = true;
    std::vector<ScreenRect> carried_;  // root pixels changed in frames the consumer lost
};

}  // namespace pelorin::capture
