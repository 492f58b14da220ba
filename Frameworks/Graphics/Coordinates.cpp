/*
 * Converts points and rectangles between the coordinate spaces, with global top-left points as the
 * hub: the local and bottom-left forms start or end there, and root pixels are reached through
 * rootToGlobal and globalToRoot. Rectangle versions convert the corner as a point and treat the
 * size apart, since an origin shift must not touch it. The process-wide point scale is the only
 * shared state; the conversions use the scale they are given.
 */
#include "Frameworks/Graphics/Coordinates.h"

#include <atomic>

namespace pelorin::gfx {
namespace {
std::atomic<double> gPointScale{1.0};

// Zero and negative scales become 1, and so does NaN, because it fails the comparison; divisions
// by the result cannot divide by zero.
double safeScale(double s) { return s > 0 ? s : 1.0; }
}  // namespace

double pointScale() { return gPointScale.load(); }
void setPointScale(double pixelsPerPoint) { gPointScale.store(safeScale(pixelsPerPoint)); }

Point CoordinateSpace::rootToGlobal(Point p) const {
    double s = safeScale(scale);
    // With the primary at (1920, 0) and scale 2, root pixel (2120, 100) becomes global point (100,
    // 50).
    return {(p.x - primaryRootPixels.x) / s, (p.y - primaryRootPixels.y) / s};
}

Point CoordinateSpace::globalToRoot(Point p) const {
    double s = safeScale(scale);
    return {p.x * s + primaryRootPixels.x, p.y * s + primaryRootPixels.y};
}

Rect CoordinateSpace::rootToGlobal(const Rect& r) const {
    double s = safeScale(scale);
    Point o = rootToGlobal(Point{r.x, r.y});
    return {o.x, o.y, r.width / s, r.height / s};
}

Rect CoordinateSpace::globalToRoot(const Rect& r) const {
    double s = safeScale(scale);
    Point o = globalToRoot(Point{r.x, r.y});
    return {o.x, o.y, r.width * s, r.height * s};
}

Point CoordinateSpace::globalToBottomLeft(Point p) const {
    // The flip is its own inverse, so bottomLeftToGlobal has the same formula.
    return {p.x, primaryHeightPoints() - p.y};
}

Point CoordinateSpace::bottomLeftToGlobal(Point p) const {
    return {p.x, primaryHeightPoints() - p.y};
}

Rect CoordinateSpace::globalToBottomLeft(const Rect& r) const {
    // The origin moves from the top edge to the bottom edge, so the height enters the flip: on a
    // primary 1080 points high, y 100 with height 200 becomes 780, and 1080 - (780 + 200) gives
    // 100 again.
    return {r.x, primaryHeightPoints() - (r.y + r.height), r.width, r.height};
}

Rect CoordinateSpace::bottomLeftToGlobal(const Rect& r) const {
    return {r.x, primaryHeightPoints() - (r.y + r.height), r.width, r.height};
}

Point CoordinateSpace::localToGlobal(Point p, const Rect& displayRootPixels) const {
    // The display's corner is in pixels while p is in points, so the corner is converted before
    // adding. With the primary at (0, 0), scale 2 and a display at pixel (1920, 0), local (10, 20)
    // becomes global (970, 20).
    Point o = rootToGlobal(Point{displayRootPixels.x, displayRootPixels.y});
    return {o.x + p.x, o.y + p.y};
}

Point CoordinateSpace::globalToLocal(Point p, const Rect& displayRootPixels) const {
    Point o = rootToGlobal(Point{displayRootPixels.x, displayRootPixels.y});
    return {p.x - o.x, p.y - o.y};
}

Rect CoordinateSpace::localToGlobal(const Rect& r, const Rect& displayRootPixels) const {
    Point o = localToGlobal(Point{r.x, r.y}, displayRootPixels);
    return {o.x, o.y, r.width, r.height};
}

Rect CoordinateSpace::globalToLocal(const Rect& r, const Rect& displayRootPixels) const {
    Point o = globalToLocal(Point{r.x, r.y}, displayRootPixels);
    return {o.x, o.y, r.width, r.height};
}

Rect CoordinateSpace::localToRoot(const Rect& r, const Rect& displayRootPixels) const {
    return globalToRoot(localToGlobal(r, displayRootPixels));
}

Rect CoordinateSpace::rootToLocal(const Rect& r, const Rect& displayRootPixels) const {
    return globalToLocal(rootToGlobal(r), displayRootPixels);
}

Point rootToQtLogical(Point root, Point origin, double dpr) {
    double s = safeScale(dpr);
    // Only the distance from the screen's corner is scaled: with origin x 1920 and dpr 2, root x
    // 2120 becomes 1920 + 200 / 2 = 2020.
    return {origin.x + (root.x - origin.x) / s, origin.y + (root.y - origin.y) / s};
}

Point qtLogicalToRoot(Point logical, Point origin, double dpr) {
    double s = safeScale(dpr);
    return {origin.x + (logical.x - origin.x) * s, origin.y + (logical.y - origin.y) * s};
}

Rect rootToQtLogical(const Rect& r, Point origin, double dpr) {
    double s = safeScale(dpr);
    Point o = rootToQtLogical(Point{r.x, r.y}, origin, dpr);
    return {o.x, o.y, r.width / s, r.height / s};
}

Rect qtLogicalToRoot(const Rect& r, Point origin, double dpr) {
    double s = safeScale(dpr);
    Point o = qtLogicalToRoot(Point{r.x, r.y}, origin, dpr);
    return {o.x, o.y, r.width * s, r.height * s};
}

}  // namespace pelorin::gfx
