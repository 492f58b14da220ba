#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Overlays/OverlayTestSupport.h"
#include "Runner/Overlays/Camera/SyntheticCamera.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(CameraOverlay, WithoutACameraShowCompletesWithNoCamera) {
    REQUIRE_DISPLAY();
    CameraOverlay overlay(std::make_shared<test::SyntheticCameraSystem>());
    int calls = 0;
    std::optional<engine::ChannelError> error;
    overlay.show(90.0, __FILE__, __LINE__, [&](auto e) {
        ++calls;
        error = e;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "NO_CAMERA");
    EXPECT_EQ(error->message, std::string());
    EXPECT_EQ(overlay.window(), nullptr);
}

TEST(CameraOverlay, ShowsAFloatingWindowAtTheBottomRightCorner) {
    REQUIRE_DISPLAY();
    auto cameras = std::make_shared<test::SyntheticCameraSystem>();
    cameras->cameras = {{"synthetic:1", "Synthetic Camera", "/dev/null"}};
    CameraOverlay overlay(cameras);
    std::optional<engine::ChannelError> error;
    overlay.show(90.0, __FILE__, __LINE__, [&](auto e) { error = e; });
    ASSERT_FALSE(error);
    ASSERT_NE(overlay.window(), nullptr);
    ASSERT_TRUE(test::waitShown(overlay.window()));
    EXPECT_EQ(overlay.preferredSize, 120);
    auto screen = *OverlayScreens::main();
    gfx::Rect f = test::frameOf(overlay.window());
    EXPECT_EQ(f, (gfx::Rect{screen.visibleFrame.maxX() - 132, screen.visibleFrame.minY(), 132, 132}));
    EXPECT_TRUE(overlay.windowNumber());
    overlay.hide();
    EXPECT_EQ(overlay.window(), nullptr);
}

}  // namespace
}  // namespace pelorin
