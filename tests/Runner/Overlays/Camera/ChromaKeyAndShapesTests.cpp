#include "Runner/Overlays/Camera/CameraOverlayShapes.h"
#include "Runner/Overlays/Camera/ChromaKey.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelorin {
namespace {

capture::CameraFrame pixel(double r, double g, double b) {
    auto to8 = [](double v) { return uint8_t(std::lround(v * 255)); };
    return capture::CameraFrame::filled(3, 2, to8(b), to8(g), to8(r));
}

TEST(ChromaKey, PixelsCloserThanTheStrengthBecomeTransparent) {
    struct Case { const char* why; double r, g, b; KeyColor key; float strength; uint8_t alpha; };
    const Case cases[] = {
        {"near the default green (distance 0.346)", 0.2, 0.8, 0.2, {0, 1, 0}, 0.4f, 0},
        {"farther from it (distance 0.520)", 0.3, 0.7, 0.3, {0, 1, 0}, 0.4f, 255},
        {"the key colour itself at strength 0", 0, 1, 0, {0, 1, 0}, 0.0f, 255},
        {"white against a blue key above the diagonal", 1, 1, 1, {0, 0, 1}, 1.75f, 0},
        {"the key colour under a blue key", 0, 0, 1, {0, 0, 1}, 0.01f, 0},
        {"green under a blue key", 0.2, 0.8, 0.2, {0, 0, 1}, 0.4f, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto frame = pixel(c.r, c.g, c.b);
        auto before = frame.pixels;
        applyChromaKey(frame, c.key, c.strength);
        for (size_t i = 0; i < frame.pixels.size(); i += 4) {
            EXPECT_EQ(frame.pixels[i + 3], c.alpha);
            EXPECT_EQ(frame.pixels[i], before[i]) << "colour is left as it is";
            EXPECT_EQ(frame.pixels[i + 1], before[i + 1]);
            EXPECT_EQ(frame.pixels[i + 2], before[i + 2]);
        }
    }
}

TEST(ChromaKey, KeysEachPixelOfAMixedFrameOnItsOwn) {
    capture::CameraFrame f = capture::CameraFrame::filled(4, 1, 0, 255, 0);  // green
    f.pixels[4 * 2 + 0] = 255, f.pixels[4 * 2 + 1] = 255, f.pixels[4 * 2 + 2] = 255;  // white in the middle
    f.stride = 4 * 4;
    applyChromaKey(f, {0, 1, 0}, 0.4f);
    EXPECT_EQ(f.pixels[3], 0);
    EXPECT_EQ(f.pixels[4 * 2 + 3], 255);
}

using camera_shapes::roundedPolygonPath;
using camera_shapes::shapePath;

TEST(CameraShapes, OutlinesOfTheShapes) {
    const QRectF R(0, 0, 220, 220);
    EXPECT_EQ(shapePath(CameraOverlayShapeID::roundedRect, R, 0.2), shapePath(CameraOverlayShapeID::square, R, 0.2));
    EXPECT_EQ(shapePath(CameraOverlayShapeID::circle, R, 0.0), shapePath(CameraOverlayShapeID::circle, R, 0.4))
        << "roundness does not touch the circle";
    EXPECT_EQ(shapePath(CameraOverlayShapeID::squircle, R, 0.0), shapePath(CameraOverlayShapeID::squircle, R, 0.4));

    // The squircle's points lie on |x|^4/a^4 + |y|^4/b^4 = 1.
    QPainterPath sq = shapePath(CameraOverlayShapeID::squircle, R, 0);
    for (int i = 0; i < sq.elementCount(); ++i) {
        auto e = sq.elementAt(i);
        double x = (e.x - 110) / 110, y = (e.y - 110) / 110;
        EXPECT_NEAR(std::pow(std::fabs(x), 4) + std::pow(std::fabs(y), 4), 1.0, 1e-9);
    }
    EXPECT_EQ(sq.elementCount(), 65);  // 64 points and the closing line

    // Hexagon: flat sides left and right, vertices at top and bottom.
    QRectF hex = shapePath(CameraOverlayShapeID::hexagon, R, 0).boundingRect();
    EXPECT_NEAR(hex.top(), 0, 1e-9);
    EXPECT_NEAR(hex.bottom(), 220, 1e-9);
    EXPECT_NEAR(hex.left(), 110 - 110 * std::cos(M_PI / 6), 1e-9);

    // Star: ten sharp vertices without roundness, its first point straight down from the centre
    // in the content's y-up coordinates.
    QPainterPath star = shapePath(CameraOverlayShapeID::star, R, 0);
    EXPECT_EQ(star.elementCount(), 11);
    EXPECT_NEAR(star.elementAt(0).x, 110, 1e-9);
    EXPECT_NEAR(star.elementAt(0).y, 0, 1e-9);
}

TEST(CameraShapes, RoundedCornersCutAsMuchAsTheirRadius) {
    // A square rounded with radius r loses (1 - pi/4) r^2 at each corner.
    std::vector<QPointF> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    auto area = [](const QPainterPath& p) {
        QPolygonF poly = p.toFillPolygon();
        double a = 0;
        for (int i = 0; i < poly.size(); ++i) {
            QPointF u = poly[i], v = poly[(i + 1) % poly.size()];
            a += u.x() * v.y() - v.x() * u.y();
        }
        return std::fabs(a) / 2;
    };
    EXPECT_NEAR(area(roundedPolygonPath(square, 0)), 10000, 1e-6);
    EXPECT_NEAR(area(roundedPolygonPath(square, 20)), 10000 - 4 * (1 - M_PI / 4) * 400, 15.0);  // flattened curves
    EXPECT_TRUE(roundedPolygonPath({}, 5).isEmpty());

    // The star's corners at roundness 0.2 and side 220: radius 0.3 * 44 = 13.2, softer than the
    // hexagon's 44.
    const QRectF R(0, 0, 220, 220);
    double sharpStar = area(shapePath(CameraOverlayShapeID::star, R, 0));
    double roundStar = area(shapePath(CameraOverlayShapeID::star, R, 0.2));
    EXPECT_LT(roundStar, sharpStar);
    double sharpHex = area(shapePath(CameraOverlayShapeID::hexagon, R, 0));
    double roundHex = area(shapePath(CameraOverlayShapeID::hexagon, R, 0.2));
    // A corner of interior angle a rounded with radius r loses r^2 (cot(a/2) - (pi - a)/2): six
    // corners of 120 degrees at r = 44.
    EXPECT_NEAR(sharpHex - roundHex, 6 * 44 * 44 * (1 / std::sqrt(3.0) - M_PI / 6), 60.0);
}

}  // namespace
}  // namespace pelorin
