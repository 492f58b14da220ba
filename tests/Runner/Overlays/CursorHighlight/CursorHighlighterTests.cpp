#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"
#include "Runner/Overlays/CursorHighlight/CursorView.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <QElapsedTimer>
#include <optional>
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

// What the screen shows around the pointer over a magenta backdrop. With a compositor: the
// translucent disc tints what lies below. Without one: only an opaque outline at the disc's
// edge is on screen, so what lies under the pointer and around the outline stays visible;
// the click ring joins the window's shape only while it pulses.
void expectWhatIsUnderThePointerStaysVisible(bool withCompositor) {
    std::optional<test::CompositorScope> compositor;
    if (withCompositor) {
        compositor.emplace();
        if (!compositor->running()) GTEST_SKIP() << "no compositing manager";
    }
    test::OverlayInput input;
    const gfx::Point at{600, 400};
    const QColor magenta(255, 0, 255), yellow(255, 204, 0);
    test::Backdrop backdrop(QRect(OverlayScreens::toQt(at) - QPoint(150, 150), QSize(300, 300)), magenta);
    CursorHighlighter h;
    input.moveTo(at);
    h.start();
    ASSERT_TRUE(test::waitShown(h.window()));
    EXPECT_EQ(h.view()->cutToPaintedPixels(), !withCompositor);
    test::pumpFor(250);
    const QColor under = test::screenColorAt(at);
    const QColor inside = test::screenColorAt({at.x + 15, at.y});
    const QColor edge = test::screenColorAt({at.x + 30, at.y});
    const QColor outside = test::screenColorAt({at.x + 42, at.y});
    EXPECT_TRUE(test::near(outside, magenta)) << outside.name().toStdString();
    if (withCompositor) {
        const QColor tinted(255, 51, 191);  // a quarter of yellow over magenta
        EXPECT_TRUE(test::near(under, tinted)) << under.name().toStdString();
        EXPECT_TRUE(test::near(inside, tinted)) << inside.name().toStdString();
    } else {
        EXPECT_TRUE(test::near(under, magenta)) << under.name().toStdString();
        EXPECT_TRUE(test::near(inside, magenta)) << inside.name().toStdString();
        EXPECT_TRUE(test::near(edge, yellow)) << edge.name().toStdString();
        const QRegion rest = h.window()->mask();
        EXPECT_TRUE(rest.contains(QPoint(90, 60))) << "the outline";
        EXPECT_FALSE(rest.contains(QPoint(60, 60))) << "not the middle";
        EXPECT_FALSE(rest.contains(QPoint(93, 60))) << "no click ring at rest";
        h.view()->pulse();
        EXPECT_TRUE(h.window()->mask().contains(QPoint(60 + 32, 60))) << "the click ring while it pulses";
        ASSERT_TRUE(test::pumpUntil([&] { return !h.view()->pulsing(); }, 5000));
        EXPECT_EQ(h.window()->mask(), rest) << "back to the outline";
    }
    h.stop();
}

TEST_F(CursorHighlighterTest, WhatIsUnderThePointerStaysVisibleWithoutACompositor) {
    expectWhatIsUnderThePointerStaysVisible(false);
}
TEST_F(CursorHighlighterTest, WhatIsUnderThePointerStaysVisibleWithACompositor) {
    expectWhatIsUnderThePointerStaysVisible(true);
}

}  // namespace
}  // namespace pelorin
