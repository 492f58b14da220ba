/*
 * Builds the closed outlines that the camera picture is cut to and that its border and ring
 * follow. shapePath picks the construction from the shape: Qt primitives for circles and
 * rectangles, computed vertices passed to roundedPolygonPath for the hexagon and star, and a
 * sampled curve for the squircle. Rounding a corner starts from the path's current position, so
 * vertices must come in order around the polygon.
 */
#include "Runner/Overlays/Camera/CameraOverlayShapes.h"

#include <algorithm>
#include <cmath>

namespace pelorin::camera_shapes {

namespace {

QPointF unitVector(QPointF v) {
    double len = std::hypot(v.x(), v.y());
    return len > 0 ? v / len : QPointF();
}

// Like a tangent arc of the platform's paths: from the current point, towards `p1` and on to
// `p2`, a circular arc of `radius` tangent to both lines (a cubic Bezier approximation).
void addTangentArc(QPainterPath& path, QPointF p1, QPointF p2, double radius) {
    QPointF p0 = path.currentPosition();
    QPointF v1 = unitVector(p0 - p1), v2 = unitVector(p2 - p1);
    double cosA = v1.x() * v2.x() + v1.y() * v2.y();
    double angle = std::acos(std::clamp(cosA, -1.0, 1.0));  // between the two lines at p1
    // Lines that fold back on themselves or run straight on leave no usable corner, and the
    // tangent below would head for zero or infinity, so the path just goes to p1.
    if (!(angle > 1e-9) || !(angle < M_PI - 1e-9)) {
        path.lineTo(p1);
        return;
    }
    // Distance from the corner to each tangent point. At a hexagon's 120 degree corner with radius
    // 10, d is 5.77, the arc sweeps 60 degrees and the handle length h is 3.57.
    double d = radius / std::tan(angle / 2);
    QPointF t1 = p1 + v1 * d, t2 = p1 + v2 * d;
    double sweep = M_PI - angle;
    double h = 4.0 / 3.0 * std::tan(sweep / 4) * radius;
    path.lineTo(t1);
    path.cubicTo(t1 - v1 * h, t2 - v2 * h, t2);
}

}  // namespace

QPainterPath roundedPolygonPath(const std::vector<QPointF>& p, double radius) {
    QPainterPath path;
    if (p.empty()) return path;
    size_t n = p.size();
    if (radius <= 0) {
        path.moveTo(p[0]);
        for (size_t i = 1; i < n; ++i) path.lineTo(p[i]);
        path.closeSubpath();
        return path;
    }
    // Starting halfway along the last edge leaves p[0] as a full corner to round; the final step
    // wraps round to p[0], and the close runs along that same edge.
    path.moveTo((p[n - 1] + p[0]) / 2);
    for (size_t j = 1; j <= n; ++j) addTangentArc(path, p[j - 1], p[j == n ? 0 : j], radius);
    path.closeSubpath();
    return path;
}

QPainterPath squirclePath(const QRectF& R) {
    double a = R.width() / 2, b = R.height() / 2, cx = R.center().x(), cy = R.center().y();
    auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
    QPainterPath path;
    path.moveTo(cx + a, cy);
    for (int i = 1; i <= 63; ++i) {
        double t = 2 * M_PI * i / 64, c = std::cos(t), s = std::sin(t);
        // The square roots make (x/a)^4 + (y/b)^4 equal cos^2 + sin^2 = 1, but lose the quadrant,
        // which sign restores. At 45 degrees x is 0.84a, against 0.71a on an ellipse.
        path.lineTo(cx + sign(c) * a * std::sqrt(std::fabs(c)), cy + sign(s) * b * std::sqrt(std::fabs(s)));
    }
    path.closeSubpath();
    return path;
}

QPainterPath shapePath(CameraOverlayShapeID shape, const QRectF& R, double roundness) {
    double r = R.width() * roundness;
    double cx = R.center().x(), cy = R.center().y();
    double rho = std::min(R.width(), R.height()) / 2;
    QPainterPath path;
    switch (shape) {
    case CameraOverlayShapeID::circle:
        path.addEllipse(R);
        return path;
    case CameraOverlayShapeID::roundedRect:
    case CameraOverlayShapeID::square:
        path.addRoundedRect(R, r, r);
        return path;
    case CameraOverlayShapeID::hexagon: {
        std::vector<QPointF> pts;
        for (int k = 0; k < 6; ++k) {
            double t = (60.0 * k - 30.0) * M_PI / 180.0;
            pts.emplace_back(cx + rho * std::cos(t), cy + rho * std::sin(t));
        }
        return roundedPolygonPath(pts, r);
    }
    case CameraOverlayShapeID::star: {
        std::vector<QPointF> pts;
        for (int k = 0; k < 10; ++k) {
            double t = (-90.0 + 36.0 * k) * M_PI / 180.0;
            // Even steps are tips and odd ones notches: in a 220 square the radii are 110 and 44.
            // At roundness 0.1, r is 22 and the star's corners get 6.6.
            double radius = (k % 2 == 0) ? rho : 0.4 * rho;
            pts.emplace_back(cx + radius * std::cos(t), cy + radius * std::sin(t));
        }
        return roundedPolygonPath(pts, 0.3 * r);
    }
    case CameraOverlayShapeID::squircle:
        return squirclePath(R);
    }
    return squirclePath(R);
}

const char* shapeName(CameraOverlayShapeID shape) {
    switch (shape) {
    case CameraOverlayShapeID::circle: return "circle";
    case CameraOverlayShapeID::roundedRect: return "roundedRect";
    case CameraOverlayShapeID::square: return "square";
    case CameraOverlayShapeID::hexagon: return "hexagon";
    case CameraOverlayShapeID::star: return "star";
    case CameraOverlayShapeID::squircle: return "squircle";
    }
    return "squircle";
}

}  // namespace pelorin::camera_shapes
