#include "Runner/Overlays/Indicator/RecordingIndicator.h"
#include "Runner/Overlays/Indicator/RecordingIndicatorView.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::frameOf;

gfx::Rect mainVisible() { return OverlayScreens::main()->visibleFrame; }

TEST(RecordingIndicator, FirstShowSitsInTheTopRightCornerAndShowsTheProvidersText) {
    REQUIRE_DISPLAY();
    RecordingIndicator indicator;
    int stops = 0;
    indicator.setState(IndicatorState::recording, false, [&] { ++stops; }, [] { return std::string("00:01:02"); });
    ASSERT_NE(indicator.panel(), nullptr);
    ASSERT_TRUE(test::waitShown(indicator.panel()));
    gfx::Rect v = mainVisible();
    gfx::Rect f = frameOf(indicator.panel());
    EXPECT_EQ(f, (gfx::Rect{v.maxX() - 140 - 24, v.maxY() - 42 - 36, 140, 42}));
    auto* view = static_cast<RecordingIndicatorPanel*>(indicator.panel())->view();
    EXPECT_EQ(view->elapsedText(), "00:01:02");
    EXPECT_TRUE(view->isTicking());

    indicator.setState(IndicatorState::hidden, false, nullptr, nullptr);
    EXPECT_EQ(indicator.panel(), nullptr);
    EXPECT_EQ(indicator.lastFrame(), f);
}

}  // namespace
}  // namespace pelorin
