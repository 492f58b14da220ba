#pragma once
// A FrameSource that draws the picture from the top-level windows themselves (XComposite), so a
// window can be recorded alone (its own pixels, even where other windows cover it) and windows
// can be left out of a display's picture.
//
// The top-level windows are redirected (automatic redirection: the screen looks as before) and
// each one's named pixmap is kept until X reports the window configured, unmapped, reparented or
// destroyed. A display picture is composed bottom to top in stacking order over the wallpaper
// (the root pixmap properties, black without one), leaving out the excluded windows (or, with an
// include list, every window not on it); depth-32 windows are blended by their alpha and shaped
// windows are clipped to their bounding shape. When no excluded window touches the rectangle (and
// there is no include list), the plain root grab (XShm) is used instead: the fast path.
//
// A window-alone source follows its window: the rectangle is the window's (its top-level frame
// when a window manager reparented it); a window that is unmapped or gone repeats its last
// picture, so the recording goes on.
//
// Change tracking: the plain path hands it to its ScreenGrabber (root damage); a composed
// picture watches each drawn top-level window's damage (per window, as the windows are
// redirected) and composes only the changed rectangles, or nothing when nothing changed; a
// window alone fetches only its changed rectangles from its pixmap. Any change of the windows'
// stacking, size or mapping, a new wallpaper, and every switch between the paths, makes the next picture whole.
//
// Threads and ownership: like ScreenGrabber, the source has its own X connection and is used from
// one thread at a time (the recording's grab thread); setFilter() may be called from any thread
// and applies from the next grab. X errors are trapped and come back as values.
#include "Frameworks/Capture/FrameSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::capture {

struct CompositeFilter {
    enum class Kind { display, windowAlone };
    Kind kind = Kind::display;
    uint32_t windowID = 0;                              // windowAlone: the window recorded
    std::vector<uint32_t> excludedWindows;              // display: left out of the picture
    std::optional<std::vector<uint32_t>> includedWindows;  // display: only these, when given
    bool operator==(const CompositeFilter&) const = default;
};

// XComposite, XFixes and XShm are present on the display (the compositing backend's requirement).
bool compositingAvailable(const std::string& displayName = "");

class CompositeFrameSource : public FrameSource {
public:
    // Opens its connection and redirects the top-level windows. `rect` (root pixels) is the
    // display rectangle; ignored for a window-alone filter, whose window must exist.
    static Result<std::unique_ptr<CompositeFrameSource>> open(const ScreenRect& rect, const CompositeFilter& filter,
                                                              const std::string& displayName = "");
    ~CompositeFrameSource() override;

    Result<VideoFrame> grab() override;
    Status setRect(const ScreenRect& rect) override;  // display filters; a window-alone source follows its window
    ScreenRect currentRect() const override;
    const char* methodName() const override { return "composite"; }
    void setChangeTracking(ChangeTracking tracking) override;
    void invalidate() override;
    void carryOver(const VideoFrame& frame) override;

    // Replaces the filter from the next grab on (any thread); a display filter draws the rectangle
    // last given to setRect (the window's, for a source opened on a window alone).
    void setFilter(const CompositeFilter& filter);

    // Pictures composed from window pixmaps vs. taken by the plain root grab (diagnostics).
    int64_t composedFrames() const { return composed_.load(); }
    int64_t plainFrames() const { return plain_.load(); }

    struct State;

private:
    CompositeFrameSource() = default;
    std::shared_ptr<State> state_;
    std::atomic<int64_t> composed_{0}, plain_{0};
};

}  // namespace pelorin::capture
