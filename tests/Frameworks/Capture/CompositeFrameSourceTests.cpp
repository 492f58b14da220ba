// The XComposite frame source on the private Xvfb: excluded windows show the wallpaper (the root
// pixmap property) beneath them, shaped windows are clipped to their shape, depth-32 windows are
// blended by their alpha, a window alone shows its own pixels under a cover, and the plain root
// grab serves whenever no excluded window touches the rectangle.
#include "Frameworks/Capture/CompositeFrameSource.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>  // before the test support, which undefines Xlib's macros

#include "Frameworks/Capture/VideoTestSupport.h"

#include <thread>

using namespace pelorin;
using namespace pelorin::capture;
using pelorin::test::ColourWindow;
using pelorin::test::near;

namespace {

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00;

// A wallpaper of one colour published through _XROOTPMAP_ID, removed again at the end.
struct Wallpaper {
    Display* dpy = XOpenDisplay(nullptr);
    Pixmap pixmap = 0;
    explicit Wallpaper(uint32_t rgb) {
        Window root = DefaultRootWindow(dpy);
        const int screen = DefaultScreen(dpy);
        pixmap = XCreatePixmap(dpy, root, unsigned(DisplayWidth(dpy, screen)), unsigned(DisplayHeight(dpy, screen)),
                               unsigned(DefaultDepth(dpy, screen)));
        GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
        XSetForeground(dpy, gc, rgb);
        XFillRectangle(dpy, pixmap, gc, 0, 0, unsigned(DisplayWidth(dpy, screen)), unsigned(DisplayHeight(dpy, screen)));
        XFreeGC(dpy, gc);
        Atom atom = XInternAtom(dpy, "_XROOTPMAP_ID", 0);
        XChangeProperty(dpy, root, atom, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
        XSync(dpy, 0);
    }
    ~Wallpaper() {
        XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_XROOTPMAP_ID", 0));
        XFreePixmap(dpy, pixmap);
        XCloseDisplay(dpy);
    }
};

// A depth-32 window filled with one premultiplied ARGB value.
struct AlphaWindow {
    Display* dpy = XOpenDisplay(nullptr);
    Window win = 0;
    Colormap cmap = 0;
    bool ok = false;
    AlphaWindow(int x, int y, int w, int h, uint32_t argb) {
        XVisualInfo vi{};
        if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi)) return;
        Window root = DefaultRootWindow(dpy);
        cmap = XCreateColormap(dpy, root, vi.visual, AllocNone);
        XSetWindowAttributes a{};
        a.override_redirect = 1;
        a.colormap = cmap;
        a.border_pixel = 0;
        a.background_pixel = argb;
        win = XCreateWindow(dpy, root, x, y, unsigned(w), unsigned(h), 0, 32, InputOutput, vi.visual,
                            CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &a);
        XMapRaised(dpy, win);
        XSync(dpy, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ok = true;
    }
    ~AlphaWindow() {
        if (win) XDestroyWindow(dpy, win);
        if (cmap) XFreeColormap(dpy, cmap);
        XCloseDisplay(dpy);
    }
};

void shapeToLeftHalf(unsigned long window, int width, int height) {
    Display* dpy = XOpenDisplay(nullptr);
    XRectangle r{0, 0, static_cast<unsigned short>(width / 2), static_cast<unsigned short>(height)};
    XShapeCombineRectangles(dpy, window, ShapeBounding, 0, 0, &r, 1, ShapeSet, Unsorted);
    XSync(dpy, 0);
    XCloseDisplay(dpy);
}

Result<VideoFrame> grabSettled(CompositeFrameSource& src) {
    src.grab();  // the first grab names the pixmaps; the second sees the settled screen
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return src.grab();
}

}  // namespace

TEST(CompositeFrameSource, ComposesWithoutExcludedWindowsOverTheWallpaperWithShapesAndAlpha) {
    REQUIRE_DISPLAY();
    Wallpaper wallpaper(kYellow);
    ColourWindow excluded(100, 100, 200, 200, kRed, {});
    ColourWindow shaped(400, 100, 200, 200, kGreen, {});
    shapeToLeftHalf(shaped.id(), 200, 200);
    AlphaWindow translucent(700, 100, 200, 200, 0x80800000u);  // half-transparent red, premultiplied
    ColourWindow plain(1000, 100, 200, 200, kBlue, {});

    CompositeFilter filter;
    filter.excludedWindows = {uint32_t(excluded.id())};
    auto src = CompositeFrameSource::open({0, 0, 1280, 400}, filter);
    ASSERT_TRUE(src) << src.error().description;
    auto f = grabSettled(*src.value());
    ASSERT_TRUE(f) << f.error().description;
    EXPECT_GE(src.value()->composedFrames(), 1);
    struct Case {
        const char* why;
        int x, y;
        uint32_t rgb;
    };
    std::vector<Case> cases = {{"the excluded window shows the wallpaper", 200, 200, kYellow},
                               {"the shaped window inside its shape", 450, 200, kGreen},
                               {"the shaped window outside its shape", 550, 200, kYellow},
                               {"another window as it is", 1100, 200, kBlue},
                               {"the bare wallpaper", 50, 350, kYellow}};
    EXPECT_TRUE(translucent.ok) << "no depth-32 visual";
    if (translucent.ok) cases.push_back({"the depth-32 window blended over the wallpaper", 800, 200, 0xff7f00});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(near(f.value().rgbAt(c.x, c.y), c.rgb, 8)) << std::hex << f.value().rgbAt(c.x, c.y);
    }
}

TEST(CompositeFrameSource, UsesThePlainGrabWhenNoExcludedWindowTouchesTheRectangle) {
    REQUIRE_DISPLAY();
    ColourWindow excluded(1500, 700, 100, 100, kRed, {});
    ColourWindow shown(100, 100, 100, 100, kGreen, {});
    CompositeFilter filter;
    filter.excludedWindows = {uint32_t(excluded.id())};
    auto src = CompositeFrameSource::open({0, 0, 400, 400}, filter);
    ASSERT_TRUE(src);
    auto f = grabSettled(*src.value());
    ASSERT_TRUE(f);
    EXPECT_EQ(src.value()->composedFrames(), 0);
    EXPECT_GE(src.value()->plainFrames(), 1);
    EXPECT_TRUE(near(f.value().rgbAt(150, 150), kGreen));
    // Moved over the rectangle, the excluded window switches the source to composing.
    excluded.moveTo(120, 120);
    auto g = grabSettled(*src.value());
    ASSERT_TRUE(g);
    EXPECT_GE(src.value()->composedFrames(), 1);
    EXPECT_TRUE(near(g.value().rgbAt(150, 150), kGreen));
}

TEST(CompositeFrameSource, AWindowAloneShowsItsOwnPixelsAndRepeatsTheLastPictureOnceGone) {
    REQUIRE_DISPLAY();
    auto target = std::make_unique<ColourWindow>(300, 300, 160, 120, kRed, std::vector<pelorin::test::ColourRegion>{});
    ColourWindow cover(300, 300, 80, 120, kBlue, {});  // covers the left half
    CompositeFilter filter;
    filter.kind = CompositeFilter::Kind::windowAlone;
    filter.windowID = uint32_t(target->id());
    auto src = CompositeFrameSource::open({}, filter);
    ASSERT_TRUE(src) << src.error().description;
    EXPECT_EQ(src.value()->currentRect(), (ScreenRect{300, 300, 160, 120}));
    auto f = grabSettled(*src.value());
    ASSERT_TRUE(f);
    EXPECT_EQ(f.value().width, 160);
    EXPECT_TRUE(near(f.value().rgbAt(20, 60), kRed)) << std::hex << f.value().rgbAt(20, 60);
    target.reset();  // the window goes away: the recording keeps its last picture
    auto g = grabSettled(*src.value());
    ASSERT_TRUE(g);
    EXPECT_TRUE(near(g.value().rgbAt(20, 60), kRed));
    // A window that does not exist cannot be opened.
    filter.windowID = 0x7ffffff0;
    EXPECT_FALSE(CompositeFrameSource::open({}, filter));
}
