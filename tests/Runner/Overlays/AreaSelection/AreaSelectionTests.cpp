#include "Runner/Overlays/AreaSelection/AreaSelection.h"
#include "Runner/Overlays/AreaSelection/AreaSelectionCoordinator.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

struct Outcome {
    int calls = 0;
    std::optional<AreaSelectionResult> result;
    AreaSelectionCompletion completion() {
        return [this](std::optional<AreaSelectionResult> r) {
            ++calls;
            result = r;
        };
    }
};

TEST(AreaSelection, ADragGivesTheDisplayLocalRectangleOnce) {
    REQUIRE_DISPLAY();
    test::OverlayInput input;
    ASSERT_TRUE(input.ok());
    auto screen = *OverlayScreens::main();
    Outcome out;
    selectArea(screen.id, out.completion());
    auto* coordinator = currentAreaSelection();
    ASSERT_NE(coordinator, nullptr);
    for (auto [id, w] : coordinator->windows()) ASSERT_TRUE(test::waitShown(w));
    const gfx::Rect& F = screen.frame;
    input.drag({F.x + 100, F.maxY() - 180}, {F.x + 500, F.maxY() - 480});
    ASSERT_TRUE(test::pumpUntil([&] { return out.calls > 0; }));
    test::pumpFor(50);
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->displayID, screen.id);
    EXPECT_EQ(out.result->rect, (gfx::Rect{100, 180, 400, 300}));
    EXPECT_FALSE(isAreaSelectionRunning());
}

TEST(AreaSelection, ASecondSelectionEndsTheFirstWithoutAnArea) {
    REQUIRE_DISPLAY();
    auto screen = *OverlayScreens::main();
    Outcome first, second;
    selectArea(screen.id, first.completion());
    selectArea(screen.id, second.completion());
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.result);
    EXPECT_EQ(second.calls, 0);
    ASSERT_TRUE(isAreaSelectionRunning());
    currentAreaSelection()->finish(std::nullopt);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(isAreaSelectionRunning());
}

}  // namespace
}  // namespace pelorin
