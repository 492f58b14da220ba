// Against the real (test) X server: displays from RandR monitors, windows without a window
// manager, the pointer through XTest, the XFixes cursor image, error traps and a lost connection.
#include "Frameworks/Graphics/CursorImage.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include "support/XSessionTest.h"  // last: it brings in Xlib

using namespace pelorin;
using namespace pelorin::gfx;

namespace {

// The base fixture supplies the connection and the lists of windows and monitors; this class adds
// a way to make windows that carry the properties the window queries read.
class XGraphics : public pelorin::test::XSessionTest {
protected:
    // Returns a mapped window that is raised to the top of the stack, titled and tagged with this
    // process's id. No WM_CLASS is set, so a test that needs one adds it afterwards.
    Window makeWindow(int x, int y, int w, int h, const std::string& title) {
        Display* dpy = conn->raw();
        XSetWindowAttributes attrs{};
        attrs.background_pixel = BlackPixel(dpy, conn->screenNumber());
        Window win = XCreateWindow(dpy, conn->rootWindow(), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel, &attrs);
        // XStoreName writes WM_NAME as a Latin-1 string, so the title's raw bytes are also stored
        // in _NET_WM_NAME, whose type says UTF-8. A title with the bytes C3 A9 reads as one
        // accented letter only from the second property.
        XStoreName(dpy, win, title.c_str());
        Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        XChangeProperty(dpy, win, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
        // Passing the address of a 4-byte pid_t would make it read past the value.
        long pid = long(getpid());
        Atom netPid = XInternAtom(dpy, "_NET_WM_PID", False);
        XChangeProperty(dpy, win, netPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        XMapRaised(dpy, win);
        // The round trip makes sure the server has handled the creation, the properties and the
        // mapping before a test queries the window.
        XSync(dpy, False);
        // Tests that destroy a window themselves also take it out of this list, so that it doesn't
        // keep a dead id.
        windows.push_back(win);
        return win;
    }
};

// Gives the kernel's name for this process without its trailing newline, or an empty string if the
// file can't be opened or read. It is the expected owner name for windows that have no WM_CLASS.
std::string selfComm() {
    char buf[64] = {0};
    FILE* f = std::fopen("/proc/self/comm", "r");
    if (f) {
        if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
        std::fclose(f);
    }
    std::string s(buf);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

TEST_F(XGraphics, DisplayListHasTheScreenMonitorWithItsOutputID) {
    auto displays = queryDisplays(*conn);
    ASSERT_TRUE(displays.ok()) << displays.error().description;
    ASSERT_FALSE(displays->empty());
    auto main = mainDisplay(displays.value());
    ASSERT_TRUE(main);
    EXPECT_NE(main->id, 0u);
    ASSERT_FALSE(main->outputs.empty());
    // A monitor with outputs takes the first output's id as its own; the next test covers the
    // fallback for a monitor that has none.
    EXPECT_EQ(main->id, main->outputs.front());
    EXPECT_GT(main->frame.width, 0);
    EXPECT_DOUBLE_EQ(main->scale, pointScale());
    EXPECT_EQ(mainDisplayID(), main->id);
}

TEST_F(XGraphics, MonitorWithoutOutputsUsesItsNameAtomAndPrimaryFlag) {
    monitors.push_back("PELORIN_GFX_B");
    // The geometry reads as width in pixels/millimetres, height in pixels/millimetres, then the x
    // and y offset: 640 x 480 pixels at (1280, 100). The final none attaches no output, which
    // forces the id to come from the name.
    ASSERT_EQ(run("xrandr --setmonitor PELORIN_GFX_B 640/169x480/127+1280+100 none"), 0);
    auto displays = queryDisplays(*conn);
    ASSERT_TRUE(displays.ok());
    // With True the atom is looked up but not created, so None here would mean that the server has
    // never seen the name and the monitor was not made.
    Atom nameAtom = XInternAtom(conn->raw(), "PELORIN_GFX_B", True);
    ASSERT_NE(nameAtom, Atom(None));
    auto b = displayWithID(displays.value(), uint32_t(nameAtom));
    ASSERT_TRUE(b) << "no display with the name atom as id";
    EXPECT_EQ(b->name, "PELORIN_GFX_B");
    EXPECT_TRUE(b->outputs.empty());
    EXPECT_EQ(b->frame, (Rect{1280, 100, 640, 480}));
    EXPECT_FALSE(b->primary);

    // A primary monitor not at (0, 0) becomes the main display and the origin of global space.
    monitors.push_back("PELORIN_GFX_P");
    // The leading asterisk asks xrandr to make the monitor primary and is not part of the name, as
    // the check below shows. The quotes keep the shell from expanding it.
    ASSERT_EQ(run("xrandr --setmonitor '*PELORIN_GFX_P' 800/211x600/159+1000+200 none"), 0);
    displays = queryDisplays(*conn);
    ASSERT_TRUE(displays.ok());
    auto main = mainDisplay(displays.value());
    ASSERT_TRUE(main);
    EXPECT_EQ(main->name, "PELORIN_GFX_P");
    EXPECT_TRUE(main->primary);
    auto cs = coordinateSpaceFor(displays.value());
    EXPECT_EQ(cs.rootToGlobal(Point{1000, 200}), (Point{0, 0}));
    // The secondary's offset from the new origin is 1280 - 1000 = 280 and 100 - 200 = -100. With y
    // up from the primary's bottom edge, the next line gets 600 - (-100) - 480 = 220. Both hold at
    // a point scale of 1.
    EXPECT_EQ(cs.rootToGlobal(b->frame), (Rect{280, -100, 640, 480}));
    EXPECT_EQ(cs.rootToBottomLeft(b->frame), (Rect{280, 220, 640, 480}));

    // Deleting the monitors brings the list back.
    for (const auto& m : monitors) run("xrandr --delmonitor " + m + " >/dev/null 2>&1");
    monitors.clear();
    displays = queryDisplays(*conn);
    ASSERT_TRUE(displays.ok());
    EXPECT_FALSE(displayWithID(displays.value(), uint32_t(nameAtom)));
}

TEST_F(XGraphics, WindowListFindsAnXlibWindowWithoutWindowManager) {
    // A real window manager could move, frame or restack the windows, and the exact bounds and
    // order checked below would no longer hold.
    ASSERT_FALSE(hasWindowManager(*conn));
    Window w = makeWindow(100, 150, 300, 200, "Pelorin Test Window \xC3\xA9");
    Window back = makeWindow(120, 170, 50, 60, "Behind");
    // The second window was mapped raised, so it starts on top. Lowering it puts it wholly under
    // the first one, and it must still be listed: being covered is not the same as being off
    // screen.
    XLowerWindow(conn->raw(), back);
    XSync(conn->raw(), False);
    auto list = listWindows(*conn);
    ASSERT_TRUE(list.ok()) << list.error().description;
    auto it = std::find_if(list->begin(), list->end(), [&](const WindowInfo& i) { return i.id == uint32_t(w); });
    ASSERT_NE(it, list->end());
    EXPECT_EQ(it->title.value_or(""), "Pelorin Test Window \xC3\xA9");
    ASSERT_TRUE(it->pid);
    EXPECT_EQ(*it->pid, int64_t(getpid()));
    EXPECT_EQ(it->ownerName.value_or(""), selfComm());
    EXPECT_EQ(it->bounds, (Rect{100, 150, 300, 200}));
    EXPECT_TRUE(it->onScreen);
    EXPECT_EQ(it->layer, kNormalLayer);
    auto itBack = std::find_if(list->begin(), list->end(), [&](const WindowInfo& i) { return i.id == uint32_t(back); });
    ASSERT_NE(itBack, list->end());
    // A smaller stackIndex is nearer the front.
    EXPECT_LT(it->stackIndex, itBack->stackIndex);  // front to back

    auto one = windowByID(*conn, uint32_t(w));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->bounds, (Rect{100, 150, 300, 200}));

    // Unmapped windows are not on screen and drop out of the on-screen list.
    XUnmapWindow(conn->raw(), w);
    XSync(conn->raw(), False);
    list = listWindows(*conn);
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(std::none_of(list->begin(), list->end(), [&](const WindowInfo& i) { return i.id == uint32_t(w); }));
    // With these options the list also holds unmapped windows, so the one just hidden is found
    // again and must be marked as not on screen.
    auto all = listWindows(*conn, WindowListOptions{false, true});
    ASSERT_TRUE(all.ok());
    auto un = std::find_if(all->begin(), all->end(), [&](const WindowInfo& i) { return i.id == uint32_t(w); });
    ASSERT_NE(un, all->end());
    EXPECT_FALSE(un->onScreen);
}

TEST_F(XGraphics, AppNameComesFromWmClassBeforeTheProcessName) {
    // The process name is cut to 15 characters by the kernel and names the interpreter or the
    // launcher of many apps; the window's class names the app itself.
    Window named = makeWindow(10, 10, 40, 40, "With class");
    XClassHint hint{};
    // XClassHint wants writable char pointers, hence named strings that live past the call. The
    // class has 29 characters, more than a process name can hold, so a match can't have come from
    // /proc.
    std::string resName = "pelorin-app", resClass = "Pelorin Long Application Name";
    hint.res_name = resName.data();
    hint.res_class = resClass.data();
    XSetClassHint(conn->raw(), named, &hint);
    Window plain = makeWindow(60, 10, 40, 40, "Without class");
    XSync(conn->raw(), False);
    struct Case {
        const char* why;
        Window window;
        std::string expected;
    };
    for (const Case& c : {Case{"WM_CLASS wins over /proc/<pid>/comm", named, resClass},
                          Case{"no WM_CLASS: the process name", plain, selfComm()}}) {
        SCOPED_TRACE(c.why);
        auto info = windowByID(*conn, uint32_t(c.window));
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->ownerName.value_or(""), c.expected);
        EXPECT_LE(selfComm().size(), 15u);
    }
}

// A stand-in window manager: the EWMH check window and client list on the root, as a window
// manager publishes them; removed again when the test ends.
struct FakeWindowManager {
    Display* dpy;
    Window root;
    Window check;
    // The clients must be given from bottom to top, the order _NET_CLIENT_LIST_STACKING uses. EWMH
    // wants the check window's id both on the root and on the check window itself, so that a stale
    // id left on the root can be told from a live manager.
    FakeWindowManager(Display* d, Window r, const std::vector<Window>& clientsBottomToTop) : dpy(d), root(r) {
        // The check window is never mapped and only has to exist as a holder for the property.
        check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
        Atom wmCheck = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        XChangeProperty(dpy, check, wmCheck, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
        XChangeProperty(dpy, root, wmCheck, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
        std::vector<long> ids(clientsBottomToTop.begin(), clientsBottomToTop.end());
        XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(ids.data()), int(ids.size()));
        XSync(dpy, False);
    }
    // The properties go before the window, so the root never names a check window that is already
    // gone. The display must still be open here, which holds for a local object in a test body.
    ~FakeWindowManager() {
        XDeleteProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False));
        XDeleteProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False));
        XDestroyWindow(dpy, check);
        XSync(dpy, False);
    }
};

TEST_F(XGraphics, WindowListWithAWindowManagerIsItsClientListWithFrames) {
    Display* dpy = conn->raw();
    Window lower = makeWindow(200, 220, 320, 240, "Client below");
    Window upper = makeWindow(260, 300, 200, 100, "Client on top");
    Window stray = makeWindow(20, 20, 60, 60, "Not a client");
    long extents[4] = {2, 3, 24, 4};  // left, right, top, bottom
    XChangeProperty(dpy, lower, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(extents), 4);
    // A title whose bytes are not UTF-8 comes out as valid UTF-8.
    const std::string badTitle = "Clip \xff\xc3 end";
    XChangeProperty(dpy, upper, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(badTitle.data()), int(badTitle.size()));
    // The stray window is left out of the client list on purpose, although it was created last and
    // lies on top of the server's own stack.
    FakeWindowManager wm(dpy, conn->rootWindow(), {lower, upper});

    ASSERT_TRUE(hasWindowManager(*conn));
    auto list = listWindows(*conn);
    ASSERT_TRUE(list.ok()) << list.error().description;
    ASSERT_EQ(list->size(), 2u);  // the clients only: the stray top-level window is not managed
    // The property runs from bottom to top and the result from front to back, so the last client
    // comes first.
    EXPECT_EQ((*list)[0].id, uint32_t(upper));
    EXPECT_EQ((*list)[1].id, uint32_t(lower));
    // FF is never valid in UTF-8, and C3 opens a two-byte sequence that the following space can't
    // complete. Each of the two bytes becomes its own replacement character, EF BF BD.
    EXPECT_EQ((*list)[0].title.value_or(""), "Clip \xEF\xBF\xBD\xEF\xBF\xBD end");
    // The bounds include the frame: x = 200 - 2, y = 220 - 24, width = 320 + 2 + 3 and height =
    // 240 + 24 + 4.
    EXPECT_EQ((*list)[1].bounds, (Rect{198, 196, 325, 268}));
    EXPECT_TRUE(std::none_of(list->begin(), list->end(), [&](const WindowInfo& i) { return i.id == uint32_t(stray); }));

    // A client that disappears while the list is read is left out.
    XDestroyWindow(dpy, upper);
    windows.erase(std::find(windows.begin(), windows.end(), upper));
    XSync(dpy, False);
    list = listWindows(*conn);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().id, uint32_t(lower));
}

TEST_F(XGraphics, WindowLayersFromOverrideRedirectAndStateAbove) {
    Display* dpy = conn->raw();
    Window above = makeWindow(10, 10, 40, 40, "Above");
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom aboveAtom = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(dpy, above, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&aboveAtom), 1);
    XSetWindowAttributes a{};
    // Override-redirect tells a window manager to leave the window alone, as menus and tooltips
    // do. The flag alone must give the popup layer, as this window has no state property.
    a.override_redirect = True;
    Window popup = XCreateWindow(dpy, conn->rootWindow(), 20, 20, 30, 30, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(dpy, popup);
    // This window doesn't come from makeWindow, so it has to be recorded by hand.
    windows.push_back(popup);
    XSync(dpy, False);
    auto w1 = windowByID(*conn, uint32_t(above));
    auto w2 = windowByID(*conn, uint32_t(popup));
    ASSERT_TRUE(w1.ok());
    ASSERT_TRUE(w2.ok());
    EXPECT_EQ(w1->layer, kFloatingLayer);
    EXPECT_EQ(w2->layer, kPopupLayer);
}

TEST_F(XGraphics, DestroyedWindowIsAnErrorValueAndTrapped) {
    Window w = makeWindow(5, 5, 20, 20, "Doomed");
    XDestroyWindow(conn->raw(), w);
    windows.clear();
    XSync(conn->raw(), False);

    auto gone = windowByID(*conn, uint32_t(w));
    EXPECT_FALSE(gone.ok());

    {
        XErrorTrap trap(*conn);
        XWindowAttributes attr{};
        // This request waits for a reply, so its error has already arrived when the call returns.
        XGetWindowAttributes(conn->raw(), w, &attr);
        ASSERT_TRUE(trap.failed());
        ASSERT_FALSE(trap.errors().empty());
        EXPECT_EQ(trap.errors().front().errorCode, BadWindow);
        EXPECT_EQ(trap.errors().front().resourceID, w);
        EXPECT_EQ(trap.error("attrs").domain, "X11");
    }
    // Without a trap the error is counted and ignored: the process goes on.
    auto before = XConnection::untrappedErrorCount();
    // XMapWindow has no reply, so its error would arrive at some later time. The sync brings it in
    // before the counter is read again.
    XMapWindow(conn->raw(), w);
    XSync(conn->raw(), False);
    EXPECT_GT(XConnection::untrappedErrorCount(), before);
    // Nested traps: the inner one sees only its own error.
    XErrorTrap outer(*conn);
    {
        XErrorTrap inner(*conn);
        XMapWindow(conn->raw(), w);
        // No sync comes before this check, so the trap itself has to bring in the error of a
        // request without a reply.
        EXPECT_TRUE(inner.failed());
    }
    // An error of a request without a reply, followed by an answered request, is still seen.
    {
        XErrorTrap inner(*conn);
        XMapWindow(conn->raw(), w);
        XWindowAttributes attr{};
        XGetWindowAttributes(conn->raw(), RootWindow(conn->raw(), conn->screenNumber()), &attr);
        // Reading the attributes of the root succeeds and its reply comes after the error. The
        // trap must keep the earlier failure and not judge by the last call.
        EXPECT_TRUE(inner.failed());
        EXPECT_EQ(inner.errors().front().errorCode, BadWindow);
    }
    // Errors caught by an inner trap must not leak to the one around it, even after the inner one
    // has ended.
    EXPECT_FALSE(outer.failed());
}

TEST_F(XGraphics, LostConnectionBecomesAnErrorValue) {
    auto c = XConnection::open();
    ASSERT_TRUE(c.ok());
    // The test takes a connection of its own, because breaking the fixture's would take the shared
    // one away from the rest of the test.
    auto broken = std::move(c).value();
    broken->breakConnectionForTesting();
    auto displays = queryDisplays(*broken);
    EXPECT_FALSE(displays.ok());
    // Checked after the first query, by which time the loss must have been noticed. Each later
    // call then has to return an error, although Xlib by default ends the process on a lost
    // connection.
    EXPECT_TRUE(broken->isLost());
    EXPECT_FALSE(queryPointer(*broken).ok());
    EXPECT_FALSE(listWindows(*broken).ok());
    EXPECT_FALSE(currentCursorImage(*broken).ok());
    EXPECT_FALSE(broken->sync().ok());
    broken.reset();  // closing a dead connection is fine too
    // The per-thread connection of a fresh thread works.
    bool ok = false;
    // The join comes before ok is read, so the plain bool needs no lock.
    std::thread([&] { ok = XConnection::forCurrentThread() && currentDisplays().ok(); }).join();
    EXPECT_TRUE(ok);
}

TEST_F(XGraphics, PointerMovedWithXTestIsReadBack) {
    ASSERT_TRUE(hasXTest(*conn));
    ASSERT_TRUE(movePointer(*conn, Point{321, 456}).ok());
    auto p = queryPointer(*conn);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value(), (Point{321, 456}));
    // A second, different position rules out that the pointer merely happened to be at the first
    // one.
    ASSERT_TRUE(movePointer(*conn, Point{10, 20}).ok());
    EXPECT_EQ(queryPointer(*conn).value(), (Point{10, 20}));
    EXPECT_TRUE(click(*conn, 1).ok());
}

TEST_F(XGraphics, CursorImageWithHotSpotFromAWindowCursor) {
    ASSERT_TRUE(hasXFixes(*conn));
    Display* dpy = conn->raw();
    // A 16 x 16 bitmap cursor with hot spot (3, 5): the left half set, the whole square masked.
    unsigned char src[32], mask[32];
    for (int row = 0; row < 16; ++row) {
        src[row * 2] = 0xFF;  // bits 0..7: the left 8 pixels
        src[row * 2 + 1] = 0x00;
        mask[row * 2] = mask[row * 2 + 1] = 0xFF;
    }
    Pixmap s = XCreateBitmapFromData(dpy, conn->rootWindow(), reinterpret_cast<char*>(src), 16, 16);
    Pixmap m = XCreateBitmapFromData(dpy, conn->rootWindow(), reinterpret_cast<char*>(mask), 16, 16);
    XColor white{}, black{};
    // Set source bits take the first colour and clear ones the second, which is already black from
    // its zero initialisation.
    white.red = white.green = white.blue = 0xFFFF;
    Cursor cur = XCreatePixmapCursor(dpy, s, m, &white, &black, 3, 5);
    Window w = makeWindow(400, 400, 100, 100, "Cursor");
    XDefineCursor(dpy, w, cur);
    XSync(dpy, False);

    // The watcher has to exist before the pointer moves onto the window. Its first poll is used up
    // here, so that a true result further down means a real change.
    CursorChangeWatcher watcher(*conn);
    EXPECT_TRUE(watcher.isActive());
    EXPECT_TRUE(watcher.poll());  // first poll always says changed
    // The window spans 400 to 500 in both directions, so this point is its centre and the window's
    // cursor applies.
    ASSERT_TRUE(movePointer(*conn, Point{450, 450}).ok());

    auto img = currentCursorImage(*conn);
    ASSERT_TRUE(img.ok()) << img.error().description;
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->height, 16);
    EXPECT_EQ(img->hotX, 3);
    EXPECT_EQ(img->hotY, 5);
    ASSERT_EQ(img->argb.size(), 256u);
    EXPECT_EQ(img->argb[0], 0xFFFFFFFFu);   // source bit set: white, opaque
    EXPECT_EQ(img->argb[15], 0xFF000000u);  // source bit clear, masked: black, opaque
    auto rgba = img->rgbaPremultiplied();
    ASSERT_EQ(rgba.size(), 1024u);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[3], 255);
    // Pixel 15 is the last of the first row and has four bytes per pixel: its red is byte 60 and
    // its alpha byte 63.
    EXPECT_EQ(rgba[15 * 4 + 0], 0);
    EXPECT_EQ(rgba[15 * 4 + 3], 255);
    EXPECT_TRUE(test::pumpUntil([&] { return watcher.poll(); }, 2000));

    // Moving out of the window changes the cursor again and its serial.
    ASSERT_TRUE(movePointer(*conn, Point{5, 5}).ok());
    auto root = currentCursorImage(*conn);
    ASSERT_TRUE(root.ok());
    EXPECT_NE(root->serial, img->serial);
    // The window still uses the cursor, but freeing drops only the id; the server keeps the cursor
    // until nothing refers to it.
    XFreeCursor(dpy, cur);
    XFreePixmap(dpy, s);
    XFreePixmap(dpy, m);
}

TEST(CursorImageConversion, LongPixelsKeepTheirLow32Bits) {
    // Where long has 64 bits, the second value carries junk in its upper half that must be
    // dropped. The mask cuts the constant to the width of long, so the expected low half is the
    // same where long has 32 bits.
    const unsigned long longs[] = {0xFF102030ul, static_cast<unsigned long>(0xDEADBEEF80402010ull & ~0ul), 0ul};
    auto argb = argbFromLongs(longs, 3);
    EXPECT_EQ(argb[0], 0xFF102030u);
    EXPECT_EQ(argb[1], 0x80402010u);
    EXPECT_EQ(argb[2], 0u);
    CursorImage img;
    img.width = 3;
    img.height = 1;
    img.argb = argb;
    auto rgba = img.rgbaPremultiplied();
    // The pixels are already premultiplied, so the conversion only reorders the bytes: 80402010 as
    // ARGB becomes 40 20 10 80. Multiplying by the alpha again would halve the colours.
    EXPECT_EQ((std::vector<uint8_t>{rgba.begin(), rgba.begin() + 8}),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF, 0x40, 0x20, 0x10, 0x80}));
}
