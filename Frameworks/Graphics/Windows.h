#pragma once
// The window list of the X screen.
//
// With a window manager (EWMH `_NET_SUPPORTING_WM_CHECK` valid and `_NET_CLIENT_LIST` present)
// the list is the WM's client windows in stacking order (`_NET_CLIENT_LIST_STACKING` when
// present); without one (the test Xvfb has none) it is the root window's top-level children.
// Windows that vanish while the list is read are left out; a window id that names no window
// answers an error.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::gfx {

class XConnection;

// Window layers, after the system's window levels: only layer 0 holds normal app windows.
enum WindowLayer : int {
    kDesktopLayer = -1000,  // _NET_WM_WINDOW_TYPE_DESKTOP
    kNormalLayer = 0,
    kFloatingLayer = 3,     // _NET_WM_STATE_ABOVE, _NET_WM_WINDOW_TYPE_UTILITY (Qt tool windows)
    kDockLayer = 20,        // _NET_WM_WINDOW_TYPE_DOCK
    kPopupLayer = 101,      // override-redirect windows, menus, tooltips, notifications
};

struct WindowInfo {
    uint32_t id = 0;                        // X window id
    std::optional<std::string> title;       // _NET_WM_NAME, else WM_NAME
    std::optional<int64_t> pid;             // _NET_WM_PID
    std::optional<std::string> ownerName;   // WM_CLASS class, else /proc/<pid>/comm
    Rect bounds;                            // X root pixels, frame extents included when the WM gives them
    bool onScreen = false;                  // mapped and viewable
    int layer = kNormalLayer;
    int stackIndex = 0;                     // 0 = front-most of the list
};

struct WindowListOptions {
    bool onScreenOnly = true;
    bool excludeDesktopElements = true;
};

// Front to back. Error only when the connection is lost or the root cannot be read.
Result<std::vector<WindowInfo>> listWindows(XConnection& conn, WindowListOptions options = {});
// One window by id (whether or not on screen); error when it does not exist (any more).
Result<WindowInfo> windowByID(XConnection& conn, uint32_t windowID);

// True when an EWMH window manager runs on the screen.
bool hasWindowManager(XConnection& conn);

}  // namespace pelorin::gfx
