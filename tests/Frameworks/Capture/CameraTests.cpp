#include "Frameworks/Capture/MjpegDecoder.h"
#include "Frameworks/Capture/V4L2CameraStream.h"
#include "Frameworks/Capture/V4L2CameraSystem.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace pelorin::capture {
namespace {

TEST(V4L2Cameras, NodesThatAreNoCaptureDevicesAreNotListed) {
    auto folder = std::filesystem::path(test::tempFile("camera", "dev"));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "video0") << "not a device";
    std::ofstream(folder / "videoX") << "not a node name";
    V4L2CameraSystem system(folder.string());
    EXPECT_TRUE(system.devices().empty());
    EXPECT_FALSE(system.defaultDevice());
    auto access = system.access();
    EXPECT_EQ(access.nodes, 1);
    EXPECT_EQ(access.openable, 1);
}

TEST(V4L2Cameras, YuyvBecomesBgraAndMirrors) {
    // Two pixels: Y=235 (white) then Y=16 (black), no colour.
    const uint8_t yuyv[] = {235, 128, 16, 128};
    CameraFrame out;
    yuyvToBgra(yuyv, 4, 2, 1, false, out);
    ASSERT_EQ(out.pixels.size(), 8u);
    EXPECT_EQ(out.pixels[0], 255);
    EXPECT_EQ(out.pixels[3], 255);
    EXPECT_EQ(out.pixels[4], 0);
    yuyvToBgra(yuyv, 4, 2, 1, true, out);
    EXPECT_EQ(out.pixels[0], 0);
    EXPECT_EQ(out.pixels[4], 255);
    // Saturated red: Y=81, U=90, V=240.
    const uint8_t red[] = {81, 90, 81, 240};
    yuyvToBgra(red, 4, 2, 1, false, out);
    EXPECT_NEAR(out.pixels[2], 255, 2);
    EXPECT_NEAR(out.pixels[1], 0, 2);
    EXPECT_NEAR(out.pixels[0], 0, 2);
}

TEST(V4L2Cameras, MotionJpegFramesDecodeToBgra) {
    QImage picture(32, 16, QImage::Format_RGB32);
    picture.fill(QColor(220, 20, 30));
    picture.setPixelColor(0, 0, QColor(0, 0, 255));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
    MjpegDecoder decoder;
    CameraFrame out;
    ASSERT_TRUE(decoder.decode(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()), false, out));
    ASSERT_EQ(out.width, 32);
    ASSERT_EQ(out.height, 16);
    const uint8_t* mid = out.row(8) + 16 * 4;
    EXPECT_NEAR(mid[2], 220, 12);
    EXPECT_NEAR(mid[1], 20, 12);
    EXPECT_NEAR(mid[0], 30, 12);
    EXPECT_FALSE(decoder.decode(reinterpret_cast<const uint8_t*>("garbage"), 7, false, out));
}

// Where a camera is attached, its frames arrive for real (the machine's first camera).
TEST(V4L2Cameras, AnAttachedCameraDeliversFrames) {
    V4L2CameraSystem system;
    auto device = system.defaultDevice();
    if (!device) GTEST_SKIP() << "no camera attached";
    auto stream = system.openStream(*device);
    ASSERT_TRUE(stream) << stream.error().description;
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    stream.value()->setFrameHandler([&](CameraFrame&& f) {
        width.store(f.width);
        ++frames;
    });
    ASSERT_TRUE(stream.value()->start());
    EXPECT_TRUE(test::pumpUntil([&] { return frames.load() > 2; }, 5000));
    stream.value()->stop();
    EXPECT_GT(width.load(), 0);
}

}  // namespace
}  // namespace pelorin::capture
