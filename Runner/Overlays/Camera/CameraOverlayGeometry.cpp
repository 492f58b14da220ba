/*
 * Stateless arithmetic that places the camera window: one path turns a corner index into a window
 * origin, the other pulls a fractional centre inward until the window fits its screen.
 */
#include "Runner/Overlays/Camera/CameraOverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace pelorin::camera_geometry {

gfx::Point presetOrigin(int index, std::optional<gfx::Rect> R, double s, double p,
                        std::optional<gfx::Rect> fallback) {
    gfx::Rect r = R ? *R : fallback ? *fallback : placement::fallbackScreenRect();
    constexpr double m = 6;
    double x = 0, y = 0;
    switch (index) {
    case 0: x = r.minX() + m, y = r.maxY() - m - s; break;
    case 1: x = r.maxX() - m - s, y = r.maxY() - m - s; break;
    case 2: x = r.minX() + m, y = r.minY() + m; break;
    default: x = r.maxX() - m - s, y = r.minY() + m; break;
    }
    // The window extends p beyond the content on each side, so its origin lies p further out: with
    // R from 0 to 1920, s 220 and p 6, a right corner gives 1694 for the content and 1688 for the
    // window.
    return {x - p, y - p};
}

namespace {
double unit(double v) {
    if (std::isnan(v) || v < 0) return 0;
    return std::min(v, 1.0);
}
double limitHalf(double v) {
    if (std::isnan(v) || v < 0) return 0;
    return std::min(v, 0.5);
}
}  // namespace

gfx::Point clampNormalizedCenter(gfx::Point c, const gfx::Rect& V, double w, double h) {
    gfx::Point n{unit(c.x), unit(c.y)};
    if (!(V.width > 0) || !(V.height > 0)) return n;
    // Capping the half extent at 0.5 keeps the clamp's low bound from passing its high one; a
    // window larger than V ends up centred.
    double hx = limitHalf((w * 0.5) / V.width);
    double hy = limitHalf((h * 0.5) / V.height);
    return {std::clamp(n.x, hx, 1 - hx), std::clamp(n.y, hy, 1 - hy)};
}

gfx::Rect placementRect(const OverlayScreen& s) {
    const gfx::Rect& v = s.visibleFrame;
    return {v.minX(), v.minY(), v.width, s.frame.maxY() - v.minY()};
}

}  // namespace pelorin::camera_geometry
