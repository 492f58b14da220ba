#pragma once
// The display service: the native side's single source of display and window facts.
// Stateless: every answer is read from X (RandR monitors, the window list, the pointer) at the
// moment of the call, on the calling thread's own X connection. Log category "Display".
//
// Spaces (Frameworks/Graphics/Coordinates.h): display maps carry frames in the global
// bottom-left space (screen frames); window bounds, rectangles and capture targets are
// in the global top-left space (window frames); both in points.
#include "Engine/EncodableValue.h"
#include "Frameworks/Graphics/Coordinates.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Graphics/Windows.h"
#include "Runner/Capture/CaptureTypes.h"

#include <optional>
#include <vector>

namespace pelorin {

// Window capture target: the display and the window's rectangle in global top-left points,
// floored to whole points.
struct WindowCaptureTarget {
    DisplayID displayID = 0;
    gfx::Rect rect;
    bool operator==(const WindowCaptureTarget&) const = default;
};

class DisplayService {
public:
    // The "screen list" (NSScreen.screens): the RandR monitors in RandR's order; empty when X
    // cannot be read.
    std::vector<gfx::DisplayInfo> screens() const;

    // Display map {"id", "name" ("Screen " + index + 1), "x", "y", "width", "height", "scale"};
    // absent when the display has no id (0). The frame is in global bottom-left points.
    std::optional<engine::EncodableMap> screenDescription(int index, const gfx::DisplayInfo& screen) const;
    std::optional<engine::EncodableMap> screenDescription(int index, const gfx::DisplayInfo& screen,
                                                          const gfx::CoordinateSpace& space) const;
    // The maps of every screen of the list, each named by its position in the full list
    // (what the host answers to "getDisplays").
    engine::EncodableList screenDescriptions() const;

    // The on-screen windows, front to back, desktop elements excluded (the list the callers of
    // windowDescription read). Empty when X cannot be read.
    std::vector<gfx::WindowInfo> onScreenWindows() const;

    // Window map {"windowId", "appName", "title", "bounds", "pid"?, "displayId"?}; absent for
    // windows off layer 0 or not wider and higher than 1 point.
    std::optional<engine::EncodableMap> windowDescription(const gfx::WindowInfo& entry) const;
    std::optional<engine::EncodableMap> windowDescription(const gfx::WindowInfo& entry,
                                                          const std::vector<gfx::DisplayInfo>& displays,
                                                          const gfx::CoordinateSpace& space) const;

    // The display of the application's focused (else first visible top-level) Qt window; the
    // main display when there is none or it lies on no display. Never absent.
    DisplayID appWindowDisplayID() const;
    // The first display (in list order) whose frame contains the pointer: left and top edges
    // belong to a display, right and bottom edges do not.
    std::optional<DisplayID> displayIDUnderMouse() const;
    // The first display (in list order) that intersects a rectangle in global top-left points.
    std::optional<DisplayID> displayIDForRect(const gfx::Rect& globalTopLeft) const;
    static std::optional<DisplayID> displayIDForRect(const gfx::Rect& globalTopLeft,
                                                     const std::vector<gfx::DisplayInfo>& displays,
                                                     const gfx::CoordinateSpace& space);
    // Where a window recording of that window captures; absent (with a WARNING) when the window
    // is not on screen or too small.
    std::optional<WindowCaptureTarget> captureTarget(WindowID windowID) const;
    // The main display's id (gfx::mainDisplay: primary, else the monitor at the root origin, else
    // the first): CGMainDisplayID().
    static DisplayID mainDisplayID();
};

}  // namespace pelorin
