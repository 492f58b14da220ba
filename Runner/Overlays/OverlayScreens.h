#pragma once
// The screens as the overlays place windows on them: each display's frame and visible frame
// (its work area: the frame less panels and docks) in the global bottom-left space (points, origin
// at the bottom-left of the primary display, y up), and the conversions between that space, Qt's
// widget geometry and display-local rectangles. Read from X (RandR monitors) and Qt (work areas)
// at the moment of the call. Main thread only.
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

namespace pelorin {

struct OverlayScreen {
    DisplayID id = 0;
    gfx::Rect frame;         // global bottom-left points
    gfx::Rect visibleFrame;  // global bottom-left points
    bool operator==(const OverlayScreen&) const = default;
};

class OverlayScreens {
public:
    // Every screen, in the display list's order (displays without an id are left out).
    static std::vector<OverlayScreen> list();
    static std::optional<OverlayScreen> withID(std::optional<DisplayID> id);
    // The main screen: the primary display (else the first).
    static std::optional<OverlayScreen> main();
    // The screen of a window frame: the one it overlaps most, else none.
    static std::optional<OverlayScreen> forFrame(const gfx::Rect& frame);

    // Global bottom-left points <-> Qt widget geometry (logical pixels).
    static QRect toQt(const gfx::Rect& frame);
    static gfx::Rect fromQt(const QRect& geometry);
    static QPoint toQt(gfx::Point p);
    static gfx::Point fromQt(QPoint p);
    // The pointer, global bottom-left points.
    static gfx::Point pointerLocation();

    // Tests place windows on screens of their own making (frames in bottom-left points);
    // nullopt goes back to the real screens.
    static void overrideForTesting(std::optional<std::vector<OverlayScreen>> screens);
};

// Global bottom-left space helpers used by every overlay.
namespace placement {
// Clamps an origin so that a w x h window lies inside `visible` (a larger window sticks to its
// bottom-left corner).
gfx::Point clampOrigin(gfx::Point origin, const gfx::Rect& visible, double w, double h);
// The origin that puts a w x h window's centre at the normalized point n of `visible`.
gfx::Point originForNormalizedCenter(gfx::Point n, const gfx::Rect& visible, double w, double h);
// The fallback rectangle where no screen exists: 1440 x 900 at (0, 0).
inline gfx::Rect fallbackScreenRect() { return {0, 0, 1440, 900}; }
}  // namespace placement

}  // namespace pelorin
