#pragma once
// The area preview: the stored recording area outlined in white on its display for a moment,
// above everything, without dimming and without catching clicks. One process-wide overlay; a
// token makes sure only the hide scheduled by the latest flash takes effect.
//
// Threads and ownership: main thread only. The overlay lives in a process-wide slot from a
// flash to the next hideAreaPreview; the delayed hide is a main-queue task.
// Spaces: rectangles are display-local points (origin top-left of the display, y down).
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"

#include <memory>
#include <optional>

class QWidget;

namespace pelorin {

class AreaPreviewView;

class AreaPreviewOverlay {
public:
    // Outlines `rect` on the display (the main screen when no screen has that id) and, when
    // `durationSeconds` > 0, hides it after that long unless a newer flash or hideAreaPreview
    // came in between.
    static void flash(DisplayID displayID, const gfx::Rect& rect, double durationSeconds);
    // The overlay in use, or nullptr.
    static AreaPreviewOverlay* shared();

    AreaPreviewOverlay();
    ~AreaPreviewOverlay();

    void show(DisplayID displayID, const gfx::Rect& rect);
    void close();

    QWidget* previewWindow() const;
    AreaPreviewView* previewView() const { return view_; }
    std::optional<DisplayID> currentDisplayID() const { return currentDisplayID_; }
    std::optional<gfx::Rect> currentRect() const { return currentRect_; }

private:
    std::unique_ptr<QWidget> window_;
    AreaPreviewView* view_ = nullptr;  // owned by window_
    std::optional<DisplayID> currentDisplayID_;
    std::optional<gfx::Rect> currentRect_;
};

// Cancels a pending timed hide and closes the process-wide area preview; nothing when none is shown.
void hideAreaPreview();

}  // namespace pelorin
