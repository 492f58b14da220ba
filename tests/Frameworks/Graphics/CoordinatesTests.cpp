#include "Frameworks/Graphics/Coordinates.h"
#include "Frameworks/Graphics/Displays.h"

#include <gtest/gtest.h>

using namespace pelorin::gfx;

namespace {

void expectRect(const Rect& a, const Rect& b) {
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    EXPECT_DOUBLE_EQ(a.width, b.width);
    EXPECT_DOUBLE_EQ(a.height, b.height);
}

void expectPoint(const Point& a, const Point& b) {
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y, b.y);
}

// Primary monitor at root (1000, 200), 2000 x 1200 pixels, scale 2 -> 1000 x 600 points.
// A secondary monitor at root (0, 0), 1000 x 800 pixels (left of and above the primary).
const Rect kPrimary{1000, 200, 2000, 1200};
const Rect kSecondary{0, 0, 1000, 800};

CoordinateSpace space() { return CoordinateSpace{kPrimary, 2.0}; }

}  // namespace

TEST(Coordinates, RootToGlobalTopLeftTable) {
    auto cs = space();
    struct Row { Point root; Point global; };
    const Row rows[] = {
        {{1000, 200}, {0, 0}},        // primary's top-left is the origin
        {{3000, 1400}, {1000, 600}},  // primary's bottom-right
        {{0, 0}, {-500, -100}},       // secondary's top-left: left of and above the primary
        {{1500, 300}, {250, 50}},
        {{999, 199}, {-0.5, -0.5}},
    };
    for (const auto& r : rows) {
        expectPoint(cs.rootToGlobal(r.root), r.global);
        expectPoint(cs.globalToRoot(r.global), r.root);
    }
    expectRect(cs.rootToGlobal(kPrimary), Rect{0, 0, 1000, 600});
    expectRect(cs.rootToGlobal(kSecondary), Rect{-500, -100, 500, 400});
    expectRect(cs.globalToRoot(Rect{-500, -100, 500, 400}), kSecondary);
}

TEST(Coordinates, GlobalTopLeftToBottomLeftTable) {
    auto cs = space();
    EXPECT_DOUBLE_EQ(cs.primaryHeightPoints(), 600);
    struct Row { Rect topLeft; Rect bottomLeft; };
    const Row rows[] = {
        {{0, 0, 1000, 600}, {0, 0, 1000, 600}},           // the primary is the same rectangle
        {{-500, -100, 500, 400}, {-500, 300, 500, 400}},  // the secondary sits above: y up
        {{10, 20, 30, 40}, {10, 540, 30, 40}},
        {{0, 600, 100, 100}, {0, -100, 100, 100}},        // below the primary: negative y
    };
    for (const auto& r : rows) {
        expectRect(cs.globalToBottomLeft(r.topLeft), r.bottomLeft);
        expectRect(cs.bottomLeftToGlobal(r.bottomLeft), r.topLeft);
    }
    expectPoint(cs.globalToBottomLeft(Point{5, 0}), Point{5, 600});
    expectPoint(cs.bottomLeftToGlobal(Point{5, 600}), Point{5, 0});
    // Root pixels straight to bottom-left points and back.
    expectRect(cs.rootToBottomLeft(kSecondary), Rect{-500, 300, 500, 400});
    expectRect(cs.bottomLeftToRoot(Rect{-500, 300, 500, 400}), kSecondary);
    expectPoint(cs.rootToBottomLeft(Point{1000, 1400}), Point{0, 0});
}

TEST(Coordinates, DisplayLocalTable) {
    auto cs = space();
    struct Row { Rect display; Rect local; Rect global; Rect root; };
    const Row rows[] = {
        {kPrimary, {0, 0, 100, 50}, {0, 0, 100, 50}, {1000, 200, 200, 100}},
        {kPrimary, {10, 20, 30, 40}, {10, 20, 30, 40}, {1020, 240, 60, 80}},
        {kSecondary, {0, 0, 100, 50}, {-500, -100, 100, 50}, {0, 0, 200, 100}},
        {kSecondary, {50, 60, 70, 80}, {-450, -40, 70, 80}, {100, 120, 140, 160}},
    };
    for (const auto& r : rows) {
        expectRect(cs.localToGlobal(r.local, r.display), r.global);
        expectRect(cs.globalToLocal(r.global, r.display), r.local);
        expectRect(cs.localToRoot(r.local, r.display), r.root);
        expectRect(cs.rootToLocal(r.root, r.display), r.local);
    }
    expectPoint(cs.localToGlobal(Point{1, 2}, kSecondary), Point{-499, -98});
    expectPoint(cs.globalToLocal(Point{-499, -98}, kSecondary), Point{1, 2});
}

TEST(Coordinates, QtLogicalPixels) {
    // A screen whose native top-left is (1000, 200) with a device pixel ratio of 2 keeps its
    // top-left and halves distances from it.
    const Point origin{1000, 200};
    expectPoint(rootToQtLogical(Point{1000, 200}, origin, 2), Point{1000, 200});
    expectPoint(rootToQtLogical(Point{1200, 600}, origin, 2), Point{1100, 400});
    expectPoint(qtLogicalToRoot(Point{1100, 400}, origin, 2), Point{1200, 600});
    expectRect(rootToQtLogical(Rect{1200, 600, 400, 200}, origin, 2), Rect{1100, 400, 200, 100});
    expectRect(qtLogicalToRoot(Rect{1100, 400, 200, 100}, origin, 2), Rect{1200, 600, 400, 200});
    // Ratio 1 is the identity.
    expectPoint(rootToQtLogical(Point{17, 23}, Point{0, 0}, 1), Point{17, 23});
}

TEST(Coordinates, ScaleOneWithPrimaryAtOrigin) {
    CoordinateSpace cs{Rect{0, 0, 1920, 1080}, 1.0};
    expectRect(cs.rootToGlobal(Rect{10, 20, 30, 40}), Rect{10, 20, 30, 40});
    expectRect(cs.globalToBottomLeft(Rect{10, 20, 30, 40}), Rect{10, 1020, 30, 40});
}

TEST(Coordinates, SettablePointScaleFeedsDisplaysAndSpace) {
    double before = pointScale();
    setPointScale(2.0);
    EXPECT_DOUBLE_EQ(pointScale(), 2.0);
    std::vector<DisplayInfo> displays{
        {7, "B", kSecondary, false, 2.0, {}},
        {9, "A", kPrimary, true, 2.0, {}},
    };
    auto cs = coordinateSpaceFor(displays);
    expectRect(cs.primaryRootPixels, kPrimary);
    EXPECT_DOUBLE_EQ(cs.scale, 2.0);
    setPointScale(0);  // nonsense is ignored as 1
    EXPECT_DOUBLE_EQ(pointScale(), 1.0);
    setPointScale(before);
}

TEST(Displays, MainAndContainingRules) {
    std::vector<DisplayInfo> displays{
        {1, "left", Rect{0, 0, 100, 100}, false, 1, {1}},
        {2, "right", Rect{100, 0, 100, 100}, false, 1, {2}},
    };
    EXPECT_EQ(mainDisplay(displays)->id, 1u);  // no primary: the one at the root's origin
    {
        std::vector<DisplayInfo> moved{{5, "added", Rect{300, 0, 50, 50}, false, 1, {}}, displays[0]};
        EXPECT_EQ(mainDisplay(moved)->id, 1u);
        moved[1].frame.x = 10;  // nobody at (0, 0): the first
        EXPECT_EQ(mainDisplay(moved)->id, 5u);
    }
    displays[1].primary = true;
    EXPECT_EQ(mainDisplay(displays)->id, 2u);
    EXPECT_FALSE(mainDisplay({}).has_value());
    // The shared edge x = 100 belongs to the display whose left edge it is.
    EXPECT_EQ(displayContaining(displays, Point{100, 50})->id, 2u);
    EXPECT_EQ(displayContaining(displays, Point{99.5, 50})->id, 1u);
    EXPECT_EQ(displayContaining(displays, Point{0, 0})->id, 1u);
    EXPECT_FALSE(displayContaining(displays, Point{200, 50}).has_value());
    EXPECT_FALSE(displayContaining(displays, Point{50, 100}).has_value());
    EXPECT_EQ(displayWithID(displays, 2)->name, "right");
    EXPECT_FALSE(displayWithID(displays, 3).has_value());
}
