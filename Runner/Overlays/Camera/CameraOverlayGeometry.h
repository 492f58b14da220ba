#pragma once
// Where the camera overlay's window goes: the grid corners, the normalized-centre clamp and a
// screen's placement rectangle. Pure functions in the global bottom-left space (points, y up).
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Overlays/OverlayScreens.h"

#include <optional>

namespace pelorin::camera_geometry {

// Window origin for grid corner `index` (0 top-left, 1 top-right, 2 bottom-left, anything else
// bottom-right) of the placement rectangle R, for content side s inset by p in the window;
// the content keeps 6 points from R's edges. Without R, `fallback` is used.
gfx::Point presetOrigin(int index, std::optional<gfx::Rect> R, double s, double p,
                        std::optional<gfx::Rect> fallback = std::nullopt);

// Limits a normalized centre so that a w x h window stays inside V.
gfx::Point clampNormalizedCenter(gfx::Point c, const gfx::Rect& V, double w, double h);

// The visible frame stretched up to the top of the full frame (top corners reach the top edge).
gfx::Rect placementRect(const OverlayScreen& screen);

}  // namespace pelorin::camera_geometry
