#include "Frameworks/Capture/MjpegDecoder.h"
#include "Frameworks/Capture/V4L2CameraStream.h"
#include "Frameworks/Capture/V4L2CameraSystem.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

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

// A v4l2loopback node: its output side is fed YUYV frames of one colour from a thread, its
// capture side is what a camera looks like to us.
class LoopbackCamera {
public:
    LoopbackCamera() {
        path_ = findNode();
        if (path_.empty() && loadModule()) path_ = findNode();
        if (path_.empty()) return;
        out_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (out_ < 0) return;
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        fmt.fmt.pix.width = kWidth;
        fmt.fmt.pix.height = kHeight;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        fmt.fmt.pix.bytesperline = kWidth * 2;
        fmt.fmt.pix.sizeimage = kWidth * kHeight * 2;
        if (ioctl(out_, VIDIOC_S_FMT, &fmt) != 0) return;
        // Pure red in YUYV (Y 82, U 90, V 240).
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 2);
        for (size_t i = 0; i + 3 < frame.size(); i += 4) frame[i] = 82, frame[i + 1] = 90, frame[i + 2] = 82, frame[i + 3] = 240;
        running_ = true;
        writer_ = std::thread([this, frame] {
            while (running_.load()) {
                (void)!write(out_, frame.data(), frame.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
        // The capture side offers a format once a frame has been written.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~LoopbackCamera() {
        running_ = false;
        if (writer_.joinable()) writer_.join();
        if (out_ >= 0) ::close(out_);
    }
    bool ready() const { return running_.load(); }
    const std::string& path() const { return path_; }
    static constexpr int kWidth = 320, kHeight = 240;

private:
    static std::string findNode() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("video", 0) != 0) continue;
            int fd = ::open(e.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            v4l2_capability cap{};
            const bool loopback = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                                  std::strstr(reinterpret_cast<const char*>(cap.driver), "loopback") != nullptr;
            ::close(fd);
            if (loopback) return e.path().string();
        }
        return {};
    }
    // Loads the module where this machine has it and lets us; most test machines do not.
    static bool loadModule() {
        const QString modprobe = QStandardPaths::findExecutable(QStringLiteral("modprobe"));
        if (modprobe.isEmpty() || geteuid() != 0) return false;
        QProcess p;
        p.start(modprobe, {QStringLiteral("v4l2loopback"), QStringLiteral("exclusive_caps=0")});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    std::string path_;
    int out_ = -1;
    std::atomic<bool> running_{false};
    std::thread writer_;
};

// The real V4L2 path (mode choice, buffers, streaming, conversion) against the loopback
// module, where it can be loaded.
TEST(V4L2Cameras, ALoopbackCameraStreamsItsPicture) {
    LoopbackCamera camera;
    if (!camera.ready()) GTEST_SKIP() << "the v4l2loopback module is not available here";
    auto stream = V4L2CameraStream::open(camera.path());
    ASSERT_TRUE(stream) << stream.error().description;
    EXPECT_EQ(stream.value()->pixelFormat(), uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(stream.value()->width(), LoopbackCamera::kWidth);
    EXPECT_EQ(stream.value()->height(), LoopbackCamera::kHeight);
    std::mutex lock;
    CameraFrame last;
    std::atomic<int> frames{0};
    stream.value()->setFrameHandler([&](CameraFrame&& f) {
        std::lock_guard g(lock);
        last = std::move(f);
        ++frames;
    });
    ASSERT_TRUE(stream.value()->start());
    EXPECT_TRUE(test::pumpUntil([&] { return frames.load() > 2; }, 5000));
    stream.value()->stop();
    std::lock_guard g(lock);
    ASSERT_EQ(last.width, LoopbackCamera::kWidth);
    const uint8_t* px = last.row(LoopbackCamera::kHeight / 2) + LoopbackCamera::kWidth / 2 * 4;
    EXPECT_GT(px[2], 200) << "red";
    EXPECT_LT(px[1], 60);
    EXPECT_LT(px[0], 60);
}

}  // namespace
}  // namespace pelorin::capture
