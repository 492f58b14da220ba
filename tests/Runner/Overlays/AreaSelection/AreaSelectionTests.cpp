/*
 * Runs area selections from start to their single report, with real input on the test display and
 * with direct surface calls on made-up displays. A selection is global: selectArea starts it,
 * currentAreaSelection gives access to its windows and views, and a release, Escape, a closed
 * window, a lost display or a second selection ends it. Each test hands an Outcome's completion to
 * the selection and then checks the number of calls and the result. Expected rectangles are local
 * to the display with y counted from its top, while input points are global with y counted from
 * the bottom.
 */
#include "Runner/Overlays/AreaSelection/AreaSelection.h"
#include "Runner/Overlays/AreaSelection/AreaSelectionCoordinator.h"
#include "Runner/Overlays/OverlayTestSupport.h"
#include "support/XrandrMonitor.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace pelorin {
namespace {

// What a selection reported. A selection still waiting on it when a test gives up ends before it
// goes, so the selection never reports to a gone outcome.
struct Outcome {
    int calls = 0;
    std::optional<AreaSelectionResult> result;
    ~Outcome() {
        // After a report, any selection now running belongs to another outcome and must be left
        // alone. Otherwise finish reports into this object, whose members still exist while the
        // destructor body runs.
        if (calls > 0) return;
        if (auto* c = currentAreaSelection()) c->finish(std::nullopt);
    }
    AreaSelectionCompletion completion() {
        // The callback holds a pointer to this outcome, so the outcome must neither move nor go
        // before the selection has reported.
        return [this](std::optional<AreaSelectionResult> r) {
            ++calls;
            result = r;
        };
    }
};

class AreaSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }
    void TearDown() override {
        // The selection ends while its screens are still in force; the real screen list comes back
        // afterwards.
        if (auto* c = currentAreaSelection()) c->finish(std::nullopt);
        OverlayScreens::overrideForTesting(std::nullopt);
    }
    void waitWindows() {
        // A failed ASSERT here leaves only this helper, so the calling test goes on after it.
        for (auto [id, w] : currentAreaSelection()->windows()) ASSERT_TRUE(test::waitShown(w));
    }
};

TEST_F(AreaSelectionTest, ADragGivesTheDisplayLocalRectangleOnce) {
    test::OverlayInput input;
    ASSERT_TRUE(input.ok());
    auto screen = *OverlayScreens::main();
    Outcome out;
    selectArea(screen.id, out.completion());
    ASSERT_NE(currentAreaSelection(), nullptr);
    waitWindows();
    const gfx::Rect& F = screen.frame;
    // The press is 180 below the top edge and the release 480 below it, which gives y = 180 and
    // height 480 - 180 = 300; the width is 500 - 100 = 400.
    input.drag({F.x + 100, F.maxY() - 180}, {F.x + 500, F.maxY() - 480});
    ASSERT_TRUE(test::pumpUntil([&] { return out.calls > 0; }));
    // Keeps the event loop going after the first report so that a second one would be counted.
    test::pumpFor(50);
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->displayID, screen.id);
    EXPECT_EQ(out.result->rect, (gfx::Rect{100, 180, 400, 300}));
    EXPECT_FALSE(isAreaSelectionRunning());
}

TEST_F(AreaSelectionTest, TooSmallAClickAndEscapeGiveNoArea) {
    test::OverlayInput input;
    auto screen = *OverlayScreens::main();
    const gfx::Rect& F = screen.frame;
    struct Case { const char* why; std::function<void()> act; };
    // The four ways of ending run one after another in the same process, so each also shows that
    // the one before left nothing running.
    const Case cases[] = {
        {"5 x 100", [&] { input.drag({F.x + 200, F.y + 200}, {F.x + 205, F.y + 300}); }},
        {"a click", [&] { input.click({F.x + 300, F.y + 300}); }},
        {"Escape", [&] { input.key("Escape"); }},
        {"its window closed", [&] { currentAreaSelection()->windows().begin()->second->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome out;
        selectArea(screen.id, out.completion());
        waitWindows();
        c.act();
        ASSERT_TRUE(test::pumpUntil([&] { return out.calls > 0; }));
        EXPECT_EQ(out.calls, 1);
        EXPECT_FALSE(out.result);
        EXPECT_FALSE(isAreaSelectionRunning());
    }
}

TEST_F(AreaSelectionTest, ASecondSelectionEndsTheFirstWithoutAnArea) {
    auto screen = *OverlayScreens::main();
    Outcome first, second;
    selectArea(screen.id, first.completion());
    auto oldWindows = currentAreaSelection()->windows();
    // A QPointer turns null when its widget is deleted, so the old windows can be checked after
    // the second selection starts, whether they were deleted or just hidden.
    std::vector<QPointer<QWidget>> old;
    for (auto [id, w] : oldWindows) old.emplace_back(w);
    selectArea(screen.id, second.completion());
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.result);
    for (auto& w : old) EXPECT_TRUE(!w || !w->isVisible()) << "the old windows are gone first";
    EXPECT_EQ(second.calls, 0);
    ASSERT_TRUE(isAreaSelectionRunning());
    currentAreaSelection()->finish(std::nullopt);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(isAreaSelectionRunning());
}

// The coordinator's maths on the example displays (press and drags in view coordinates, as the
// pressed display's surface reports them).
TEST_F(AreaSelectionTest, TheRectangleStaysOnThePressedDisplay) {
    OverlayScreens::overrideForTesting(std::vector<OverlayScreen>{
        {1, {0, 0, 1440, 900}, {0, 0, 1440, 900}},
        {2, {1440, -200, 1920, 1080}, {1440, -200, 1920, 1080}},
    });
    // Points are global here and are made local to the pressed display before they reach the
    // coordinator. In the worked example the press (1540, 700) becomes (100, 900), so y from the
    // top is 1080 - 900 = 180. In the third case the release has local x -440, which is limited to
    // 0 and leaves a width of 160.
    struct Case {
        const char* why;
        DisplayID display;
        gfx::Point press, release;  // global bottom-left
        std::optional<gfx::Rect> rect;
    };
    const Case cases[] = {
        {"the worked example", 2, {1540, 700}, {1940, 400}, gfx::Rect{100, 180, 400, 300}},
        {"a release past the right edge ends at that edge", 1, {1000, 100}, {2000, 300}, gfx::Rect{1000, 600, 440, 200}},
        {"a drag onto the other display stops at the first one's edge", 2, {1600, 0}, {1000, -150}, gfx::Rect{0, 880, 160, 150}},
        {"5.5 x 5.5 is large enough", 1, {10, 10}, {15.5, 15.5}, gfx::Rect{10, 884.5, 5.5, 5.5}},
        {"exactly 5 wide is not", 1, {10, 10}, {15, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome out;
        selectArea(1, out.completion());
        auto* sel = currentAreaSelection();
        ASSERT_NE(sel, nullptr);
        ASSERT_EQ(sel->windows().size(), 2u);
        gfx::Rect F = c.display == 1 ? gfx::Rect{0, 0, 1440, 900} : gfx::Rect{1440, -200, 1920, 1080};
        auto local = [&](gfx::Point p) { return gfx::Point{p.x - F.x, p.y - F.y}; };
        sel->surfaceDidPress(c.display, local(c.press));
        sel->surfaceDidDrag(c.display == 1 ? 2 : 1, {5, 5});  // another display's drag is ignored
        sel->surfaceDidDrag(c.display, local(c.release));
        // The active display is checked before the release, because the release ends the
        // selection.
        EXPECT_TRUE(sel->view(c.display)->isActiveDisplay);
        EXPECT_FALSE(sel->view(c.display == 1 ? 2 : 1)->isActiveDisplay);
        sel->surfaceDidRelease(c.display, local(c.release));
        ASSERT_EQ(out.calls, 1);
        EXPECT_EQ(out.result.has_value(), c.rect.has_value());
        if (out.result && c.rect) {
            EXPECT_EQ(out.result->displayID, c.display);
            EXPECT_EQ(out.result->rect, *c.rect);
        }
    }
}

TEST_F(AreaSelectionTest, ARequestedDisplayThatIsNotThereStillCoversEveryDisplay) {
    Outcome out;
    selectArea(0xDEAD, out.completion());
    ASSERT_TRUE(isAreaSelectionRunning());
    EXPECT_EQ(currentAreaSelection()->windows().size(), OverlayScreens::list().size());
    // Just one view can hold the keyboard grab, so finding it in any window is enough, whichever
    // display that is.
    bool focused = false;
    for (auto [id, w] : currentAreaSelection()->windows())
        focused = focused || currentAreaSelection()->view(id) == QWidget::keyboardGrabber();
    EXPECT_TRUE(focused) << "one of the windows takes the keyboard";
    currentAreaSelection()->finish(std::nullopt);
    EXPECT_EQ(out.calls, 1);
}

TEST_F(AreaSelectionTest, ADisplayThatGoesAwayEndsTheSelectionWithoutAnArea) {
    // The outcome is declared outside the block because the report comes after the monitor has
    // been removed at the block's end.
    Outcome out;
    {
        test::ScopedXrandrMonitor monitor("pelorin_area", "800/211x600/158+1000+400");
        ASSERT_TRUE(monitor.ok());
        // The new monitor reaches the screen list through the event loop, so the selection must
        // wait for it or it would cover one display too few.
        ASSERT_TRUE(test::pumpUntil([] { return OverlayScreens::list().size() >= 2; }, 3000));
        selectArea(OverlayScreens::main()->id, out.completion());
        EXPECT_GE(currentAreaSelection()->windows().size(), 2u);
    }
    EXPECT_TRUE(test::pumpUntil([&] { return out.calls == 1; }, 4000));
    EXPECT_FALSE(out.result);
    EXPECT_FALSE(isAreaSelectionRunning());
}

}  // namespace
}  // namespace pelorin
