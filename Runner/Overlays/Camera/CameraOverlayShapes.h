#pragma once
// Outline paths of the camera content, in the content's own coordinates with y up (origin at
// the bottom-left of the square), as the look's formulas give them; the window flips them
// when it paints.
#include "Runner/Preferences/PreferencesStore.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace pelorin::camera_shapes {

// The outline of `shape` in R with roundness (corner radius as a fraction of R's width).
QPainterPath shapePath(CameraOverlayShapeID shape, const QRectF& R, double roundness);
// A closed polygon whose corners are rounded by tangent arcs of `radius` (sharp for radius <= 0).
QPainterPath roundedPolygonPath(const std::vector<QPointF>& points, double radius);
// Superellipse of exponent 4 through 64 points.
QPainterPath squirclePath(const QRectF& R);
// The shape's name as the log prints it ("circle", "roundedRect", ...).
const char* shapeName(CameraOverlayShapeID shape);

}  // namespace pelorin::camera_shapes
