#pragma once
// Where a recording's pictures come from: a rectangle of the screen grabbed on the recording's
// grab thread. ScreenGrabber is the plain root grab; the compositing source draws top-level
// windows itself (window alone, windows left out).
//
// Threads: made on any thread, then used from one thread at a time (the grab thread).
#include "Frameworks/Capture/VideoFrame.h"
#include "Frameworks/Foundation/Result.h"

namespace pelorin::capture {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;  // X root pixels, top-left origin
    bool operator==(const ScreenRect&) const = default;
    bool empty() const { return width <= 0 || height <= 0; }
};

class FrameSource {
public:
    // Error codes every source shares (domain "ScreenGrabber"): 1 no free buffer (retry next
    // tick), 2 X error, 3 connection lost, 4 the display cannot be opened, 5 unsupported screen,
    // 6 the rectangle is outside the screen or below 2 x 2 pixels.
    enum ErrorCode { noFreeBuffer = 1, xError = 2, connectionLost = 3, openFailed = 4, unsupportedScreen = 5, emptyRect = 6 };

    // What a grab may leave out (see VideoFrame::Content). `none`: every frame is whole.
    // `unchangedFrames`: a picture that did not change since the previous grab comes back
    // unchanged, without pixels; `patches`: a changed picture may also come back as its changed
    // rectangles only. Changes are what the X server reports as damage.
    enum class ChangeTracking { none, unchangedFrames, patches };

    virtual ~FrameSource() = default;
    // Sources without change tracking keep handing out whole frames.
    virtual void setChangeTracking(ChangeTracking) {}
    // The next grab is whole (the consumer has no picture to patch).
    virtual void invalidate() {}
    // The consumer lost `frame` (only its content and patch rectangles are read): its changes
    // are fetched again with the next grab; a lost whole frame makes the next one whole.
    virtual void carryOver(const VideoFrame& frame) {
        if (frame.content == VideoFrame::Content::whole) invalidate();
    }
    // After a grab came back unchanged: blocks until the screen reports a change or the
    // monotonic time `untilNanos` passes; true when it changed. Sources that cannot tell
    // answer false at once.
    virtual bool waitForChange(int64_t /*untilNanos*/) { return false; }
    // One picture of the current rectangle, stamped with the monotonic time right before it.
    virtual Result<VideoFrame> grab() = 0;
    // Moves (or, where allowed, resizes) the rectangle for the following grabs.
    virtual Status setRect(const ScreenRect& rect) = 0;
    virtual ScreenRect currentRect() const = 0;
    // "xshm", "xgetimage" or "composite" (logged with the recording's statistics).
    virtual const char* methodName() const = 0;
};

}  // namespace pelorin::capture
