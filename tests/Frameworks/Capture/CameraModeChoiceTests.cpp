// The capture mode chosen from what a camera advertises.
#include "Frameworks/Capture/CameraModeChoice.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

namespace pelorin::capture {
namespace {

constexpr uint32_t YUYV = V4L2_PIX_FMT_YUYV, MJPG = V4L2_PIX_FMT_MJPEG, RGB24 = V4L2_PIX_FMT_RGB24, H264 = V4L2_PIX_FMT_H264;
// The order is the preference when size and rate are equal: the second case advertises MJPG before
// YUYV and still expects YUYV. H264 is left out on purpose, because a later case needs a format
// that cannot be read.
const std::vector<uint32_t> kReadable = {YUYV, V4L2_PIX_FMT_BGR24, RGB24, MJPG};

// An interval is the time of one frame as a fraction of a second, so a rate of 30 becomes 1/30. A
// rate such as 29.97 has no whole number here and is written out as {1001, 30000}.
FrameInterval fps(uint32_t rate) { return {1, rate}; }

TEST(CameraModeChoice, FromAdvertisedModes) {
    struct Case {
        const char* why;
        std::vector<CameraMode> modes;
        // Empty means that no mode can be used. That differs from a choice whose interval is
        // empty, which leaves the rate to the camera.
        std::optional<CameraModeChoice> chosen;
    };
    const Case cases[] = {
        {"a USB 2.0 webcam: large YUYV is slow, MJPEG reaches 30 at the same size",
         {{YUYV, 1280, 720, {fps(10), fps(5)}}, {YUYV, 640, 480, {fps(30), fps(15)}}, {MJPG, 1280, 720, {fps(30), fps(15)}}},
         CameraModeChoice{MJPG, 1280, 720, fps(30)}},
        {"at equal size and rate the format read first wins",
         {{MJPG, 1280, 720, {fps(30)}}, {YUYV, 1280, 720, {fps(30)}}},
         CameraModeChoice{YUYV, 1280, 720, fps(30)}},
        {"sizes above 1280 x 720 are left out while smaller ones reach 30",
         {{YUYV, 1920, 1080, {fps(30)}}, {YUYV, 640, 480, {fps(30)}}},
         CameraModeChoice{YUYV, 640, 480, fps(30)}},
        {"the slowest interval that reaches 30 is asked for; 29.97 reaches it",
         {{YUYV, 640, 480, {fps(60), {1001, 30000}, fps(15)}}},
         CameraModeChoice{YUYV, 640, 480, FrameInterval{1001, 30000}}},
        {"nothing reaches 30: the fastest mode, then the larger",
         {{YUYV, 1280, 720, {fps(5)}}, {YUYV, 640, 480, {fps(15)}}, {RGB24, 320, 240, {fps(15)}}},
         CameraModeChoice{YUYV, 640, 480, fps(15)}},
        {"no intervals advertised: the largest size, the camera's own rate",
         {{YUYV, 640, 480, {}}, {YUYV, 1280, 720, {}}},
         CameraModeChoice{YUYV, 1280, 720, std::nullopt}},
        {"only sizes above the cap: the smallest of them",
         {{YUYV, 3840, 2160, {fps(30)}}, {YUYV, 1920, 1080, {fps(30)}}},
         CameraModeChoice{YUYV, 1920, 1080, fps(30)}},
        {"formats we do not read are never chosen", {{H264, 1280, 720, {fps(30)}}}, std::nullopt},
        {"nothing advertised", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The whole choice is compared, so a right size with a wrong interval fails too. EXPECT
        // lets the remaining cases run after a failure.
        EXPECT_EQ(chooseCameraMode(c.modes, kReadable), c.chosen);
    }
}

}  // namespace
}  // namespace pelorin::capture
