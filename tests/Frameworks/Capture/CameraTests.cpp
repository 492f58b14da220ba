/*
 * Checks the way from a camera node to a BGRA picture: listing, choice of mode, streaming,
 * conversion and clean closing. The first tests feed files and bytes straight to the listing and
 * the converters, and one uses an attached camera or skips. The fixture tests describe a camera to
 * a preloaded library, open it through the normal folder listing, and compare the frames and the
 * library's own record with what was served. That library's state belongs to the process, so a
 * test must serve its camera before opening, and TearDown replaces it with an empty one.
 */
#include "Frameworks/Capture/MjpegDecoder.h"
#include "Frameworks/Capture/V4L2CameraStream.h"
#include "Frameworks/Capture/V4L2CameraSystem.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"
#include "support/V4L2StandIn.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>
#include <mutex>

namespace pelorin::capture {
namespace {

TEST(V4L2Cameras, NodesThatAreNoCaptureDevicesAreNotListed) {
    auto folder = std::filesystem::path(test::tempFile("camera", "dev"));
    std::filesystem::create_directories(folder);
    // A plain file can be opened but does not answer as a capture device. It therefore counts
    // below as one node and one openable node, yet is missing from the device list.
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
    // The 4 is the row length in bytes, followed by width 2 and height 1. Luma runs from 16 to
    // 235, so 235 must stretch to 255 and 16 to 0; a plain copy of Y would fail.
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
    // With the offsets removed this is Y 65, U -38, V 112. Red comes to about 255, while green and
    // blue land near 0, blue slightly below it, so the result also depends on clamping. The
    // tolerance of 2 leaves room for rounding.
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
    // The bytes are in the order blue, green, red, so index 2 is compared with the red value 220.
    // JPEG is lossy, hence the margin of 12.
    EXPECT_NEAR(mid[2], 220, 12);
    EXPECT_NEAR(mid[1], 20, 12);
    EXPECT_NEAR(mid[0], 30, 12);
    // Bytes that are no JPEG must give false, also on a decoder that has just decoded a good
    // frame.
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
    // EXPECT rather than ASSERT, so that stop() is still reached when no frames come. The handler
    // refers to counters that are declared after the stream and so destroyed before it.
    EXPECT_TRUE(test::pumpUntil([&] { return frames.load() > 2; }, 5000));
    stream.value()->stop();
    EXPECT_GT(width.load(), 0);
}

// The real V4L2 path (listing, mode and interval choice, buffers, streaming, conversion)
// against the stand-in camera preloaded into this program (support/V4L2StandIn.h).
class StandInCamera : public ::testing::Test {
protected:
    using SetFn = void (*)(const test::v4l2::Camera*);
    using SeenFn = void (*)(test::v4l2::Seen*);
    // Even, as YUYV shares its colour between two pixels, and multiples of 16, so the colour edge
    // at column 32 falls between JPEG blocks and does not smear.
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override {
        set_ = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "pelorin_v4l2_standin_set"));
        seen_ = reinterpret_cast<SeenFn>(dlsym(RTLD_DEFAULT, "pelorin_v4l2_standin_seen"));
        ASSERT_TRUE(set_ && seen_) << "run with LD_PRELOAD=libpelorin_v4l2_standin.so (ctest sets it)";
        folder_ = test::tempFolder("camera", "standin");
        std::ofstream(folder_ + "/video0") << "";
    }
    void TearDown() override {
        const test::v4l2::Camera none;
        // TearDown runs even when SetUp has failed, so the pointer may still be null.
        if (set_) set_(&none);
    }
    // Takes a copy, so filling in the path leaves the caller's camera as it was.
    void serve(test::v4l2::Camera camera) {
        camera.path = folder_ + "/video0";
        set_(&camera);
    }
    test::v4l2::Seen seen() const {
        test::v4l2::Seen s;
        seen_(&s);
        return s;
    }
    // The camera as the program finds it: listed in the folder, then opened.
    Result<std::unique_ptr<CameraStream>> openListed() {
        // The system ends with this function while the stream is handed on, so a stream has to
        // work without the system that opened it.
        V4L2CameraSystem system(folder_);
        auto devices = system.devices();
        // The code noDevice differs from those the refusal test expects, so a camera that was
        // never listed cannot pass there as a refusal.
        if (devices.size() != 1) return cameraError(CameraErrorCode::noDevice, "not listed");
        EXPECT_EQ(devices[0].localizedName, "Stand-in Camera");
        return system.openStream(devices[0]);
    }
    // The last of `count` frames the stream delivers.
    static CameraFrame framesFrom(CameraStream& stream, int count) {
        std::mutex lock;
        CameraFrame last;
        std::atomic<int> frames{0};
        // The handler refers to locals of this call. A stream that is started again needs a new
        // handler first, which the next call sets before start().
        stream.setFrameHandler([&](CameraFrame&& f) {
            std::lock_guard g(lock);
            last = std::move(f);
            ++frames;
        });
        EXPECT_TRUE(stream.start());
        // More than `count` frames may arrive before the stop; the newest is returned. EXPECT is
        // used because ASSERT cannot leave a function that returns a value.
        EXPECT_TRUE(test::pumpUntil([&] { return frames.load() >= count; }, 10000));
        stream.stop();
        std::lock_guard g(lock);
        return last;
    }

    SetFn set_ = nullptr;
    SeenFn seen_ = nullptr;
    std::string folder_;
};

// A picture whose left half is red and right half blue, in a camera format.
QImage redBlue(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
    return picture;
}

// Writes the picture as the camera would send it, each row followed by `padding` bytes. MJPEG has
// no rows, so there the padding is ignored.
std::vector<uint8_t> encode(const QImage& picture, uint32_t fourcc, int padding) {
    const int w = picture.width(), h = picture.height();
    std::vector<uint8_t> out;
    if (fourcc == V4L2_PIX_FMT_MJPEG) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 95);
        return {jpeg.begin(), jpeg.end()};
    }
    const int bpp = fourcc == V4L2_PIX_FMT_YUYV ? 2 : fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24 ? 3 : 4;
    // For YUYV at width 64 with 16 bytes of padding this is 64 * 2 + 16 = 144 bytes a row.
    const size_t stride = size_t(w) * bpp + padding;
    out.assign(stride * h, 0xEE);  // padding the reader must not show
    for (int y = 0; y < h; ++y) {
        uint8_t* d = out.data() + y * stride;
        for (int x = 0; x < w; ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int r = c.red(), g = c.green(), b = c.blue();
            if (fourcc == V4L2_PIX_FMT_YUYV) {
                // Integer form of the video range conversion: pure red gives 16 + 66 = 82, pure
                // blue 16 + 25 = 41.
                d[x * 2] = uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
                // Even pixels store U and odd ones V, each from its own colour. This works because
                // both pixels of a pair have the same colour here; red gives U 90 and V 240.
                d[x * 2 + 1] = uint8_t(128 + (x % 2 == 0 ? (-38 * r - 74 * g + 112 * b + 128) >> 8
                                                         : (112 * r - 94 * g - 18 * b + 128) >> 8));
            } else if (fourcc == V4L2_PIX_FMT_RGB24) {
                d[x * 3] = uint8_t(r), d[x * 3 + 1] = uint8_t(g), d[x * 3 + 2] = uint8_t(b);
            } else {
                d[x * bpp] = uint8_t(b), d[x * bpp + 1] = uint8_t(g), d[x * bpp + 2] = uint8_t(r);
                // The spare byte is 0, while expectColour wants alpha 255, so a reader that copies
                // the four bytes unchanged fails.
                if (bpp == 4) d[x * 4 + 3] = 0;
            }
        }
    }
    return out;
}

void expectColour(const CameraFrame& frame, int x, int y, QColor wanted, const char* what) {
    // Guards the pointer below. A failure leaves this helper but not the calling test.
    ASSERT_TRUE(x < frame.width && y < frame.height) << what;
    const uint8_t* p = frame.row(y) + x * 4;
    EXPECT_NEAR(p[2], wanted.red(), 16) << what;
    EXPECT_NEAR(p[1], wanted.green(), 16) << what;
    EXPECT_NEAR(p[0], wanted.blue(), 16) << what;
    EXPECT_EQ(p[3], 255) << what;
}

TEST_F(StandInCamera, EachFormatArrivesAsItsPictureAndMirrors) {
    const struct { uint32_t fourcc; const char* name; } formats[] = {
        {V4L2_PIX_FMT_YUYV, "YUYV"},   {V4L2_PIX_FMT_BGR24, "BGR24"}, {V4L2_PIX_FMT_RGB24, "RGB24"},
        {V4L2_PIX_FMT_XBGR32, "XBGR32"}, {V4L2_PIX_FMT_MJPEG, "MJPEG"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const int padding = f.fourcc == V4L2_PIX_FMT_MJPEG ? 0 : 16;
        test::v4l2::Camera camera;
        // One format, one size and one interval leave the mode choice no alternative, so the
        // format under test is the one used.
        camera.formats = {{f.fourcc, {{kWidth, kHeight, {{1, 30}}}}}};
        camera.rowPadding = uint32_t(padding);
        camera.frame = encode(redBlue(kWidth, kHeight), f.fourcc, padding);
        serve(camera);
        // One stream, started again after its stop.
        auto stream = openListed();
        ASSERT_TRUE(stream) << stream.error().description;
        // Read before any start: the format is already set when the stream is opened.
        EXPECT_EQ(seen().fourcc, f.fourcc);
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(mirrored ? "mirrored" : "as seen");
            stream.value()->setMirrored(mirrored);
            const CameraFrame frame = framesFrom(*stream.value(), 3);
            ASSERT_EQ(frame.width, kWidth);
            ASSERT_EQ(frame.height, kHeight);
            const QColor left = mirrored ? Qt::blue : Qt::red, right = mirrored ? Qt::red : Qt::blue;
            // Columns 16 and 48 are the middles of the halves, well away from the edge at 32.
            expectColour(frame, kWidth / 4, kHeight / 2, left, "left");
            expectColour(frame, kWidth * 3 / 4, kHeight / 2, right, "right");
            // Errors in the row length add up downwards. Ignoring 16 bytes a row would put row 47
            // off by 752 bytes, so the last row shows it best.
            expectColour(frame, 0, kHeight - 1, left, "first pixel of the last row");
            expectColour(frame, kWidth - 1, kHeight - 1, right, "last pixel of the last row");
        }
        // Assigning an error destroys the stream held until now, so the record read next shows
        // what its destruction released.
        stream = cameraError(CameraErrorCode::noDevice, "closed");
        const auto s = seen();
        // One start and one stop for each of the two passes, and at least 3 frames in each, hence
        // 6 below. The counts cover a single format, since each turn of the loop serves its camera
        // anew.
        EXPECT_EQ(s.streamOns, 2);
        EXPECT_EQ(s.streamOffs, 2);
        EXPECT_GE(s.framesServed, 6);
        EXPECT_EQ(s.mappedBuffers, 0) << "buffers unmapped";
        EXPECT_EQ(s.openDescriptors, 0) << "node closed";
    }
}

// What the camera advertises reaches the choice through the enumeration, and the choice is
// what the camera is set to.
TEST_F(StandInCamera, AdvertisedModesChooseFormatSizeAndInterval) {
    using test::v4l2::Format;
    using test::v4l2::Size;
    const uint32_t yuyv = V4L2_PIX_FMT_YUYV, mjpeg = V4L2_PIX_FMT_MJPEG;
    // In the last case sizes run from 160 x 120 to 1920 x 1080 in steps of 8, and rates from 5 to
    // 60. The expected mode is not listed but lies on that grid: 1280 = 160 + 140 * 8 and 720 =
    // 120 + 75 * 8.
    const struct Case {
        const char* why;
        std::vector<Format> formats;
        uint32_t fourcc, width, height, numerator, denominator;
    } cases[] = {
        {"the largest picture that reaches 30 frames a second",
         {{yuyv, {{640, 480, {{1, 30}}}, {1280, 720, {{1, 10}}}}}, {mjpeg, {{1280, 720, {{1, 30}, {1, 15}}}}}},
         mjpeg, 1280, 720, 1, 30},
        {"the slowest interval that still reaches 30", {{yuyv, {{640, 480, {{1, 60}, {1, 30}, {1, 15}}}}}},
         yuyv, 640, 480, 1, 30},
        {"29.97 counts as 30", {{yuyv, {{640, 480, {{1, 60}, {1001, 30000}, {1, 15}}}}}}, yuyv, 640, 480, 1001, 30000},
        {"only larger pictures: the smallest of them",
         {{yuyv, {{3840, 2160, {{1, 30}}}, {1920, 1080, {{1, 30}}}}}}, yuyv, 1920, 1080, 1, 30},
        {"a range of sizes and rates: the cap at 30",
         {{yuyv, {{160, 120, {{1, 60}, {1, 5}}, true, 1920, 1080, 8}}}}, yuyv, 1280, 720, 1, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::v4l2::Camera camera;
        camera.formats = c.formats;
        serve(camera);
        auto stream = openListed();
        ASSERT_TRUE(stream) << stream.error().description;
        // The stream is never started, so size and interval must have reached the camera while it
        // was opened. No picture is served for the same reason.
        const auto s = seen();
        EXPECT_EQ(s.fourcc, c.fourcc);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.interval.numerator, c.numerator);
        EXPECT_EQ(s.interval.denominator, c.denominator);
    }
}

TEST_F(StandInCamera, RefusalsAreErrorsAndLeaveNothingOpen) {
    test::v4l2::Camera unreadable;
    // Size and rate would suit, which leaves the format as the one reason to refuse.
    unreadable.formats = {{V4L2_PIX_FMT_H264, {{640, 480, {{1, 30}}}}}};
    test::v4l2::Camera noBuffers;
    noBuffers.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}}}}}};
    // The format is readable here, so opening gets as far as asking for buffers and must then undo
    // what it has done.
    noBuffers.buffersGranted = 0;
    const struct { const char* why; test::v4l2::Camera camera; CameraErrorCode code; } cases[] = {
        {"no format we read", unreadable, CameraErrorCode::unsupportedFormat},
        {"no buffers", noBuffers, CameraErrorCode::streamFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        serve(c.camera);
        auto stream = openListed();
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().code, int(c.code)) << stream.error().description;
        // Covers the failed opening and the listing before it: neither may keep a descriptor.
        EXPECT_EQ(seen().openDescriptors, 0);
        EXPECT_EQ(seen().mappedBuffers, 0);
    }
}

}  // namespace
}  // namespace pelorin::capture
