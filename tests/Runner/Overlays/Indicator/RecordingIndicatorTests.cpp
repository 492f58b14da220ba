/*
 * Drives the recording indicator through its states on a real display and checks where its panel
 * sits, what its view shows and when a press asks for a stop. Each test owns its indicator and
 * steers it through setState, which takes the state, the pin, a stop callback and a provider of
 * the elapsed text, then reads the result from the panel, its view and the remembered frame.
 * Hiding drops the panel, so a view pointer obtained earlier must not be used after it. Frames are
 * in global bottom-left points, where a larger y is higher on the screen.
 */
#include "Runner/Overlays/Indicator/RecordingIndicator.h"
#include "Runner/Overlays/Indicator/RecordingIndicatorView.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::frameOf;

// Replaces the screen list for one scope. The destructor lifts the override even when a failed
// ASSERT returns early, so later tests do not inherit it.
class ScreensScope {
public:
    explicit ScreensScope(std::vector<OverlayScreen> s) { OverlayScreens::overrideForTesting(std::move(s)); }
    ~ScreensScope() { OverlayScreens::overrideForTesting(std::nullopt); }
};

gfx::Rect mainVisible() { return OverlayScreens::main()->visibleFrame; }
// The expected place of an indicator that was never moved: 140 by 42, 24 in from the right edge
// and 36 down from the top. The top is maxY because y grows upwards.
gfx::Rect corner() {
    gfx::Rect v = mainVisible();
    return {v.maxX() - 140 - 24, v.maxY() - 42 - 36, 140, 42};
}
// Null while the indicator is hidden. The cast is unchecked, so it holds only while the panel is a
// RecordingIndicatorPanel.
RecordingIndicatorView* viewOf(RecordingIndicator& i) {
    return i.panel() ? static_cast<RecordingIndicatorPanel*>(i.panel())->view() : nullptr;
}
// The provider owns a copy of the text, so it can be called long after the setState call that
// received it.
auto elapsed(const char* text) {
    return [s = std::string(text)] { return s; };
}

class RecordingIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }
};

TEST_F(RecordingIndicatorTest, FirstShowSitsInTheTopRightCornerAndShowsTheProvidersText) {
    RecordingIndicator indicator;
    indicator.setState(IndicatorState::recording, false, [] {}, elapsed("00:01:02"));
    ASSERT_NE(indicator.panel(), nullptr);
    ASSERT_TRUE(test::waitShown(indicator.panel()));
    EXPECT_EQ(frameOf(indicator.panel()), corner());
    RecordingIndicatorView* view = viewOf(indicator);
    EXPECT_EQ(view->elapsedText(), "00:01:02");
    EXPECT_EQ(view->elapsedOpacity(), 1);
    EXPECT_EQ(view->dotOpacity(), 1);
    EXPECT_FALSE(view->spinnerAnimating());

    // Recording is set again while already recording, each time with a new provider. The view must
    // keep a single timer and use the latest provider.
    indicator.setState(IndicatorState::recording, false, [] {}, elapsed("00:01:03"));
    indicator.setState(IndicatorState::recording, false, [] {}, elapsed("00:01:04"));
    test::pumpFor(20);
    // Active timers are counted among the view's children, so one left running by an earlier
    // setState would make this 2.
    int running = 0;
    for (QTimer* t : view->findChildren<QTimer*>()) running += t->isActive() ? 1 : 0;
    EXPECT_EQ(running, 1) << "one tick timer after recording was set twice";
    EXPECT_EQ(view->elapsedText(), "00:01:04");

    // The view pointer from above is used again: going from recording to stopping keeps the same
    // panel.
    indicator.setState(IndicatorState::stopping, false, nullptr, elapsed("00:01:04"));
    EXPECT_FALSE(view->isTicking());
    EXPECT_EQ(view->stoppingOpacity(), 1);
    EXPECT_EQ(view->dotOpacity(), 0);
    EXPECT_TRUE(view->spinnerAnimating());

    indicator.setState(IndicatorState::hidden, false, nullptr, nullptr);
    EXPECT_EQ(indicator.panel(), nullptr);
    EXPECT_EQ(indicator.lastFrame(), corner());

    indicator.setState(IndicatorState::recording, false, [] {}, nullptr);
    // The view is looked up afresh, since hiding removed the earlier panel.
    EXPECT_EQ(viewOf(indicator)->elapsedText(), "") << "no provider, no text";
}

TEST_F(RecordingIndicatorTest, WithoutAScreenTheFallbackCornerIsUsed) {
    // Declared before the indicator, so it is destroyed after it and the indicator lives wholly
    // under the empty list.
    ScreensScope none({});
    RecordingIndicator indicator;
    indicator.setState(IndicatorState::recording, false, nullptr, elapsed("00:00:01"));
    // The same margins as corner(), applied to a 1280 by 800 area at the origin: 1280 - 140 - 24 =
    // 1116 and 800 - 42 - 36 = 722.
    EXPECT_EQ(indicator.panelFrame(), (gfx::Rect{1116, 722, 140, 42}));
}

TEST_F(RecordingIndicatorTest, HidingRemembersTheFrameOnlyWhileUnpinned) {
    RecordingIndicator indicator;
    indicator.setState(IndicatorState::hidden, true, nullptr, nullptr);
    EXPECT_TRUE(indicator.pinned()) << "hidden with nothing shown stores the pin";
    EXPECT_EQ(indicator.panel(), nullptr);

    indicator.setState(IndicatorState::recording, false, nullptr, elapsed("x"));
    // Qt's y grows downwards, so subtracting (300, -200) moves the panel 300 left and 200 down.
    indicator.panel()->move(indicator.panel()->pos() - QPoint(300, -200));  // as a drag would
    gfx::Rect dragged = *indicator.panelFrame();
    indicator.setState(IndicatorState::hidden, false, nullptr, nullptr);
    EXPECT_EQ(indicator.lastFrame(), dragged);

    indicator.setState(IndicatorState::recording, false, nullptr, elapsed("x"));
    EXPECT_EQ(indicator.panelFrame(), dragged) << "the next recording shows it where it was";

    indicator.setState(IndicatorState::recording, true, nullptr, elapsed("x"));
    EXPECT_EQ(indicator.panelFrame(), corner()) << "pinning moves it to the corner";
    EXPECT_FALSE(viewOf(indicator)->movable);
    // The panel stands in the corner at this moment. Storing that frame would lose the dragged
    // place, which unpinning below relies on.
    indicator.setState(IndicatorState::hidden, true, nullptr, nullptr);
    EXPECT_EQ(indicator.lastFrame(), dragged) << "hiding a pinned indicator keeps the remembered frame";

    indicator.setState(IndicatorState::recording, true, nullptr, elapsed("x"));
    indicator.setState(IndicatorState::recording, false, nullptr, elapsed("x"));
    EXPECT_EQ(indicator.panelFrame(), dragged) << "unpinning goes back to the remembered frame";
    EXPECT_TRUE(viewOf(indicator)->movable);
}

TEST_F(RecordingIndicatorTest, ARememberedFrameOffTheScreenIsPulledInside) {
    RecordingIndicator indicator;
    indicator.setState(IndicatorState::recording, false, nullptr, elapsed("x"));
    gfx::Rect v = mainVisible();
    // The right edge ends 100 beyond the visible frame (-40 + 140) and the top edge 32 above it
    // (-10 + 42).
    indicator.panel()->setGeometry(OverlayScreens::toQt(gfx::Rect{v.maxX() - 40, v.maxY() - 10, 140, 42}));
    indicator.setState(IndicatorState::hidden, false, nullptr, nullptr);
    indicator.setState(IndicatorState::recording, false, nullptr, elapsed("x"));
    // Pulled in just far enough to touch both edges, with its size kept. It does not go back to
    // the default corner with its margins.
    EXPECT_EQ(indicator.panelFrame(), (gfx::Rect{v.maxX() - 140, v.maxY() - 42, 140, 42}));
}

TEST_F(RecordingIndicatorTest, PressesOnTheDotAskForAStopOnlyWhileRecording) {
    test::OverlayInput input;
    ASSERT_TRUE(input.ok());
    RecordingIndicator indicator;
    int stops = 0;
    // Pinned, so the view is not movable and the frame read once below stays right for all the
    // clicks.
    indicator.setState(IndicatorState::recording, true, [&] { ++stops; }, elapsed("x"));
    ASSERT_TRUE(test::waitShown(indicator.panel()));
    gfx::Rect f = *indicator.panelFrame();
    // The dot's centre is 22 from the left edge and at half the height of 42.
    gfx::Point dotCentre{f.x + 22, f.y + 21};
    struct Case { const char* why; double dx; int stops; };
    // The expected stops add up over the cases: the second click raises the count to 2, and the
    // third misses and leaves it there. The reach to the right thus ends somewhere between 15 and
    // 25 points.
    const Case cases[] = {
        {"on the dot", 0, 1},
        {"15 points right of its centre", 15, 2},
        {"25 points right of it", 25, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        input.click({dotCentre.x + c.dx, dotCentre.y});
        test::pumpFor(50);
        EXPECT_EQ(stops, c.stops);
    }
    indicator.setState(IndicatorState::stopping, true, nullptr, elapsed("x"));
    input.click(dotCentre);
    test::pumpFor(50);
    EXPECT_EQ(stops, 2) << "a press while stopping does nothing";
}

}  // namespace
}  // namespace pelorin
