#pragma once
// The ONE place where the coordinate spaces of the system meet.
//
//   X root pixels      origin at the top-left corner of the X screen (root window), y down, pixels.
//                      RandR monitor frames, window bounds from X, XQueryPointer.
//   global top-left    (window and display frames) origin at the top-left corner of
//                      the primary display, y down, points. Window-list bounds, capture targets,
//                      the cursor recorder's capture rectangle and pointer location.
//   global bottom-left (screen frames, y up) origin at the bottom-left corner of the
//                      primary display, y up, points. Display frames of the display list.
//   display-local      origin at the top-left corner of one display, y down, points. Area
//                      selections (a CaptureTarget's cropRect in area mode).
//   Qt logical pixels  Qt's global widget coordinates. Qt 6 high-DPI scaling keeps each screen's
//                      top-left where the native (root) one is and scales distances from it:
//                      logical = origin + (root - origin) / devicePixelRatio.
//
// Points and pixels: X has no per-monitor scale. A process-wide point scale (X pixels per point)
// defaults to 1 and can be set (tests use 2); every display reports it as its scale.
#include "Frameworks/Graphics/Geometry.h"

namespace pelorin::gfx {

// X pixels per point for every display (default 1). Thread-safe.
double pointScale();
void setPointScale(double pixelsPerPoint);

struct CoordinateSpace {
    Rect primaryRootPixels;  // the primary display's frame in X root pixels
    double scale = 1.0;      // X pixels per point

    // Height of the primary display in points (the y flip of the bottom-left space).
    double primaryHeightPoints() const { return primaryRootPixels.height / scale; }

    // X root pixels <-> global top-left points.
    Point rootToGlobal(Point p) const;
    Point globalToRoot(Point p) const;
    Rect rootToGlobal(const Rect& r) const;
    Rect globalToRoot(const Rect& r) const;

    // Global top-left <-> global bottom-left (y flipped about the primary display).
    Point globalToBottomLeft(Point p) const;
    Point bottomLeftToGlobal(Point p) const;
    Rect globalToBottomLeft(const Rect& r) const;
    Rect bottomLeftToGlobal(const Rect& r) const;

    // X root pixels <-> global bottom-left points.
    Point rootToBottomLeft(Point p) const { return globalToBottomLeft(rootToGlobal(p)); }
    Point bottomLeftToRoot(Point p) const { return globalToRoot(bottomLeftToGlobal(p)); }
    Rect rootToBottomLeft(const Rect& r) const { return globalToBottomLeft(rootToGlobal(r)); }
    Rect bottomLeftToRoot(const Rect& r) const { return globalToRoot(bottomLeftToGlobal(r)); }

    // Display-local (top-left of the display whose frame in root pixels is given, y down, points)
    // <-> global top-left points and <-> X root pixels.
    Point localToGlobal(Point p, const Rect& displayRootPixels) const;
    Point globalToLocal(Point p, const Rect& displayRootPixels) const;
    Rect localToGlobal(const Rect& r, const Rect& displayRootPixels) const;
    Rect globalToLocal(const Rect& r, const Rect& displayRootPixels) const;
    Rect localToRoot(const Rect& r, const Rect& displayRootPixels) const;
    Rect rootToLocal(const Rect& r, const Rect& displayRootPixels) const;
};

// Qt logical pixels <-> X root pixels, for a point on the QScreen whose native (root-pixel)
// top-left corner is `screenOriginRoot` and whose device pixel ratio is `dpr`.
Point rootToQtLogical(Point root, Point screenOriginRoot, double dpr);
Point qtLogicalToRoot(Point logical, Point screenOriginRoot, double dpr);
Rect rootToQtLogical(const Rect& root, Point screenOriginRoot, double dpr);
Rect qtLogicalToRoot(const Rect& logical, Point screenOriginRoot, double dpr);

}  // namespace pelorin::gfx
