// The cursor recorder with an injected source (pure rules) and against the real test X server
// (XTest moves the pointer; the sidecar is read back).
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Capture/Cursor/CursorJournal.h"

#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"
#include "support/EventLoop.h"
#include "Runner/Platform/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None
// Status and Bool as macros would rewrite those words in the headers that follow. None comes back
// with Xlib's own value because the second monitor test compares an atom with it.
#define None 0L

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include "support/XSessionTest.h"  // last: it brings in Xlib

using namespace pelorin;
using foundation::Clock;
namespace fs = std::filesystem;

namespace {

// The pixels and the serial are set apart from each other, so a test can give equal pixels
// different serials and check which of the two decides.
gfx::CursorImage solidCursor(int w, int h, int hotX, int hotY, uint32_t argb, uint64_t serial) {
    gfx::CursorImage img;
    img.width = w;
    img.height = h;
    img.hotX = hotX;
    img.hotY = hotY;
    img.serial = serial;
    img.argb.assign(size_t(w) * size_t(h), argb);
    return img;
}

// A scripted screen: one or more displays, a pointer and a cursor image, set from the test thread.
class FakeSource : public CursorSource {
public:
    std::optional<Layout> readLayout() override {
        std::lock_guard<std::mutex> g(m);
        return layout;
    }
    // Each call counts as one reading, also when there is no position to give; waitSamples
    // measures the sampler's progress by this count.
    std::optional<gfx::Point> pointerRootPixels() override {
        std::lock_guard<std::mutex> g(m);
        ++reads;
        return pointer;
    }
    std::shared_ptr<const gfx::CursorImage> currentCursor() override {
        std::lock_guard<std::mutex> g(m);
        return cursor;
    }
    bool accessibilityTrusted() override { return true; }

    // Position and image change under one lock. A null image plays a cursor that cannot be read.
    void set(std::optional<gfx::Point> p, std::shared_ptr<const gfx::CursorImage> c) {
        std::lock_guard<std::mutex> g(m);
        pointer = p;
        cursor = std::move(c);
    }
    int readCount() {
        std::lock_guard<std::mutex> g(m);
        return reads;
    }

    std::mutex m;
    // The tests write this directly, without the lock, so it has to be set before the recorder
    // starts to read it.
    Layout layout;
    std::optional<gfx::Point> pointer;
    std::shared_ptr<const gfx::CursorImage> cursor;
    int reads = 0;
};

// A folder of its own for each test. The tests declare it before the recorder: locals are
// destroyed in reverse order, so the recorder goes first and the folder after it.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps test processes that run side by side apart, and the test name keeps
        // the tests of one process apart. The name can be had only while a test runs, so no
        // TempDir may be made outside one.
        path = fs::temp_directory_path() /
               ("pelorin-cursor-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same id and name would bring old files into the
        // test.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ignored;  // a recorder still ending may add a file meanwhile
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Stops the recorder and waits (pumping the main loop) for the completion; returns the sidecar.
CursorRecording stopAndRead(CursorRecorder& rec, const std::string& path) {
    std::atomic<bool> done{false};
    // A plain bool is enough: it is written before done is set and read after done was seen true,
    // so the atomic orders the two.
    bool onMain = false;
    rec.stop(path, [&] {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        done = true;
    });
    test::waitComes([&] { return done.load(); }, "the stop's completion");
    EXPECT_TRUE(onMain) << "completion not on the main queue";
    auto r = CursorSidecar::read(path);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().description);
    // A sidecar that cannot be read has already failed the test above; the empty recording lets
    // the caller go on to its own checks without touching a missing value.
    return r.ok() ? r.value() : CursorRecording{};
}

// Lets the sampler take at least `n` more readings.
void waitSamples(FakeSource& src, int n) {
    // Counting starts here, so after a set() the readings waited for see the new values. The count
    // goes up while the position is being read, before its frame can be stored, so the last
    // reading may still be in work on return; callers therefore ask for a few more than they need.
    int start = src.readCount();
    ASSERT_TRUE(test::pumpUntil([&] { return src.readCount() >= start + n; }, 5000));
}

// The id 42 is the one the tests pass to start(). The frame is in root pixels: 2000 x 1000 at
// scale 2 is a display of 1000 x 500 points.
CursorSource::Layout singleDisplay(gfx::Rect frame = {0, 0, 1920, 1080}, double scale = 1) {
    CursorSource::Layout l;
    l.displays.push_back(gfx::DisplayInfo{42, "main", frame, true, scale, {42}});
    l.space = gfx::coordinateSpaceFor(l.displays);
    l.space.scale = scale;
    return l;
}

}  // namespace

// The scale is held between 0.1 and 8. Zero and negative values go to the lower bound, so a raster
// size is not multiplied by nothing or by a negative number.
TEST(CursorRecorderRules, RasterScaleIsClamped) {
    EXPECT_DOUBLE_EQ(CursorRecorder::clampRasterScale(0), 0.1);
    EXPECT_DOUBLE_EQ(CursorRecorder::clampRasterScale(-3), 0.1);
    EXPECT_DOUBLE_EQ(CursorRecorder::clampRasterScale(12), 8);
    EXPECT_DOUBLE_EQ(CursorRecorder::clampRasterScale(2), 2);
}

TEST(CursorRecorderRules, DisplayLocalCropBecomesGlobalOnASecondaryDisplay) {
    // Primary at root (1000, 200) with scale 2; secondary at root (0, 0).
    CursorSource::Layout l;
    l.displays.push_back(gfx::DisplayInfo{7, "B", {0, 0, 1000, 800}, false, 2, {}});
    l.displays.push_back(gfx::DisplayInfo{9, "A", {1000, 200, 2000, 1200}, true, 2, {9}});
    l.space = gfx::CoordinateSpace{{1000, 200, 2000, 1200}, 2};
    using RS = CursorRecorder::RectSpace;
    // Tells whether the display asked for was in the layout, since the rectangle alone does not
    // show that the main display stood in.
    bool found = false;
    // Global points count from the primary's corner. The secondary starts at ((0 - 1000) / 2, (0 -
    // 200) / 2) = (-500, -100), and adding the local (10, 20) gives (-490, -80). The size is in
    // points already and stays.
    EXPECT_EQ(CursorRecorder::resolveCaptureRect(7, gfx::Rect{10, 20, 100, 50}, RS::displayLocal, l, &found),
              (gfx::Rect{-490, -80, 100, 50}));
    EXPECT_TRUE(found);
    // The primary's corner is the global origin, so local and global are the same there.
    EXPECT_EQ(CursorRecorder::resolveCaptureRect(9, gfx::Rect{10, 20, 100, 50}, RS::displayLocal, l),
              (gfx::Rect{10, 20, 100, 50}));
    // A global rectangle is used as given; none is the display's full frame in points.
    EXPECT_EQ(CursorRecorder::resolveCaptureRect(7, gfx::Rect{1, 2, 3, 4}, RS::global, l), (gfx::Rect{1, 2, 3, 4}));
    // The frame's 1000 x 800 pixels are halved to 500 x 400 points, at the corner worked out
    // above.
    EXPECT_EQ(CursorRecorder::resolveCaptureRect(7, std::nullopt, RS::global, l), (gfx::Rect{-500, -100, 500, 400}));
    // A display that vanished: the main display stands in.
    EXPECT_EQ(CursorRecorder::resolveCaptureRect(123, std::nullopt, RS::global, l, &found), (gfx::Rect{0, 0, 1000, 600}));
    EXPECT_FALSE(found);
    // With no display at all there is nothing to stand in, and the result is an empty rectangle.
    EXPECT_EQ(CursorRecorder::resolveCaptureRect(123, std::nullopt, RS::global, CursorSource::Layout{}),
              (gfx::Rect{0, 0, 0, 0}));
}

TEST(CursorRecorderRules, TimeZeroRule) {
    // The x value serves as a name for the sample, so the checks below can tell which samples were
    // kept.
    auto f = [](double x) { return CursorFrame{0, x, 0, -1}; };
    std::vector<std::pair<int64_t, CursorFrame>> stamped = {
        {1'000'000'000, f(1)}, {1'016'000'000, f(2)}, {1'033'000'000, f(3)}, {1'050'000'000, f(4)}};
    // Zero before every sample (sampling began late): plain differences, and the first
    // position stands for time 0 as well.
    auto a = CursorRecorder::applyTimeZero(stamped, 900'000'000);
    // Four samples and the extra frame at time 0.
    ASSERT_EQ(a.size(), 5u);
    EXPECT_DOUBLE_EQ(a[0].t, 0);
    EXPECT_DOUBLE_EQ(a[0].x, 1);
    // The first real sample: 1.000 s - 0.900 s = 0.1 s. The last is 1.050 s - 0.900 s = 0.15 s.
    EXPECT_NEAR(a[1].t, 0.1, 1e-9);
    EXPECT_NEAR(a[4].t, 0.15, 1e-9);
    // Zero exactly at the first sample: no extra frame.
    auto z = CursorRecorder::applyTimeZero(stamped, 1'000'000'000);
    ASSERT_EQ(z.size(), 4u);
    EXPECT_DOUBLE_EQ(z[0].t, 0);
    // Zero between samples: earlier ones dropped except the latest, kept at t = 0.
    auto b = CursorRecorder::applyTimeZero(stamped, 1'020'000'000);
    // The samples at 1.000 s and 1.016 s lie before 1.020 s. The first is dropped, the second is
    // moved to 0, and the two later ones keep their distance: 1.033 s - 1.020 s = 0.013 s.
    ASSERT_EQ(b.size(), 3u);
    EXPECT_DOUBLE_EQ(b[0].x, 2);
    EXPECT_DOUBLE_EQ(b[0].t, 0);
    EXPECT_NEAR(b[1].t, 0.013, 1e-9);
    // Zero after all samples: only the last one, at t = 0.
    auto c = CursorRecorder::applyTimeZero(stamped, 2'000'000'000);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_DOUBLE_EQ(c[0].x, 4);
    // Without samples there is no position to put at time 0, so no frame is made up.
    EXPECT_TRUE(CursorRecorder::applyTimeZero({}, 5).empty());
}

TEST(CursorRecorderRules, RasterizeScalesAndStaysPremultiplied) {
    // Alpha 0x80 with red 0x40, green 0x20 and blue 0x10. No colour is above the alpha, as
    // premultiplied pixels need.
    auto img = solidCursor(2, 2, 0, 0, 0x80402010u, 1);
    // At the same size the pixels must come through unchanged, in RGBA order.
    auto same = CursorRecorder::rasterize(img, 2, 2);
    EXPECT_EQ(same, img.rgbaPremultiplied());
    auto up = CursorRecorder::rasterize(img, 4, 4);
    ASSERT_EQ(up.size(), 64u);
    // Steps by whole pixels of four bytes. The source has one colour, so blending neighbours may
    // not change it, not even at the edges. Multiplying by the alpha a second time would bring red
    // down to about 0x20.
    for (size_t i = 0; i < up.size(); i += 4) {
        EXPECT_EQ(up[i + 0], 0x40);
        EXPECT_EQ(up[i + 3], 0x80);
    }
    auto down = CursorRecorder::rasterize(img, 1, 1);
    EXPECT_EQ(down, (std::vector<uint8_t>{0x40, 0x20, 0x10, 0x80}));
}

TEST(CursorRecorderRules, SpriteKeyDependsOnPixelsAndHotSpot) {
    std::vector<uint8_t> a(16, 1), b(16, 2);
    // The fraction of the hot spot does not count, and it is cut rather than rounded: 3.7 gives
    // the same key as 3, where rounding would make it 4.
    EXPECT_EQ(CursorRecorder::spriteKey(2, 2, 3, 5, a), CursorRecorder::spriteKey(2, 2, 3.7, 5.2, a));
    EXPECT_NE(CursorRecorder::spriteKey(2, 2, 3, 5, a), CursorRecorder::spriteKey(2, 2, 3, 5, b));
    // A plain xor of the hot spot collides for (3, 5) and (5, 3); the key must not.
    EXPECT_NE(CursorRecorder::spriteKey(2, 2, 3, 5, a), CursorRecorder::spriteKey(2, 2, 5, 3, a));
}

TEST(CursorRecorderFake, LogsStartSamplesAndStop) {
    TempDir dir;
    test::LogCapture logs;
    auto src = std::make_shared<FakeSource>();
    src->layout = singleDisplay();
    auto img = std::make_shared<const gfx::CursorImage>(solidCursor(8, 8, 1, 1, 0xFFFFFFFFu, 1));
    // Same size and hot spot as the first, so it becomes a second sprite by its pixels alone.
    auto other = std::make_shared<const gfx::CursorImage>(solidCursor(8, 8, 1, 1, 0xFF000000u, 2));
    src->set(gfx::Point{10, 10}, img);
    auto rec = CursorRecorder::create(src);
    rec->start(42, std::nullopt, 1);
    // More than 60 readings, so that the statistics are written a second time after the line of
    // the first tick.
    waitSamples(*src, 65);
    src->set(gfx::Point{20, 10}, other);
    waitSamples(*src, 5);
    auto r = stopAndRead(*rec, dir.file("log.cursor.json"));
    // Waits for this line by itself, as the stop's completion does not promise that it has been
    // logged.
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("CursorRecorder", "Saved cursor recording").empty(); }, 3000));
    ASSERT_EQ(logs.find("CursorRecorder", "Started").size(), 1u);
    EXPECT_EQ(logs.find("CursorRecorder", "AXIsProcessTrusted check").size(), 1u);
    EXPECT_EQ(logs.find("CursorRecorder", "Cursor rasterized").size(), 1u);  // once, though two sprites
    EXPECT_EQ(logs.find("CursorRecorder", "Stopping").size(), 1u);
    // At the first tick and at every 60th frame (a tick that is still running at stop may be
    // missing from the file, hence the slack of one).
    EXPECT_NEAR(double(logs.find("CursorRecorder", "Frame Stats").size()), double((r.frames.size() + 59) / 60), 1.0);
    ASSERT_GE(logs.find("CursorRecorder", "Frame Stats").size(), 2u);
    auto started = logs.find("CursorRecorder", "Started").front();
    // No rectangle was given, so the base is the whole display.
    EXPECT_EQ(test::LogCapture::contextField(started, "baseRect"), "(0.0, 0.0, 1920.0, 1080.0)");
    auto stats = logs.find("CursorRecorder", "Frame Stats").front();
    // The normalised position: 10 / 1920 = 0.0052 and 10 / 1080 = 0.0093, cut to three digits in
    // the log. The loc field beside it holds the point before the division.
    EXPECT_EQ(test::LogCapture::contextField(stats, "n"), "0.005, 0.009");
    EXPECT_EQ(test::LogCapture::contextField(stats, "loc"), "10.0, 10.0");
    EXPECT_EQ(r.sprites.size(), 2u);
}

TEST(CursorRecorderFake, StopWithoutStartWritesAnEmptySidecar) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    auto rec = CursorRecorder::create(src);
    auto r = stopAndRead(*rec, dir.file("a.cursor.json"));
    EXPECT_TRUE(r.sprites.empty());
    EXPECT_TRUE(r.frames.empty());
    // Reads the raw text, since the parsed recording would not show whether both empty arrays were
    // written.
    std::ifstream in(dir.file("a.cursor.json"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, R"({"sprites":[],"frames":[]})");
}

TEST(CursorRecorderFake, UnreadableCursorImageStillRecordsEveryPositionWithTheLastSprite) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    src->layout = singleDisplay({0, 0, 100, 100});
    auto img = std::make_shared<const gfx::CursorImage>(solidCursor(4, 4, 0, 0, 0xFFFFFFFFu, 7));
    src->set(gfx::Point{50, 50}, nullptr);  // no image read yet
    auto rec = CursorRecorder::create(src);
    rec->start(42, gfx::Rect{0, 0, 100, 100}, 1);
    waitSamples(*src, 3);
    src->set(gfx::Point{20, 50}, img);
    waitSamples(*src, 3);
    src->set(gfx::Point{80, 50}, nullptr);  // the image read fails again after a shape change
    waitSamples(*src, 3);
    src->set(gfx::Point{-25, 50}, nullptr);
    waitSamples(*src, 3);
    auto r = stopAndRead(*rec, dir.file("b.cursor.json"));
    // Failed reads add no sprite, neither before the first image nor after it.
    ASSERT_EQ(r.sprites.size(), 1u);
    struct Case {
        const char* why;
        double x;
        int64_t sprite;
    };
    // The expected x is the pointer's position over the rectangle's width of 100: 50, 20, 80 and
    // -25 give 0.5, 0.2, 0.8 and -0.25. The last row shows that a remembered sprite is not used
    // outside the rectangle.
    for (const Case& c : {Case{"inside before any image: position without sprite", 0.5, -1},
                          Case{"image read", 0.2, 0},
                          Case{"image unreadable: the last sprite is kept", 0.8, 0},
                          Case{"outside: no sprite", -0.25, -1}}) {
        SCOPED_TRACE(c.why);
        // The exact comparison holds because dividing these whole numbers by 100 gives the same
        // double as the literal.
        auto it = std::find_if(r.frames.begin(), r.frames.end(), [&](const CursorFrame& f) { return f.x == c.x; });
        ASSERT_NE(it, r.frames.end());
        EXPECT_EQ(it->spriteID, c.sprite);
        EXPECT_DOUBLE_EQ(it->y, 0.5);
    }
}

TEST(CursorRecorderFake, SpritesAreDeduplicatedByTheirPixels) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    src->layout = singleDisplay();
    auto arrowWhite = std::make_shared<const gfx::CursorImage>(solidCursor(16, 16, 3, 5, 0xFFFFFFFFu, 1));
    auto arrowBlack = std::make_shared<const gfx::CursorImage>(solidCursor(16, 16, 3, 5, 0xFF000000u, 2));
    // The same picture under a new serial, as when the same cursor shape is made again.
    auto whiteAgain = std::make_shared<const gfx::CursorImage>(solidCursor(16, 16, 3, 5, 0xFFFFFFFFu, 3));
    auto swappedHot = std::make_shared<const gfx::CursorImage>(solidCursor(16, 16, 5, 3, 0xFFFFFFFFu, 4));
    auto rec = CursorRecorder::create(src);
    rec->start(42, std::nullopt, 1);
    src->set(gfx::Point{10, 10}, arrowWhite);
    waitSamples(*src, 3);
    src->set(gfx::Point{20, 10}, arrowBlack);   // same size and hot spot, other pixels: new sprite
    waitSamples(*src, 3);
    src->set(gfx::Point{30, 10}, whiteAgain);   // same pixels, other cursor serial: same sprite
    waitSamples(*src, 3);
    src->set(gfx::Point{40, 10}, swappedHot);   // hot spot (5, 3): a plain xor would collide
    waitSamples(*src, 3);
    auto r = stopAndRead(*rec, dir.file("c.cursor.json"));
    ASSERT_EQ(r.sprites.size(), 3u);
    for (size_t i = 0; i < r.sprites.size(); ++i) {
        // Ids count up from 0 in the order the sprites were first seen, so an id is also the index
        // into the list.
        EXPECT_EQ(r.sprites[i].id, int64_t(i));
        EXPECT_TRUE(r.sprites[i].pixelsMatchSize());
        EXPECT_EQ(r.sprites[i].width, 16);
    }
    EXPECT_EQ(r.sprites[0].pixels[0], 0xFF);
    EXPECT_EQ(r.sprites[1].pixels[0], 0x00);
    EXPECT_DOUBLE_EQ(r.sprites[2].hotspotX, 5);
    // Gives the sprite of the first frame at this x. A result of -2 means that no frame was found,
    // apart from -1, which is a frame without a sprite.
    auto spriteAt = [&](double px) {
        for (const auto& f : r.frames)
            if (std::abs(f.x - px / 1920.0) < 1e-12) return f.spriteID;
        return int64_t(-2);
    };
    EXPECT_EQ(spriteAt(10), 0);
    EXPECT_EQ(spriteAt(20), 1);
    EXPECT_EQ(spriteAt(30), 0);
    EXPECT_EQ(spriteAt(40), 2);
}

TEST(CursorRecorderFake, EdgesZeroWidthRectAndRasterScale) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    // Points are 2 pixels: a 32-pixel cursor is 16 points, rasterised at 3 pixels per point.
    src->layout = singleDisplay({0, 0, 2000, 1000}, 2);
    auto big = std::make_shared<const gfx::CursorImage>(solidCursor(32, 32, 4, 6, 0xFFFFFFFFu, 9));
    auto rec = CursorRecorder::create(src);
    rec->start(42, gfx::Rect{100, 100, 200, 100}, 3);
    src->set(gfx::Point{600, 400}, big);  // root (600, 400) = global (300, 200): right/bottom edge, inside
    waitSamples(*src, 3);
    auto r = stopAndRead(*rec, dir.file("d.cursor.json"));
    // The tests below look at the last frame, since earlier ones may hold the position from before
    // set().
    ASSERT_FALSE(r.frames.empty());
    // (300 - 100) / 200 = 1 and (200 - 100) / 100 = 1. The right and bottom edges still count as
    // inside, so the frame has a sprite.
    EXPECT_DOUBLE_EQ(r.frames.back().x, 1.0);
    EXPECT_DOUBLE_EQ(r.frames.back().y, 1.0);
    EXPECT_EQ(r.frames.back().spriteID, 0);
    ASSERT_EQ(r.sprites.size(), 1u);
    // 32 pixels / 2 = 16 points, times 3 = 48. The hot spot goes the same way: 4 / 2 * 3 = 6 and 6
    // / 2 * 3 = 9.
    EXPECT_EQ(r.sprites[0].width, 48);
    EXPECT_DOUBLE_EQ(r.sprites[0].hotspotX, 6);
    EXPECT_DOUBLE_EQ(r.sprites[0].hotspotY, 9);

    // A rectangle 0 points wide divides by 1.
    rec->start(42, gfx::Rect{100, 100, 0, 0}, 1);
    // The same recorder is started again after its stop, and its second sidecar must hold the new
    // run. Root (210, 206) is global (105, 103), so the distances from the corner are 5 and 3,
    // divided by 1.
    src->set(gfx::Point{210, 206}, big);
    waitSamples(*src, 3);
    r = stopAndRead(*rec, dir.file("e.cursor.json"));
    ASSERT_FALSE(r.frames.empty());
    EXPECT_DOUBLE_EQ(r.frames.back().x, 5);
    EXPECT_DOUBLE_EQ(r.frames.back().y, 3);
    EXPECT_EQ(r.frames.back().spriteID, -1);
}

TEST(CursorRecorderFake, TimesAreFromTheMonotonicClockRelativeToTimeZero) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    src->layout = singleDisplay();
    auto img = std::make_shared<const gfx::CursorImage>(solidCursor(8, 8, 0, 0, 0xFFFFFFFFu, 1));
    src->set(gfx::Point{10, 10}, img);
    auto rec = CursorRecorder::create(src);
    // Taken before the start, on the clock the samples are stamped with.
    int64_t before = Clock::monotonicNanos();
    rec->start(42, std::nullopt, 1);
    waitSamples(*src, 6);
    // The first video frame comes a little later.
    int64_t zero = Clock::monotonicNanos();
    // Comes after some samples are in, so there are earlier ones to drop and a latest one to keep
    // at 0.
    rec->setTimeZero(zero);
    rec->setTimeZero(zero + 1'000'000'000);  // later calls are ignored
    waitSamples(*src, 6);
    int64_t end = Clock::monotonicNanos();
    auto r = stopAndRead(*rec, dir.file("f.cursor.json"));
    // Had the second setTimeZero won, zero would lie a second later. With samples that end before
    // that, one frame would be left and this check would fail.
    ASSERT_GE(r.frames.size(), 3u);
    EXPECT_DOUBLE_EQ(r.frames.front().t, 0);  // the latest sample before time zero, kept at 0
    for (size_t i = 1; i < r.frames.size(); ++i) {
        // Equal times are allowed, going back is not.
        EXPECT_GE(r.frames[i].t, r.frames[i - 1].t);
        EXPECT_LE(r.frames[i].t, double(end - zero) / 1e9 + 0.001);
    }
    EXPECT_GE(zero, before);
}

// ---------------------------------------------------------------------------------------------
// Real X

class CursorRecorderX : public pelorin::test::XSessionTest {
protected:
    // Takes root pixels. A failed ASSERT leaves this helper only; the test is marked as failed and
    // runs on.
    void move(double x, double y) { ASSERT_TRUE(gfx::movePointer(*conn, gfx::Point{x, y}).ok()); }

    // A window of 100 x 100 pixels that shows the given cursor while the pointer is over it.
    Window windowWithCursor(int x, int y, Cursor cursor) {
        Display* dpy = conn->raw();
        XSetWindowAttributes a{};
        a.cursor = cursor;
        Window w = XCreateWindow(dpy, conn->rootWindow(), x, y, 100, 100, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWCursor, &a);
        XMapRaised(dpy, w);
        // Waits until the server has handled the requests, so a pointer move right after this
        // finds the window in place.
        XSync(dpy, False);
        windows.push_back(w);
        return w;
    }

    // A 16 x 16 cursor with its hot spot at (2, 2). One bit per pixel makes 32 bytes, and each
    // byte is the pattern: 0xFF gives a white square, 0x0F white and black stripes four pixels
    // wide. The caller frees the cursor.
    Cursor bitmapCursor(unsigned char pattern) {
        Display* dpy = conn->raw();
        unsigned char src[32], mask[32];
        for (int i = 0; i < 32; ++i) {
            src[i] = pattern;
            // With each mask bit set the whole square is opaque, so the patterns differ in colour
            // and not in outline.
            mask[i] = 0xFF;
        }
        Pixmap s = XCreateBitmapFromData(dpy, conn->rootWindow(), reinterpret_cast<char*>(src), 16, 16);
        Pixmap m = XCreateBitmapFromData(dpy, conn->rootWindow(), reinterpret_cast<char*>(mask), 16, 16);
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        Cursor c = XCreatePixmapCursor(dpy, s, m, &white, &black, 2, 2);
        // The server keeps what the cursor needs, so the bitmaps can go at once.
        XFreePixmap(dpy, s);
        XFreePixmap(dpy, m);
        return c;
    }
};

TEST_F(CursorRecorderX, PointerMovesAppearAtTheirPositionsAndTimes) {
    TempDir dir;
    auto displays = gfx::queryDisplays(*conn);
    ASSERT_TRUE(displays.ok());
    auto main = gfx::mainDisplay(displays.value());
    ASSERT_TRUE(main);
    const gfx::Rect frame = main->frame;  // the test Xvfb: 1920 x 1080 at (0, 0), scale 1

    // Puts the pointer at a known place before sampling starts, so the first frames do not depend
    // on an earlier test.
    move(100, 100);
    auto rec = CursorRecorder::create();
    int64_t zero = Clock::monotonicNanos();
    // Time zero is handed to start() here, so no later setTimeZero is needed.
    rec->start(main->id, std::nullopt, 1.0, CursorRecorder::RectSpace::global, zero);
    // A position with the clock readings from just before the move to the end of the hold.
    struct Step { gfx::Point p; int64_t at = 0; int64_t until = 0; };
    // The last step is the left column and the bottom row: 1079 is the last of 1080 rows and must
    // still get a sprite.
    std::vector<Step> steps = {{{100, 100}}, {{500, 300}}, {{1500, 900}}, {{-0.0 + 0, 1079}}};
    for (auto& s : steps) {
        s.at = Clock::monotonicNanos();
        move(s.p.x, s.p.y);
        // Holds the pointer for 250 ms, long enough for a number of samples, while the event loop
        // runs on.
        test::pumpFor(250);
        s.until = Clock::monotonicNanos();
    }
    auto r = stopAndRead(*rec, dir.file("x.cursor.json"));
    ASSERT_FALSE(r.frames.empty());
    ASSERT_FALSE(r.sprites.empty());  // the root window's cursor
    for (const auto& s : steps) {
        // The position a frame should hold: root (500, 300) on the 1920 x 1080 display is about
        // (0.260, 0.278).
        double ex = (s.p.x - frame.x) / frame.width, ey = (s.p.y - frame.y) / frame.height;
        std::vector<double> times;
        for (const auto& f : r.frames)
            if (std::abs(f.x - ex) < 1e-9 && std::abs(f.y - ey) < 1e-9) {
                times.push_back(f.t);
                EXPECT_GE(f.spriteID, 0);
            }
        ASSERT_FALSE(times.empty()) << "no frame at " << s.p.x << "," << s.p.y;
        // Generous: the position shows up while it was held (give or take scheduling).
        double from = double(s.at - zero) / 1e9 - 0.1, to = double(s.until - zero) / 1e9 + 0.1;
        // At least half of the frames at this position must fall within its window, so a few late
        // samples do not fail the test but a wrong time base does.
        size_t inWindow = 0;
        for (double t : times)
            if (t >= from && t <= to) ++inWindow;
        EXPECT_GE(inWindow, times.size() / 2) << "times of " << s.p.x << "," << s.p.y << " are off";
    }
    for (size_t i = 1; i < r.frames.size(); ++i) EXPECT_GE(r.frames[i].t, r.frames[i - 1].t);
    for (const auto& s : r.sprites) EXPECT_TRUE(s.pixelsMatchSize());
}

TEST_F(CursorRecorderX, DifferentCursorsOfOneSizeAndHotSpotGetTheirOwnSprites) {
    TempDir dir;
    // c3 is a cursor of its own on the server with the bits of c1, so a key taken from the
    // cursor's identity would give it a third sprite.
    Cursor c1 = bitmapCursor(0xFF), c2 = bitmapCursor(0x0F), c3 = bitmapCursor(0xFF);  // c3 looks like c1
    windowWithCursor(100, 100, c1);
    windowWithCursor(300, 100, c2);
    windowWithCursor(500, 100, c3);
    move(10, 10);
    auto rec = CursorRecorder::create();
    rec->start(gfx::mainDisplayID(), std::nullopt, 1.0);
    const double xs[] = {150, 350, 550};
    // x 150, 350 and 550 at y 150 are the centres of the three windows.
    for (double x : xs) {
        move(x, 150);
        test::pumpFor(200);
    }
    auto r = stopAndRead(*rec, dir.file("y.cursor.json"));
    auto spriteAt = [&](double px) {
        for (const auto& f : r.frames)
            if (std::abs(f.x - px / 1920.0) < 1e-9) return f.spriteID;
        return int64_t(-2);
    };
    int64_t s1 = spriteAt(150), s2 = spriteAt(350), s3 = spriteAt(550);
    // Checked first, because two missing frames would both give -2 and look like one shared
    // sprite, and because the values are used as indexes below.
    ASSERT_GE(s1, 0);
    ASSERT_GE(s2, 0);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(s1, s3);
    ASSERT_LT(size_t(std::max(s1, s2)), r.sprites.size());
    EXPECT_EQ(r.sprites[size_t(s1)].width, 16);
    EXPECT_EQ(r.sprites[size_t(s2)].width, 16);
    EXPECT_DOUBLE_EQ(r.sprites[size_t(s1)].hotspotX, 2);
    XFreeCursor(conn->raw(), c1);
    XFreeCursor(conn->raw(), c2);
    XFreeCursor(conn->raw(), c3);
}

TEST_F(CursorRecorderX, AreaCropOnASecondMonitorGivesLocalCoordinates) {
    TempDir dir;
    monitors.push_back("PELORIN_CUR_B");
    // Makes a monitor of 640 x 480 pixels at root (1280, 100) that is tied to no output; 169 and
    // 127 are its size in millimetres. It ends at x = 1920, still within the test screen.
    ASSERT_EQ(std::system("xrandr --setmonitor PELORIN_CUR_B 640/169x480/127+1280+100 none"), 0);
    // True asks for an atom that exists already, so a monitor that was not made gives None here,
    // not a fresh atom.
    Atom atom = XInternAtom(conn->raw(), "PELORIN_CUR_B", True);
    ASSERT_NE(atom, Atom(None));
    CaptureTarget target;
    target.mode = DisplayTargetMode::areaRecording;
    // A monitor's display id is the atom of its name.
    target.displayID = uint32_t(atom);
    target.cropRect = gfx::Rect{40, 30, 200, 100};  // display-local: root (1320, 130) .. (1520, 230)
    // The centre of the crop: (1420 - 1320) / 200 = 0.5 and (180 - 130) / 100 = 0.5. Without the
    // monitor's offset the result would be far from it.
    move(1420, 180);
    auto rec = CursorRecorder::create();
    rec->start(target, 1.0);
    test::pumpFor(200);
    // (1300 - 1320) / 200 = -0.1. The point is still on the second monitor, so it is the crop and
    // not the display that makes it outside.
    move(1300, 180);  // left of the crop: outside
    test::pumpFor(200);
    auto r = stopAndRead(*rec, dir.file("z.cursor.json"));
    bool sawCentre = false, sawOutside = false;
    // Both positions must turn up, and each frame at one of them must have the right sprite;
    // frames elsewhere are passed over.
    for (const auto& f : r.frames) {
        if (std::abs(f.x - 0.5) < 1e-9 && std::abs(f.y - 0.5) < 1e-9) {
            sawCentre = true;
            EXPECT_GE(f.spriteID, 0);
        }
        if (std::abs(f.x - (-0.1)) < 1e-9 && std::abs(f.y - 0.5) < 1e-9) {
            sawOutside = true;
            EXPECT_EQ(f.spriteID, -1);
        }
    }
    EXPECT_TRUE(sawCentre);
    EXPECT_TRUE(sawOutside);
}

// The sidecar cannot be written (a full disk): the journal stays with the samples, closed and
// no longer marked in use, so a later start (of this process or another) makes it the sidecar.
TEST(CursorRecorderFake, AJournalWhoseSidecarFailedIsKeptAndLetGo) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    src->layout = singleDisplay();
    auto rec = CursorRecorder::create(src);
    const std::string journal = CursorJournal::journalPath(dir.file("full.inprogress.mov"));
    // The journal's path is given before start(), so the samples go to it from the beginning.
    rec->journalTo(journal);
    rec->start(42, std::nullopt, 1);
    src->set(gfx::Point{100, 100}, std::make_shared<const gfx::CursorImage>(solidCursor(8, 8, 1, 1, 0xFFFFFFFFu, 1)));
    waitSamples(*src, 4);
    // Checked while the recorder runs: without a mark here, the check for free at the end would
    // prove nothing.
    ASSERT_EQ(foundation::FileInUse::use(journal), foundation::FileUse::inUse);
    std::atomic<bool> done{false};
    // The folder is not created, so the sidecar cannot be written. The completion must come all
    // the same, or a caller would wait without end.
    rec->stop(dir.file("missing-folder/full.inprogress.cursor.json"), [&] { done = true; });
    ASSERT_TRUE(test::waitComes([&] { return done.load(); }, "the stop's completion"));
    // The journal can be read even though no time zero was set in this run.
    auto kept = CursorJournal::read(journal);
    ASSERT_TRUE(kept.ok()) << kept.error().description;
    EXPECT_GE(kept->frames.size(), 1u);
    EXPECT_EQ(foundation::FileInUse::use(journal), foundation::FileUse::free) << "no longer held by this recorder";
}

TEST(CursorRecorderFake, TheJournalHoldsTheSamplesAsTheyAreTakenAndGoesWithTheStop) {
    TempDir dir;
    auto src = std::make_shared<FakeSource>();
    src->layout = singleDisplay();
    auto white = std::make_shared<const gfx::CursorImage>(solidCursor(16, 16, 3, 5, 0xFFFFFFFFu, 1));
    auto black = std::make_shared<const gfx::CursorImage>(solidCursor(8, 8, 1, 1, 0xFF000000u, 2));
    auto rec = CursorRecorder::create(src);
    const std::string journal = CursorJournal::journalPath(dir.file("clip.inprogress.mov"));
    // The journal's name takes the place of .mov and keeps .inprogress, so journal and movie stay
    // recognisable as a pair.
    EXPECT_EQ(fs::path(journal).filename(), "clip.inprogress.cursor.journal");
    rec->journalTo(journal);
    rec->start(42, std::nullopt, 1);
    src->set(gfx::Point{100, 100}, white);
    waitSamples(*src, 4);
    // Set after the first samples, so the journal has to carry time zero too: the reader applies
    // it, keeps the latest earlier position at 0 and drops the ones before.
    rec->setTimeZero(Clock::monotonicNanos());
    src->set(gfx::Point{3000, 100}, white);  // outside
    waitSamples(*src, 3);
    src->set(gfx::Point{200, 50}, black);
    waitSamples(*src, 4);

    // What a kill would leave: the journal, read as the next start does (a cut-off line skipped).
    { std::ofstream(journal, std::ios::app) << "f 123 0.5"; }
    // Read while the recorder still runs and before any stop, so what is found was written as the
    // samples came.
    auto fromJournal = CursorJournal::read(journal);
    ASSERT_TRUE(fromJournal.ok()) << fromJournal.error().description;
    ASSERT_EQ(fromJournal->sprites.size(), 2u);
    EXPECT_TRUE(fromJournal->sprites[1].pixelsMatchSize());
    // The position from before time zero, moved to it.
    EXPECT_EQ(fromJournal->frames.front().t, 0.0);
    // Three and four readings follow time zero and one earlier position is kept, so six leaves
    // room for readings that had not reached the file.
    ASSERT_GE(fromJournal->frames.size(), 6u);
    EXPECT_NEAR(fromJournal->frames.back().x, 200.0 / 1920.0, 1e-12);
    // The black cursor was the second one seen, hence id 1.
    EXPECT_EQ(fromJournal->frames.back().spriteID, 1);

    auto saved = stopAndRead(*rec, dir.file("clip.inprogress.cursor.json"));
    EXPECT_EQ(saved.sprites, fromJournal->sprites);
    // Sampling went on between the reading of the journal and the stop, so the sidecar may hold
    // more frames. The ones they share must agree in order, sprite, position and time.
    ASSERT_GE(saved.frames.size(), fromJournal->frames.size());
    for (size_t i = 0; i < fromJournal->frames.size(); ++i) {
        EXPECT_EQ(saved.frames[i].spriteID, fromJournal->frames[i].spriteID) << i;
        EXPECT_DOUBLE_EQ(saved.frames[i].x, fromJournal->frames[i].x) << i;
        // The times get a tolerance because the two ways of reaching them may round differently.
        EXPECT_NEAR(saved.frames[i].t, fromJournal->frames[i].t, 1e-9) << i;
    }
    EXPECT_FALSE(fs::exists(journal)) << "the sidecar holds everything once written";
}
