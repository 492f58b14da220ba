/*
 * Drives the camera overlay through its public calls and checks its window, its look and what
 * appears on screen. A synthetic camera system takes the place of hardware: tests set its pictures
 * and failures before a show, then read its open count to tell a rebuild from a mere re-placement.
 * Frames come from the stream's own thread, so tests that need a picture pump the event loop until
 * the view has one. Placement tests replace the screen list for their duration; frames and origins
 * are global with y counted from the bottom, and a window is 12 points larger than the overlay's
 * size, 6 on each side.
 */
#include "Runner/Overlays/Camera/CameraOverlay.h"

#include "Runner/Overlays/Camera/CameraOverlayGeometry.h"
#include "Runner/Overlays/Camera/OverlayInteractiveView.h"
#include "Runner/Overlays/Camera/SyntheticCamera.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

using test::SyntheticCameraSystem;

// The system is shared with the overlay, so a test can change it or read its counters after the
// overlay has been built.
std::shared_ptr<SyntheticCameraSystem> oneCamera() {
    auto cameras = std::make_shared<SyntheticCameraSystem>();
    // The device path is never opened, since the synthetic system ignores the device it is given.
    cameras->cameras = {{"synthetic:1", "Synthetic Camera", "/dev/null"}, {"synthetic:2", "Second Camera", "/dev/null"}};
    return cameras;
}

// Returns the reported error, or nothing on success, so ASSERT_FALSE(show(...)) in the tests means
// that the overlay is up.
std::optional<engine::ChannelError> show(CameraOverlay& o, std::optional<double> size = std::nullopt) {
    int calls = 0;
    std::optional<engine::ChannelError> error;
    // The callback writes to locals by reference, so it must run before show returns; the count
    // below checks that.
    o.show(size, __FILE__, __LINE__, [&](auto e) {
        ++calls;
        error = e;
    });
    EXPECT_EQ(calls, 1) << "show completes exactly once, before it returns";
    return error;
}

// Screens of the placement examples, in global bottom-left points.
class ScreensScope {
public:
    explicit ScreensScope(std::vector<OverlayScreen> s) { OverlayScreens::overrideForTesting(std::move(s)); }
    // The destructor restores the real screens even when a failed ASSERT leaves the test early.
    ~ScreensScope() { OverlayScreens::overrideForTesting(std::nullopt); }
};

class CameraOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }
};

TEST_F(CameraOverlayTest, ShowFailuresCompleteWithTheirCodes) {
    struct Case {
        const char* why;
        std::function<void(SyntheticCameraSystem&)> setUp;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"no camera at all", [](SyntheticCameraSystem& c) { c.cameras.clear(); }, "NO_CAMERA", ""},
        {"a camera that cannot be opened", [](SyntheticCameraSystem& c) { c.failOpenWith = "Device busy"; },
         "CAMERA_INPUT_ERROR", "Device busy"},
        {"a camera that opens but does not stream",
         [](SyntheticCameraSystem& c) { c.failStartWith = "VIDIOC_STREAMON: No space left on device"; },
         "CAMERA_INPUT_ERROR", "VIDIOC_STREAMON: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto cameras = oneCamera();
        // The fault is set before the overlay exists, so the very first show meets it.
        c.setUp(*cameras);
        CameraOverlay overlay(cameras);
        auto error = show(overlay, 90.0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, std::string(c.message));
        EXPECT_TRUE(error->details.isNull());
        EXPECT_EQ(overlay.window(), nullptr) << "no empty shape is left on screen";
        EXPECT_FALSE(overlay.windowNumber());
        EXPECT_FALSE(overlay.activeDeviceId()) << "the next show builds again";
    }
    // Once the camera streams again, the next show builds the overlay.
    auto cameras = oneCamera();
    cameras->failStartWith = "busy";
    CameraOverlay overlay(cameras);
    ASSERT_TRUE(show(overlay));
    cameras->failStartWith.reset();
    EXPECT_FALSE(show(overlay));
    EXPECT_NE(overlay.window(), nullptr);
}

TEST_F(CameraOverlayTest, GridCornersOnTheExampleScreen) {
    ScreensScope screens({OverlayScreen{7, {0, 0, 1440, 900}, {0, 70, 1440, 805}}});
    struct Case { const char* why; int position; gfx::Point origin; };
    // The window is 220 + 2 * 6 = 232 wide. The right-hand x is 1440 - 232 = 1208. The top row
    // uses the whole display, 900 - 232 = 668, not the visible frame, which ends at 875; the
    // bottom row starts at the visible frame's 70.
    const Case cases[] = {
        {"top-left reaches the top of the display", 0, {0, 668}},
        {"top-right", 1, {1208, 668}},
        {"bottom-left stays in the visible frame", 2, {0, 70}},
        {"bottom-right", 3, {1208, 70}},
        {"any other index is bottom-right", 7, {1208, 70}},
        {"negative index is bottom-right", -1, {1208, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CameraOverlay overlay(oneCamera());
        overlay.targetDisplayID = 7;
        overlay.position = c.position;
        ASSERT_FALSE(show(overlay));
        EXPECT_EQ(overlay.windowFrame(), (gfx::Rect{c.origin.x, c.origin.y, 232, 232}));
    }
}

TEST_F(CameraOverlayTest, PlacementFallsBackToTheDefaultRectangleWithoutScreens) {
    // Without a screen the corners are those of a 1440 x 900 rectangle at the origin: 1440 - 232 =
    // 1208 and 900 - 232 = 668.
    EXPECT_EQ(camera_geometry::presetOrigin(3, std::nullopt, 220, 6), (gfx::Point{1208, 0}));
    EXPECT_EQ(camera_geometry::presetOrigin(0, std::nullopt, 220, 6), (gfx::Point{0, 668}));
    // An empty list means that there are no screens, whereas nullopt would bring the real ones
    // back.
    ScreensScope none({});
    CameraOverlay overlay(oneCamera());
    ASSERT_FALSE(show(overlay));
    EXPECT_EQ(overlay.windowFrame(), (gfx::Rect{1208, 0, 232, 232}));
}

TEST_F(CameraOverlayTest, CustomNormalizedCentres) {
    ScreensScope screens({OverlayScreen{9, {0, 0, 1000, 800}, {0, 0, 1000, 800}}});
    struct Case { const char* why; double x, y; gfx::Point origin; gfx::Point centre; };
    // The origin is the centre less half the window: 0.5 * 1000 - 116 = 384 and 0.5 * 800 - 116 =
    // 284. When the window is held inside the screen, the stored centre follows it: 116 / 1000 =
    // 0.116 and 116 / 800 = 0.145. In the last case (-3, 7) first becomes (0, 1), then y stops at
    // 800 - 232 = 568, whose centre is 684 / 800 = 0.855.
    const Case cases[] = {
        {"the middle", 0.5, 0.5, {384, 284}, {0.5, 0.5}},
        {"the bottom-left corner", 0, 0, {0, 0}, {0.116, 0.145}},
        {"out of range, limited to the unit square then to the window", -3, 7, {0, 568}, {0.116, 0.855}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CameraOverlay overlay(oneCamera());
        overlay.targetDisplayID = 9;
        ASSERT_FALSE(show(overlay));
        overlay.applyCustomNormalizedCenter(c.x, c.y);
        EXPECT_TRUE(overlay.isCustomPosition());
        gfx::Rect f = *overlay.windowFrame();
        EXPECT_NEAR(f.x, c.origin.x, 1e-6);
        EXPECT_NEAR(f.y, c.origin.y, 1e-6);
        EXPECT_NEAR(overlay.customNormalizedCenter()->x, c.centre.x, 1e-9);
        EXPECT_NEAR(overlay.customNormalizedCenter()->y, c.centre.y, 1e-9);
    }
}

TEST_F(CameraOverlayTest, ACentreStoredWhileHiddenIsReclampedByTheNextShow) {
    ScreensScope screens({OverlayScreen{9, {0, 0, 1000, 800}, {0, 0, 1000, 800}}});
    CameraOverlay overlay(oneCamera());
    overlay.targetDisplayID = 9;
    overlay.applyCustomNormalizedCenter(1.5, -0.2);
    // With no window there is no size to fit, so the centre is limited to the unit square alone;
    // the next show moves the window inside, to x = 1000 - 232 = 768.
    EXPECT_EQ(overlay.customNormalizedCenter(), (gfx::Point{1, 0}));
    ASSERT_FALSE(show(overlay));
    EXPECT_EQ(overlay.windowFrame(), (gfx::Rect{768, 0, 232, 232}));
    overlay.updatePosition(0);  // back to the grid; the custom centre survives
    EXPECT_FALSE(overlay.isCustomPosition());
    EXPECT_TRUE(overlay.customNormalizedCenter());
    EXPECT_EQ(overlay.windowFrame(), (gfx::Rect{0, 568, 232, 232}));
}

TEST_F(CameraOverlayTest, ShowRebuildsOnlyForANewSizeCameraOrKey) {
    auto cameras = oneCamera();
    CameraOverlay overlay(cameras);
    ASSERT_FALSE(show(overlay, 90.0));
    // A size below 120 is raised to 120, so the window is 120 + 12 = 132 wide. The later show at
    // 120 therefore counts as the same size.
    EXPECT_EQ(overlay.preferredSize, 120);
    EXPECT_EQ(overlay.windowFrame()->width, 132);
    QWidget* first = overlay.window();
    ASSERT_FALSE(show(overlay, 120.0));
    EXPECT_EQ(overlay.window(), first) << "same size, camera and key: only re-placed";
    EXPECT_EQ(cameras->opened, 1);
    ASSERT_FALSE(show(overlay));
    EXPECT_EQ(cameras->opened, 1) << "no size keeps the preferred size";
    ASSERT_FALSE(show(overlay, 200.0));
    EXPECT_EQ(cameras->opened, 2) << "a new size rebuilds";
    // With the overlay on screen, a change of camera takes effect at once, without another show
    // call.
    overlay.setDevice(std::string("synthetic:2"));
    EXPECT_EQ(cameras->opened, 3) << "a new camera while shown rebuilds";
    overlay.setDevice(std::string("synthetic:2"));
    EXPECT_EQ(cameras->opened, 3) << "the same camera does nothing";
    overlay.setChromaKeyEnabled(true);
    EXPECT_EQ(cameras->opened, 4) << "turning the key on rebuilds";
    overlay.setChromaKeyEnabled(true);
    EXPECT_EQ(cameras->opened, 4);
    overlay.hide();
    overlay.setDevice(std::string("synthetic:1"));
    EXPECT_EQ(overlay.window(), nullptr) << "setDevice while hidden does not show";
}

TEST_F(CameraOverlayTest, AnUnknownCameraUsesTheDefaultOneAndRecordsTheStoredId) {
    CameraOverlay overlay(oneCamera());
    overlay.setDevice(std::string("unplugged"));
    ASSERT_FALSE(show(overlay));
    // The recorded id is the one asked for, although no listed camera has it, so it does not tell
    // which camera is streaming.
    EXPECT_EQ(overlay.activeDeviceId(), std::string("unplugged"));
    EXPECT_EQ(overlay.activeChromaKeyEnabled(), false);
}

TEST_F(CameraOverlayTest, SetFrameAndResize) {
    CameraOverlay overlay(oneCamera());
    overlay.setFrame(10, 10, 300, 300);  // no window: nothing
    EXPECT_EQ(overlay.preferredSize, 220);
    overlay.resize(300);
    EXPECT_EQ(overlay.preferredSize, 220) << "resize without a window changes nothing";
    ASSERT_FALSE(show(overlay));
    overlay.setFrame(100, 100, 20, 20);
    // setFrame can leave a preferred size below 120, and the window keeps exactly the frame it was
    // given. resize applies the minimum instead: 50 becomes 120, and the window 132.
    EXPECT_EQ(overlay.preferredSize, 10);
    EXPECT_EQ(overlay.windowFrame(), (gfx::Rect{100, 100, 20, 20}));
    overlay.resize(50);
    EXPECT_EQ(overlay.preferredSize, 120);
    EXPECT_EQ(overlay.windowFrame()->width, 132);
}

TEST_F(CameraOverlayTest, StyleValues) {
    CameraOverlay overlay(oneCamera());
    overlay.setBorderWidth(0);
    // Style 3 brings its own colour and replaces a zero width with 4. Style 5, used below, leaves
    // both the width and the colour as the caller set them.
    overlay.updateStyle(CameraOverlayShapeID::circle, 1, 3, 0.2);
    EXPECT_EQ(overlay.borderWidth(), 4);
    EXPECT_EQ(overlay.borderColor(), QColor(0, 255, 0));
    overlay.setBorderWidth(0);
    overlay.setBorderColor(Qt::red);
    overlay.updateStyle(CameraOverlayShapeID::circle, 1, 5, 0.2);
    EXPECT_EQ(overlay.borderWidth(), 0) << "custom keeps its width";
    EXPECT_EQ(overlay.borderColor(), QColor(Qt::red));

    struct Opacity { const char* why; double in, stored; };
    // NaN needs its own case because it fails every comparison, so plain limits need not catch it;
    // it is stored as fully opaque, not as the 0.3 floor.
    for (const Opacity& c : {Opacity{"below the floor", 0.1, 0.3}, Opacity{"above one", 5, 1}, Opacity{"inside", 0.6, 0.6},
                             Opacity{"not a number", std::nan(""), 1}}) {
        SCOPED_TRACE(c.why);
        overlay.setOpacity(c.in);
        EXPECT_DOUBLE_EQ(overlay.opacity(), c.stored);
    }

    ASSERT_FALSE(show(overlay));
    struct Ring { const char* why; double strength, width, alpha, glow, radius, from, to, seconds; };
    // The values are straight lines in the strength s, once s is limited to 0.1 to 1: width 3 +
    // 7s, alpha 0.6 + 0.4s, glow 0.28 + 0.62s, radius 6 + 20s, pulse from 0.35 + 0.4s to 0.7 +
    // 0.3s, and seconds 0.95 - 0.35s. At s = 0.7 the width is 3 + 4.9 = 7.9 and the pulse takes
    // 0.95 - 0.245 = 0.705 seconds.
    const Ring rings[] = {
        {"weakest", 0.1, 3.7, 0.64, 0.342, 8, 0.39, 0.73, 0.915},
        {"default", 0.7, 7.9, 0.88, 0.714, 20, 0.63, 0.91, 0.705},
        {"strongest", 1, 10, 1.0, 0.9, 26, 0.75, 1.0, 0.6},
        {"zero is the weakest", 0, 3.7, 0.64, 0.342, 8, 0.39, 0.73, 0.915},
        {"above one is the strongest", 1.5, 10, 1.0, 0.9, 26, 0.75, 1.0, 0.6},
    };
    // The highlight stays on through the loop, so each new strength must reach a ring that is
    // already showing.
    overlay.setRecordingHighlight(true);
    for (const auto& r : rings) {
        SCOPED_TRACE(r.why);
        overlay.setRecordingHighlightStrength(r.strength);
        const CameraLook& look = overlay.view()->look();
        EXPECT_TRUE(look.ring);
        EXPECT_NEAR(look.ringWidth, r.width, 1e-9);
        EXPECT_NEAR(look.ringColor.alphaF(), r.alpha, 0.005);
        EXPECT_NEAR(look.ringGlowOpacity, r.glow, 1e-9);
        EXPECT_NEAR(look.ringGlowRadius, r.radius, 1e-9);
        EXPECT_NEAR(look.pulseFrom, r.from, 1e-9);
        EXPECT_NEAR(look.pulseTo, r.to, 1e-9);
        EXPECT_NEAR(look.pulseSeconds, r.seconds, 1e-9);
        EXPECT_TRUE(overlay.view()->ringAnimating());
    }
    overlay.setRecordingHighlight(false);
    EXPECT_FALSE(overlay.view()->look().ring);
    EXPECT_FALSE(overlay.view()->ringAnimating());
}

TEST_F(CameraOverlayTest, FramesReachTheWindowAndTheKeyMakesItsColourTransparent) {
    auto cameras = oneCamera();
    // The colour arguments are in blue, green, red order, and 51 / 255 = 0.2. The distance to pure
    // green is sqrt(3 * 0.04) = 0.346.
    cameras->picture = capture::CameraFrame::filled(64, 48, 51, 204, 51);  // (0.2, 0.8, 0.2)
    CameraOverlay overlay(cameras);
    ASSERT_FALSE(show(overlay));
    ASSERT_TRUE(test::pumpUntil([&] { return !overlay.view()->picture().isNull(); }));
    EXPECT_EQ(qAlpha(overlay.view()->picture().pixel(5, 5)), 255);

    overlay.setChromaKeyEnabled(true);
    ASSERT_TRUE(test::pumpUntil([&] {
        // Turning the key on rebuilds the overlay, so the view is fetched anew on each poll and
        // may have no picture yet; the null check must come before the pixel is read.
        return !overlay.view()->picture().isNull() && qAlpha(overlay.view()->picture().pixel(5, 5)) == 0;
    }));
    EXPECT_TRUE(overlay.view()->look().keyed);

    // A new key colour takes effect on the next frames, without a rebuild.
    int opened = cameras->opened;
    overlay.setChromaKeyColor(QColor(0, 0, 255));
    // The last frame keyed on green can still be in the view, so this waits for a newer one. The
    // picture is about 1.15 away from blue and so turns opaque again.
    ASSERT_TRUE(test::pumpUntil([&] { return qAlpha(overlay.view()->picture().pixel(5, 5)) == 255; }));
    EXPECT_EQ(cameras->opened, opened);
}

TEST_F(CameraOverlayTest, MirroringGoesToTheStreamOrElseToTheStandardView) {
    {
        auto cameras = oneCamera();
        CameraOverlay overlay(cameras);
        ASSERT_FALSE(show(overlay));
        // The raw stream pointer is good only while the overlay keeps that stream, so it is read
        // from the system at each use.
        EXPECT_TRUE(cameras->lastStream->mirrored());
        overlay.setMirrored(false);
        EXPECT_FALSE(cameras->lastStream->mirrored());
        EXPECT_FALSE(overlay.view()->look().mirrorPicture);
    }
    {
        auto cameras = oneCamera();
        // Must be set before show, because each stream is told at opening whether it can mirror.
        cameras->streamsMirror = false;
        CameraOverlay overlay(cameras);
        ASSERT_FALSE(show(overlay));
        EXPECT_TRUE(overlay.view()->look().mirrorPicture);
        overlay.setChromaKeyEnabled(true);
        EXPECT_FALSE(overlay.view()->look().mirrorPicture) << "keyed frames show as they arrive";
    }
}

TEST_F(CameraOverlayTest, DraggingTheContentMovesTheWindowInsideTheVisibleFrame) {
    test::OverlayInput input;
    ASSERT_TRUE(input.ok());
    CameraOverlay overlay(oneCamera());
    std::vector<gfx::Point> reports;
    // Collects the normalized centres reported during drags; an empty list later proves that no
    // drag began.
    overlay.onMovedNormalized = [&](double x, double y) { reports.push_back({x, y}); };
    overlay.position = 2;  // bottom-left
    ASSERT_FALSE(show(overlay));
    ASSERT_TRUE(test::waitShown(overlay.window()));
    gfx::Rect start = *overlay.windowFrame();
    gfx::Rect v = OverlayScreens::main()->visibleFrame;

    // A press in the 6-point margin starts no drag.
    input.drag({start.x + 3, start.y + 100}, {start.x + 300, start.y + 400});
    EXPECT_EQ(*overlay.windowFrame(), start);
    EXPECT_TRUE(reports.empty());

    // Grab the content at window point (50, 40) and move to (1000, 500).
    input.drag({start.x + 50, start.y + 40}, {1000, 500});
    // The window follows the pointer in steps, so this waits for the final place. The grabbed
    // point stays under the pointer: 1000 - 50 = 950 and 500 - 40 = 460.
    ASSERT_TRUE(test::pumpUntil([&] { return overlay.windowFrame()->x == 950; }));
    EXPECT_EQ(*overlay.windowFrame(), (gfx::Rect{950, 460, 232, 232}));
    ASSERT_FALSE(reports.empty());
    // The report gives the window's centre, 232 / 2 = 116 from its origin, as a fraction of the
    // visible frame and not of the whole display.
    EXPECT_NEAR(reports.back().x, (950 + 116 - v.minX()) / v.width, 1e-9);
    EXPECT_NEAR(reports.back().y, (460 + 116 - v.minY()) / v.height, 1e-9);
    EXPECT_TRUE(overlay.isCustomPosition());

    // Past the top-right corner the window stops at the visible frame's edges.
    input.drag({1000, 500}, {v.maxX() + 400, v.maxY() + 400});
    ASSERT_TRUE(test::pumpUntil([&] { return overlay.windowFrame()->x == v.maxX() - 232; }));
    EXPECT_EQ(overlay.windowFrame()->y, v.maxY() - 232);
    EXPECT_NEAR(reports.back().x, 1 - 116 / v.width, 1e-9);

    // The next show keeps the dragged place.
    ASSERT_FALSE(show(overlay, 300.0));
    // The window grows to 300 + 12 = 312. Around the old centre, 116 from the edges, its half of
    // 156 would stick out, so it is moved back to touch the same two edges.
    EXPECT_EQ(*overlay.windowFrame(), (gfx::Rect{v.maxX() - 312, v.maxY() - 312, 312, 312}));
}

// What the screen shows through the window: the shape's outside shows what lies below, the
// inside the camera picture; with and without a compositing manager.
void expectShapedPicture(bool withCompositor) {
    // Held in an optional so that a compositor starts only when asked for, yet lives until the
    // last colour has been read.
    std::optional<test::CompositorScope> compositor;
    if (withCompositor) {
        compositor.emplace();
        if (!compositor->running()) GTEST_SKIP() << "no compositing manager";
    }
    auto cameras = oneCamera();
    cameras->picture = capture::CameraFrame::filled(64, 48, 0, 0, 255);  // red
    test::Backdrop backdrop(QRect(1200, 600, 600, 400), QColor(255, 0, 255));
    CameraOverlay overlay(cameras);
    overlay.updateStyle(CameraOverlayShapeID::circle, 0, 0, 0);
    ASSERT_FALSE(show(overlay, 200.0));
    // Over the middle of the backdrop.
    QRect over(backdrop.geometry().center() - QPoint(106, 106), QSize(212, 212));
    // Qt counts y from the top and the overlay from the bottom, so the rectangle must be converted
    // before setFrame.
    gfx::Rect target = OverlayScreens::fromQt(over);
    overlay.setFrame(target.x, target.y, target.width, target.height);
    gfx::Rect f = *overlay.windowFrame();
    ASSERT_TRUE(test::waitShown(overlay.window()));
    ASSERT_TRUE(test::pumpUntil([&] { return !overlay.view()->picture().isNull(); }));
    // A picture in the view is not yet on the screen; the pause gives painting and any compositor
    // time before the pixels are read.
    test::pumpFor(200);
    QColor centre = test::screenColorAt({f.x + f.width / 2, f.y + f.height / 2});
    // The point (12, 12) is 6 inside the content square, about 133 from the centre of a circle of
    // radius 100, so it lies in the cut-away corner.
    QColor corner = test::screenColorAt({f.x + 12, f.y + 12});
    EXPECT_TRUE(test::near(centre, QColor(255, 0, 0))) << centre.name().toStdString();
    EXPECT_TRUE(test::near(corner, QColor(255, 0, 255))) << corner.name().toStdString();
}

TEST_F(CameraOverlayTest, TheShapeShowsWhatLiesBelowWithoutACompositor) { expectShapedPicture(false); }
TEST_F(CameraOverlayTest, TheShapeShowsWhatLiesBelowWithACompositor) { expectShapedPicture(true); }

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

// Keyed-out pixels show what lies behind the window (per-pixel transparency needs a compositor).
TEST_F(CameraOverlayTest, KeyedPixelsShowWhatLiesBelow) {
    test::CompositorScope compositor;
    if (!compositor.running()) GTEST_SKIP() << "no compositing manager";
    auto cameras = oneCamera();
    cameras->picture = capture::CameraFrame::filled(64, 48, 0, 255, 0);  // pure green
    test::Backdrop backdrop(QRect(1200, 600, 600, 400), QColor(255, 0, 255));
    CameraOverlay overlay(cameras);
    // The shape covers the window's centre, so the backdrop can show there only through keyed-out
    // pixels, not through a cut in the outline.
    overlay.updateStyle(CameraOverlayShapeID::roundedRect, 0, 0, 0);
    // Set before show, so the first build is already keyed and no unkeyed picture can satisfy the
    // wait below.
    overlay.setChromaKeyEnabled(true);
    ASSERT_FALSE(show(overlay, 200.0));
    QRect over(backdrop.geometry().center() - QPoint(106, 106), QSize(212, 212));
    gfx::Rect target = OverlayScreens::fromQt(over);
    overlay.setFrame(target.x, target.y, target.width, target.height);
    ASSERT_TRUE(test::waitShown(overlay.window()));
    ASSERT_TRUE(test::pumpUntil([&] { return !overlay.view()->picture().isNull(); }));
    test::pumpFor(250);
    QColor centre = test::screenColorAt({target.x + target.width / 2, target.y + target.height / 2});
    EXPECT_TRUE(test::near(centre, QColor(255, 0, 255))) << centre.name().toStdString();
}

}  // namespace
}  // namespace pelorin
