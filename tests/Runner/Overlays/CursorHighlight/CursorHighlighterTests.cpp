#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"
#include "Runner/Overlays/CursorHighlight/CursorView.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace pelorin {
namespace {

gfx::Point centreOf(QWidget* w) {
    gfx::Rect f = test::frameOf(w);
    return {f.x + f.width / 2, f.y + f.height / 2};
}

// A window that counts the presses it receives.
class PressCounter : public QWidget {
public:
    int presses = 0;
    explicit PressCounter(const QRect& g) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(g);
        show();
        test::waitShown(this);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class CursorHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(input.ok());
    }
    test::OverlayInput input;
};

TEST_F(CursorHighlighterTest, TheDiscFollowsThePointerAndIsClickThrough) {
    CursorHighlighter h;
    EXPECT_FALSE(h.isRunning());
    input.moveTo({400, 300});
    h.start();
    h.start();  // twice: one window, one set of monitors
    ASSERT_TRUE(h.isRunning());
    ASSERT_NE(h.window(), nullptr);
    EXPECT_EQ(test::frameOf(h.window()).width, 120);
    EXPECT_EQ(centreOf(h.window()), (gfx::Point{400, 300}));
    EXPECT_TRUE(h.window()->windowFlags() & Qt::WindowTransparentForInput);

    input.moveTo({700, 500});
    EXPECT_TRUE(test::pumpUntil([&] { return centreOf(h.window()) == gfx::Point{700, 500}; }));

    // Held down, the disc stays; the first plain move after the release brings it along.
    input.press();
    input.moveTo({800, 560});
    test::pumpFor(100);
    EXPECT_EQ(centreOf(h.window()), (gfx::Point{700, 500}));
    input.release();
    input.moveTo({810, 570});
    EXPECT_TRUE(test::pumpUntil([&] { return centreOf(h.window()) == gfx::Point{810, 570}; }));

    h.stop();
    h.stop();
    EXPECT_FALSE(h.isRunning());
    EXPECT_EQ(h.window(), nullptr);
    input.moveTo({200, 200});
    h.start();
    EXPECT_EQ(centreOf(h.window()), (gfx::Point{200, 200})) << "a new start shows it at the pointer";
    h.stop();
}

TEST_F(CursorHighlighterTest, LeftClicksPulseAndOtherButtonsDoNot) {
    QPoint q = OverlayScreens::toQt(gfx::Point{500, 500});
    PressCounter below(QRect(q - QPoint(100, 100), QSize(200, 200)));
    CursorHighlighter h;
    input.moveTo({500, 500});
    h.start();
    ASSERT_TRUE(test::waitShown(h.window()));
    CursorView* view = h.view();
    EXPECT_EQ(view->clickRingOpacity(), 0) << "invisible at rest";

    input.click({500, 500}, 3);
    input.click({500, 500}, 2);
    test::pumpFor(100);
    EXPECT_EQ(view->pulseCount(), 0);

    input.click({500, 500}, 1);  // lands on whatever lies below: the disc is click-through
    ASSERT_TRUE(test::pumpUntil([&] { return view->pulseCount() == 1; }));
    test::pumpFor(100);
    // The pulse fades over 350 ms from the press; a slow machine may see any point of it, so
    // the restart is judged by when the second pulse ends, never by a sampled opacity.
    QElapsedTimer sinceSecondClick;
    sinceSecondClick.start();
    input.click({500, 500}, 1);
    ASSERT_TRUE(test::pumpUntil([&] { return view->pulseCount() == 2; }));
    EXPECT_EQ(below.presses, 4) << "every press went through the disc to the window below";
    EXPECT_TRUE(test::pumpUntil([&] { return !view->pulsing(); }, 5000));
    EXPECT_GE(sinceSecondClick.elapsed(), 330) << "the second click restarts the pulse";
    EXPECT_EQ(view->clickRingOpacity(), 0);
    h.stop();
}

}  // namespace
}  // namespace pelorin
