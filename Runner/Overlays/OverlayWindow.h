#pragma once
// Floating overlay windows on X and the order of their levels.
//
// Every overlay is a frameless top-level that never takes focus from the user's application
// (unless it says so), is shown without activating, sits on every desktop, is left out of
// taskbars and pagers, and does not count as a window that keeps the application running. X has no numeric window levels, so WindowStacker keeps ours in order:
// whenever an overlay is shown it raises every shown overlay in ascending level order (equal
// levels keep the order they were shown in). Level 1000 windows bypass the window manager
// (override-redirect) and so stay above everything; the others are managed "above" windows.
//
// Threads and ownership: main thread only. The stacker tracks windows through QPointer and
// never owns them.
#include <QPointer>
#include <QWidget>
#include <vector>

namespace pelorin {

enum class OverlayLevel : int {
    floating = 3,       // camera overlay, pre-recording bar
    popover = 4,        // the bar's option popover
    status = 25,        // recording indicator
    screenSaver = 1000, // area selection, area preview, cursor highlight
};

struct OverlayWindowStyle {
    OverlayLevel level = OverlayLevel::floating;
    bool clickThrough = false;  // mouse events pass to what lies below
    bool takesFocus = false;    // only the area selection takes keyboard focus (for Escape)
};

// Sets the flags and attributes of a top-level before it is first shown.
void prepareOverlayWindow(QWidget* window, const OverlayWindowStyle& style);
// Shows the window without activating it, applies the desktop hints, and restacks.
void orderFront(QWidget* window);
// Hides the window.
void orderOut(QWidget* window);

// True when windows can be translucent per pixel (a compositing manager runs); without one
// the overlays cut their shapes with masks.
bool overlaysHaveTranslucency();

class WindowStacker {
public:
    static WindowStacker& shared();
    void track(QWidget* window, OverlayLevel level);
    void untrack(QWidget* window);
    // Puts the window last among its level (it was just shown).
    void noteShown(QWidget* window);
    // Raises every visible tracked window in ascending level order.
    void restack();
    // The visible tracked windows, bottom to top as the stacker last ordered them.
    std::vector<QWidget*> order() const;

private:
    struct Entry {
        QPointer<QWidget> window;
        int level = 0;
        unsigned long serial = 0;
    };
    std::vector<Entry> entries_;
    unsigned long serial_ = 0;
};

}  // namespace pelorin
