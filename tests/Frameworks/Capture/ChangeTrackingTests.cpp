// Change tracking of the picture sources on the private Xvfb (root damage for the plain grab,
// per-window damage for the composed picture and the window alone): a still screen is reported
// unchanged, a drawing comes back as even patches holding its pixels, and a recording of a
// changing window region made from patches decodes (losslessly encoded) to exactly the picture
// of a whole grab. After a grab found nothing, the plain grab waits for the next change.
#include "Frameworks/Capture/BgrxToYuv420.h"
#include "Frameworks/Capture/CompositeFrameSource.h"
#include "Frameworks/Capture/ScreenGrabber.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Frameworks/Foundation/Clock.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "Frameworks/Capture/VideoTestSupport.h"

#include <functional>
#include <random>
#include <thread>

using namespace pelorin;
using namespace pelorin::capture;

namespace {

// A window of noise (so every chroma block differs from its neighbours) that scribbles more
// noise into small rectangles at odd places.
class ScribbleWindow {
public:
    ScribbleWindow(int x, int y, int w, int h) : w_(w), h_(h) {
        dpy_ = XOpenDisplay(nullptr);
        XSetWindowAttributes a{};
        a.override_redirect = 1;
        a.background_pixel = 0x304050;
        win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        gc_ = XCreateGC(dpy_, win_, 0, nullptr);
        XMapRaised(dpy_, win_);
        XSync(dpy_, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        draw(0, 0, w, h);
    }
    ~ScribbleWindow() {
        XFreeGC(dpy_, gc_);
        XDestroyWindow(dpy_, win_);
        XCloseDisplay(dpy_);
    }
    unsigned long id() const { return win_; }
    // Noise into (x, y, w, h) of the window; returns the pixels drawn (0xRRGGBB, row by row).
    std::vector<uint32_t> draw(int x, int y, int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (auto& p : px) p = rng_() & 0xffffff;
        XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), unsigned(DefaultDepth(dpy_, DefaultScreen(dpy_))),
                                   ZPixmap, 0, reinterpret_cast<char*>(px.data()), unsigned(w), unsigned(h), 32, w * 4);
        XPutImage(dpy_, win_, gc_, img, 0, 0, x, y, unsigned(w), unsigned(h));
        img->data = nullptr;
        XDestroyImage(img);
        XSync(dpy_, 0);
        return px;
    }
    // A small rectangle of noise at odd coordinates somewhere in the window.
    void scribble() {
        const int w = 1 + int(rng_() % 9), h = 1 + int(rng_() % 7);
        draw(1 + 2 * int(rng_() % unsigned((w_ - 12) / 2)), 1 + 2 * int(rng_() % unsigned((h_ - 10) / 2)), w, h);
    }

private:
    Display* dpy_ = nullptr;
    Window win_ = 0;
    GC gc_{};
    int w_, h_;
    std::mt19937 rng_{7};
};

// A small window of ours in a corner of the recorded area, left out so the picture is composed.
struct Excluded {
    ScribbleWindow window;
    Excluded(int x, int y) : window(x, y, 24, 24) {}
};

enum class Kind { plainGrab, plainGetImage, composed, windowAlone };
const char* nameOf(Kind k) {
    switch (k) {
        case Kind::plainGrab: return "plainGrab";
        case Kind::plainGetImage: return "plainGetImage";
        case Kind::composed: return "composed";
        case Kind::windowAlone: return "windowAlone";
    }
    return "";
}

constexpr ScreenRect kArea{101, 99, 321, 203};  // odd origin and size

std::unique_ptr<FrameSource> openSource(Kind kind, unsigned long window, unsigned long excluded) {
    switch (kind) {
        case Kind::plainGrab:
        case Kind::plainGetImage: {
            ScreenGrabber::Options o;
            o.allowSharedMemory = kind == Kind::plainGrab;
            auto g = ScreenGrabber::open(kArea, o);
            return g ? std::move(g).value() : nullptr;
        }
        case Kind::composed: {
            CompositeFilter f;
            f.excludedWindows = {uint32_t(excluded)};
            auto c = CompositeFrameSource::open(kArea, f);
            return c ? std::move(c).value() : nullptr;
        }
        case Kind::windowAlone: {
            CompositeFilter f;
            f.kind = CompositeFilter::Kind::windowAlone;
            f.windowID = uint32_t(window);
            auto c = CompositeFrameSource::open(kArea, f);
            return c ? std::move(c).value() : nullptr;
        }
    }
    return nullptr;
}

// Where the scribble window sits relative to the frame of each source.
int originX(Kind k) { return k == Kind::windowAlone ? 0 : 100 - kArea.x; }
int originY(Kind k) { return k == Kind::windowAlone ? 0 : 100 - kArea.y; }

// The first grab that finds nothing new: drawing done before it may still reach the source as
// late damage on a busy machine, so grabs repeat until the screen has settled or a minute passed.
Result<VideoFrame> grabWhenSettled(FrameSource& src) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(pelorin::test::waitCapMs(pelorin::test::kMinuteMs));
    for (;;) {
        auto frame = src.grab();
        if (!frame || frame.value().content == VideoFrame::Content::unchanged || std::chrono::steady_clock::now() >= giveUp)
            return frame;
        frame = Result<VideoFrame>(Error{"test", 0, "released"});  // the segment goes back
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class ChangeTracking : public ::testing::TestWithParam<Kind> {};

}  // namespace

TEST_P(ChangeTracking, StillScreenIsUnchangedAndADrawingComesBackAsEvenPatches) {
    REQUIRE_DISPLAY();
    const Kind kind = GetParam();
    ScribbleWindow window(100, 100, 300, 180);
    Excluded excluded(380, 260);
    auto src = openSource(kind, window.id(), excluded.window.id());
    ASSERT_TRUE(src);
    src->setChangeTracking(FrameSource::ChangeTracking::patches);
    auto first = src->grab();
    ASSERT_TRUE(first) << first.error().description;
    EXPECT_EQ(first.value().content, VideoFrame::Content::whole);
    first = Result<VideoFrame>(Error{"test", 0, "released"});  // the segment goes back

    auto still = grabWhenSettled(*src);
    ASSERT_TRUE(still);
    EXPECT_EQ(still.value().content, VideoFrame::Content::unchanged);
    EXPECT_TRUE(still.value().empty());

    const auto drawn = window.draw(37, 21, 5, 3);  // window pixels 37..41 x 21..23
    auto changed = src->grab();
    ASSERT_TRUE(changed) << changed.error().description;
    const VideoFrame f = changed.value();
    ASSERT_EQ(f.content, VideoFrame::Content::patches);
    ASSERT_FALSE(f.patches.empty());
    const int fx = originX(kind) + 37, fy = originY(kind) + 21;  // the drawing in frame pixels
    for (const auto& p : f.patches) {
        EXPECT_EQ(p.x % 2, 0);
        EXPECT_EQ(p.y % 2, 0);
        EXPECT_EQ(p.width % 2, 0);
        EXPECT_EQ(p.height % 2, 0);
    }
    // Every drawn pixel is in a patch, with its colour.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int px = fx + x, py = fy + y;
            bool found = false;
            for (const auto& p : f.patches) {
                if (px < p.x || py < p.y || px >= p.x + p.width || py >= p.y + p.height) continue;
                const uint8_t* q = p.data + (py - p.y) * p.stride + (px - p.x) * 4;
                EXPECT_EQ((uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0], drawn[size_t(y) * 5 + x]) << x << "," << y;
                found = true;
                break;
            }
            EXPECT_TRUE(found) << "pixel " << px << "," << py << " in no patch";
        }

    // A lost patched frame: its changes come again with the next grab, though nothing new was drawn.
    VideoFrame lost;
    lost.content = f.content;
    lost.patches = f.patches;
    changed = Result<VideoFrame>(Error{"test", 0, "released"});
    src->carryOver(lost);
    auto carried = src->grab();
    ASSERT_TRUE(carried);
    ASSERT_EQ(carried.value().content, VideoFrame::Content::patches);
    bool covered = false;
    for (const auto& p : carried.value().patches) covered |= p.x <= fx && p.y <= fy && p.x + p.width >= fx + 5 && p.y + p.height >= fy + 3;
    EXPECT_TRUE(covered);
    carried = Result<VideoFrame>(Error{"test", 0, "released"});

    // With no picture to patch the next grab is whole again.
    src->invalidate();
    auto again = src->grab();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().content, VideoFrame::Content::whole);
}

TEST(ChangeTracking, AMovedWindowOrANewWallpaperMakesTheComposedPictureWhole) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        std::function<void(Display*, Window moving)> change;
    };
    const Case cases[] = {
        {"a window moves", [](Display* dpy, Window w) { XMoveWindow(dpy, w, 150, 140); }},
        {"a new wallpaper",
         [](Display* dpy, Window) {
             Window root = DefaultRootWindow(dpy);
             Pixmap pm = XCreatePixmap(dpy, root, 64, 64, unsigned(DefaultDepth(dpy, DefaultScreen(dpy))));
             XChangeProperty(dpy, root, XInternAtom(dpy, "_XROOTPMAP_ID", 0), XA_PIXMAP, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*>(&pm), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScribbleWindow window(100, 100, 300, 180);
        Excluded excluded(380, 260);
        ScribbleWindow moving(120, 120, 40, 40);
        auto src = openSource(Kind::composed, window.id(), excluded.window.id());
        ASSERT_TRUE(src);
        src->setChangeTracking(FrameSource::ChangeTracking::patches);
        ASSERT_TRUE(src->grab());
        auto still = grabWhenSettled(*src);
        ASSERT_TRUE(still);
        EXPECT_EQ(still.value().content, VideoFrame::Content::unchanged);
        Display* dpy = XOpenDisplay(nullptr);
        c.change(dpy, moving.id());
        XSync(dpy, 0);
        auto after = src->grab();
        ASSERT_TRUE(after);
        EXPECT_EQ(after.value().content, VideoFrame::Content::whole);
        XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_XROOTPMAP_ID", 0));
        XCloseDisplay(dpy);
    }
}

namespace {

struct YuvPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
};

YuvPicture lastPictureOf(const std::string& path) {
    YuvPicture out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto keep = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            out.width = frame->width;
            out.height = frame->height;
            out.y.clear(), out.u.clear(), out.v.clear();
            for (int r = 0; r < frame->height; ++r) out.y.insert(out.y.end(), frame->data[0] + r * frame->linesize[0], frame->data[0] + r * frame->linesize[0] + frame->width);
            for (int r = 0; r < frame->height / 2; ++r) {
                out.u.insert(out.u.end(), frame->data[1] + r * frame->linesize[1], frame->data[1] + r * frame->linesize[1] + frame->width / 2);
                out.v.insert(out.v.end(), frame->data[2] + r * frame->linesize[2], frame->data[2] + r * frame->linesize[2] + frame->width / 2);
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        keep();
    }
    avcodec_send_packet(dec, nullptr);
    keep();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out;
}

// The picture a whole grab of the same source gives now, converted as the pipeline converts it.
YuvPicture wholeGrabOf(Kind kind, unsigned long window, unsigned long excluded) {
    YuvPicture out;
    auto src = openSource(kind, window, excluded);
    if (!src) return out;
    src->grab();  // names the window pixmaps
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto f = src->grab();
    if (!f) return out;
    const VideoFrame& v = f.value();
    out.width = v.width & ~1;
    out.height = v.height & ~1;
    out.y.resize(size_t(out.width) * out.height);
    out.u.resize(size_t(out.width / 2) * (out.height / 2));
    out.v.resize(out.u.size());
    convertBgrxToYuv420(v.data, v.stride, out.width, out.height,
                        {out.y.data(), out.u.data(), out.v.data(), out.width, out.width / 2, out.width / 2}, 0, 0);
    return out;
}

}  // namespace

TEST_P(ChangeTracking, ARecordingOfAChangingRegionEqualsAWholeGrab) {
    REQUIRE_DISPLAY();
    const Kind kind = GetParam();
    ScribbleWindow window(100, 100, 300, 180);
    Excluded excluded(380, 260);
    VideoRecordingSettings s;
    s.rect = kArea;
    s.frameRate = 30;
    s.codec = VideoCodecKind::h264;
    s.preset = "ultrafast";
    s.crf = 0;  // lossless: the decoded picture is the converted one
    s.path = pelorin::test::tempFile("tracking", std::string(nameOf(kind)) + ".mov");
    const unsigned long win = window.id(), exc = excluded.window.id();
    s.makeSource = [kind, win, exc]() -> Result<std::unique_ptr<FrameSource>> {
        auto src = openSource(kind, win, exc);
        if (!src) return Error{"test", 1, "cannot open the source"};
        return src;
    };
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p) << p.error().description;
    for (int i = 0; i < 60; ++i) {
        window.scribble();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the screen settles
    const auto out = p.value()->stop();
    ASSERT_FALSE(out.error) << out.error->description;
    EXPECT_GT(out.stats.framesPatched, 0);
    EXPECT_GT(out.stats.framesUnchanged, 0);

    const YuvPicture recorded = lastPictureOf(s.path);
    const YuvPicture whole = wholeGrabOf(kind, win, exc);
    ASSERT_EQ(recorded.width, whole.width);
    ASSERT_EQ(recorded.height, whole.height);
    ASSERT_GT(whole.width, 0);
    auto mismatches = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
        return n;
    };
    EXPECT_EQ(mismatches(recorded.y, whole.y), 0u);
    EXPECT_EQ(mismatches(recorded.u, whole.u), 0u);
    EXPECT_EQ(mismatches(recorded.v, whole.v), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangeTracking,
                         ::testing::Values(Kind::plainGrab, Kind::plainGetImage, Kind::composed, Kind::windowAlone),
                         [](const ::testing::TestParamInfo<Kind>& i) { return nameOf(i.param); });

// The plain grab can wait for a change after a grab found none: a drawing in the area (before or
// during the wait) ends the wait and is what the next grab fetches; with nothing drawn, a drawing
// outside the area, or once a drawing was fetched, the wait runs to its end. A source without
// change tracking never waits.
class WaitForChange : public ::testing::TestWithParam<Kind> {};

TEST_P(WaitForChange, ADrawingEndsTheWaitAndNothingElseDoes) {
    REQUIRE_DISPLAY();
    ScribbleWindow window(100, 100, 300, 180);
    ScribbleWindow elsewhere(600, 400, 40, 40);  // outside the grabbed area
    auto src = openSource(GetParam(), window.id(), 0);
    ASSERT_TRUE(src);
    const auto in = [](int ms) { return foundation::Clock::monotonicNanos() + int64_t(ms) * 1'000'000; };
    auto settle = [&] {
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(src->grab());  // the second one takes what the first left
    };
    EXPECT_FALSE(src->waitForChange(in(10'000))) << "no change tracking";
    src->setChangeTracking(FrameSource::ChangeTracking::patches);
    settle();
    auto still = src->grab();
    ASSERT_TRUE(still);
    ASSERT_EQ(still.value().content, VideoFrame::Content::unchanged);
    EXPECT_FALSE(src->waitForChange(in(50)));
    elsewhere.draw(0, 0, 8, 8);
    EXPECT_FALSE(src->waitForChange(in(50))) << "a change outside the area";

    window.draw(10, 10, 4, 4);  // before the wait
    EXPECT_TRUE(src->waitForChange(in(10'000)));
    auto drawn = src->grab();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn.value().content, VideoFrame::Content::patches);
    drawn = Result<VideoFrame>(Error{"test", 0, "released"});
    EXPECT_FALSE(src->waitForChange(in(50))) << "a fetched drawing woke the wait again";

    std::thread drawer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        window.draw(20, 20, 4, 4);  // during the wait
    });
    const bool woke = src->waitForChange(in(10'000));
    drawer.join();
    EXPECT_TRUE(woke);
    auto during = src->grab();
    ASSERT_TRUE(during);
    EXPECT_EQ(during.value().content, VideoFrame::Content::patches);
}

INSTANTIATE_TEST_SUITE_P(PlainGrab, WaitForChange, ::testing::Values(Kind::plainGrab, Kind::plainGetImage),
                         [](const ::testing::TestParamInfo<Kind>& i) { return nameOf(i.param); });
