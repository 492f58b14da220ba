/*
 * Flashes an area preview on a real display and checks where its outline lands and when it goes
 * away. The tests reach the live overlay through its shared pointer and pump the event loop until
 * that pointer is null again, which is how a hide shows. Teardown hides a preview left by a test
 * that stopped early.
 */
#include "Runner/Overlays/AreaSelection/AreaPreviewOverlay.h"
#include "Runner/Overlays/AreaSelection/AreaPreviewView.h"
#include "Runner/Overlays/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

class AreaPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }
    void TearDown() override { hideAreaPreview(); }
};

TEST_F(AreaPreviewTest, AFlashOutlinesTheAreaAndHidesAfterItsDuration) {
    auto screen = *OverlayScreens::main();
    AreaPreviewOverlay::flash(screen.id, {100, 180, 400, 300}, 0.3);
    auto* overlay = AreaPreviewOverlay::shared();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(test::waitShown(overlay->previewWindow()));
    EXPECT_EQ(test::frameOf(overlay->previewWindow()), screen.frame);
    EXPECT_EQ(overlay->currentRect(), (gfx::Rect{100, 180, 400, 300}));
    auto outline = overlay->previewView()->outlineInView();
    ASSERT_TRUE(outline);
    // The area counts y from the top and the view from the bottom: on a display 900 high, y is 900
    // - 180 - 300 = 420.
    EXPECT_EQ(*outline, (gfx::Rect{100, screen.frame.height - 180 - 300, 400, 300}));
    EXPECT_TRUE(test::pumpUntil([] { return AreaPreviewOverlay::shared() == nullptr; }, 2000));
}

TEST_F(AreaPreviewTest, OnlyTheLatestFlashHidesThePreview) {
    auto screen = *OverlayScreens::main();
    AreaPreviewOverlay::flash(screen.id, {0, 0, 50, 50}, 0.3);
    test::pumpFor(150);
    AreaPreviewOverlay::flash(screen.id, {10, 10, 60, 60}, 0.3);
    // This is 370 ms after the first flash but 220 ms into the second, so a hide still tied to the
    // first would show.
    test::pumpFor(220);  // past the first flash's hide
    ASSERT_NE(AreaPreviewOverlay::shared(), nullptr);
    EXPECT_EQ(AreaPreviewOverlay::shared()->currentRect(), (gfx::Rect{10, 10, 60, 60}));
    EXPECT_TRUE(test::pumpUntil([] { return AreaPreviewOverlay::shared() == nullptr; }, 2000));
}

}  // namespace
}  // namespace pelorin
