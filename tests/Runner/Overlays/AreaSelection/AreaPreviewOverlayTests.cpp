#include "Runner/Overlays/AreaSelection/AreaPreviewOverlay.h"
#include "Runner/Overlays/AreaSelection/AreaPreviewView.h"
#include "Runner/Overlays/AreaSelection/AreaSelection.h"
#include "Runner/Overlays/AreaSelection/AreaSelectionCoordinator.h"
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
    EXPECT_EQ(overlay->currentDisplayID(), screen.id);
    auto outline = overlay->previewView()->outlineInView();
    ASSERT_TRUE(outline);
    EXPECT_EQ(*outline, (gfx::Rect{100, screen.frame.height - 180 - 300, 400, 300}));
    EXPECT_TRUE(overlay->previewWindow()->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(overlay->previewWindow()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(test::pumpUntil([] { return AreaPreviewOverlay::shared() == nullptr; }, 2000));
}

TEST_F(AreaPreviewTest, OnlyTheLatestFlashHidesThePreview) {
    auto screen = *OverlayScreens::main();
    AreaPreviewOverlay::flash(screen.id, {0, 0, 50, 50}, 0.3);
    test::pumpFor(150);
    AreaPreviewOverlay::flash(screen.id, {10, 10, 60, 60}, 0.3);
    test::pumpFor(220);  // past the first flash's hide
    ASSERT_NE(AreaPreviewOverlay::shared(), nullptr);
    EXPECT_EQ(AreaPreviewOverlay::shared()->currentRect(), (gfx::Rect{10, 10, 60, 60}));
    EXPECT_TRUE(test::pumpUntil([] { return AreaPreviewOverlay::shared() == nullptr; }, 2000));
}

TEST_F(AreaPreviewTest, AHideCancelsTheEarlierFlashesCheck) {
    auto screen = *OverlayScreens::main();
    AreaPreviewOverlay::flash(screen.id, {0, 0, 50, 50}, 0.3);
    hideAreaPreview();
    EXPECT_EQ(AreaPreviewOverlay::shared(), nullptr);
    test::pumpFor(150);
    AreaPreviewOverlay::flash(screen.id, {5, 5, 50, 50}, 0.5);
    test::pumpFor(250);  // the first check has run and found another token
    EXPECT_NE(AreaPreviewOverlay::shared(), nullptr);
    EXPECT_TRUE(test::pumpUntil([] { return AreaPreviewOverlay::shared() == nullptr; }, 2000));

    AreaPreviewOverlay::flash(screen.id, {5, 5, 50, 50}, 0);
    test::pumpFor(300);
    EXPECT_NE(AreaPreviewOverlay::shared(), nullptr) << "no duration: shown until hidden";
}

TEST_F(AreaPreviewTest, AnUnknownDisplayIsOutlinedOnTheMainScreen) {
    AreaPreviewOverlay::flash(0xBEEF, {10, 10, 100, 100}, 0);
    ASSERT_NE(AreaPreviewOverlay::shared(), nullptr);
    EXPECT_EQ(test::frameOf(AreaPreviewOverlay::shared()->previewWindow()), OverlayScreens::main()->frame);
}

// What the screen shows: the white outline over what lies below, the rest untouched.
void expectOutline(bool withCompositor) {
    std::optional<test::CompositorScope> compositor;
    if (withCompositor) {
        compositor.emplace();
        if (!compositor->running()) GTEST_SKIP() << "no compositing manager";
    }
    auto screen = *OverlayScreens::main();
    gfx::Rect F = screen.frame;
    QRect area = OverlayScreens::toQt(gfx::Rect{F.x + 200, F.maxY() - 500, 300, 300});
    test::Backdrop backdrop(area.adjusted(-50, -50, 50, 50), QColor(0, 90, 200));
    AreaPreviewOverlay::flash(screen.id, {200, 200, 300, 300}, 0);
    ASSERT_TRUE(test::waitShown(AreaPreviewOverlay::shared()->previewWindow()));
    test::pumpFor(250);
    QColor edge = test::screenColorAt({F.x + 200 + 150, F.maxY() - 200});      // on the top edge
    QColor inside = test::screenColorAt({F.x + 350, F.maxY() - 350});          // in the middle
    EXPECT_TRUE(test::near(edge, Qt::white, 60)) << edge.name().toStdString();
    EXPECT_TRUE(test::near(inside, QColor(0, 90, 200))) << inside.name().toStdString();
    hideAreaPreview();
}

TEST_F(AreaPreviewTest, TheOutlineAloneShowsWithoutACompositor) { expectOutline(false); }
TEST_F(AreaPreviewTest, TheOutlineAloneShowsWithACompositor) { expectOutline(true); }

// The selection dims every display and cuts the dragged rectangle out of the dimming.
void expectDimmingWithAHole(bool withCompositor) {
    std::optional<test::CompositorScope> compositor;
    if (withCompositor) {
        compositor.emplace();
        if (!compositor->running()) GTEST_SKIP() << "no compositing manager";
    }
    auto screen = *OverlayScreens::main();
    gfx::Rect F = screen.frame;
    test::Backdrop backdrop(OverlayScreens::toQt(gfx::Rect{F.x + 100, F.y + 100, 600, 400}), QColor(240, 240, 240));
    bool done = false;
    selectArea(screen.id, [&](auto) { done = true; });
    auto* sel = currentAreaSelection();
    for (auto [id, w] : sel->windows()) ASSERT_TRUE(test::waitShown(w));
    sel->surfaceDidPress(screen.id, {200, 200});
    sel->surfaceDidDrag(screen.id, {400, 350});
    test::pumpFor(250);
    QColor hole = test::screenColorAt({F.x + 300, F.y + 275});
    QColor dimmed = test::screenColorAt({F.x + 550, F.y + 450});
    EXPECT_TRUE(test::near(hole, QColor(240, 240, 240))) << hole.name().toStdString();
    EXPECT_TRUE(test::near(dimmed, QColor(132, 132, 132), 20)) << dimmed.name().toStdString();  // 55 % of 240
    sel->finish(std::nullopt);
    EXPECT_TRUE(done);
}

TEST_F(AreaPreviewTest, SelectionDimsAndCutsAHoleWithoutACompositor) { expectDimmingWithAHole(false); }
TEST_F(AreaPreviewTest, SelectionDimsAndCutsAHoleWithACompositor) { expectDimmingWithAHole(true); }

}  // namespace
}  // namespace pelorin
