/*
 * Tests the display service in two ways. The first tests pass in made-up displays and windows, so
 * numbering, conversion from root pixels to points and the choice of a display can be checked with
 * exact figures. The others ask a live X server, where they create windows, add a monitor and move
 * the pointer, and compare what the service finds. Small readers fetch values from the returned
 * maps and give an unlikely value when a key is missing.
 */
#include "Runner/Platform/DisplayService.h"

#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"
#include "support/EventLoop.h"
#include "Runner/Platform/LogCapture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None
// Xlib defines these words as macros, which would break later headers that use them as names. None
// is needed again as a value, so it returns as a plain number.
#define None 0L

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include "support/XSessionTest.h"  // last: it brings in Xlib

using namespace pelorin;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Returns the first entry with that key, or null. The pointer leads into the given map and is
// valid only as long as the map is.
const EncodableValue* get(const EncodableMap& m, const std::string& key) {
    for (const auto& [k, v] : m)
        if (auto s = k.asString(); s && *s == key) return &v;
    return nullptr;
}

double num(const EncodableMap& m, const std::string& key) {
    auto v = get(m, key);
    // A missing or non-numeric value gives a number that no test expects, so the comparison fails
    // instead of reading an empty optional.
    return v && v->asNumber() ? *v->asNumber() : -99999;
}

std::string str(const EncodableMap& m, const std::string& key) {
    auto v = get(m, key);
    // Differs from an empty string, because the tests tell an absent name from an empty one.
    return v && v->asString() ? *v->asString() : "<none>";
}

// Primary at root (1000, 200), 2000 x 1200 pixels, scale 2; a secondary at root (0, 0).
std::vector<gfx::DisplayInfo> twoDisplays() {
    return {
        gfx::DisplayInfo{0, "nonumber", {0, 0, 1000, 800}, false, 2, {}},
        gfx::DisplayInfo{77, "A", {1000, 200, 2000, 1200}, true, 2, {77}},
        gfx::DisplayInfo{88, "C", {3000, 200, 1000, 1000}, false, 2, {88}},
    };
}
// Root pixels become points by taking off the primary's origin and halving: root x 3000 gives
// (3000 - 1000) / 2 = 1000.
gfx::CoordinateSpace space() { return gfx::CoordinateSpace{{1000, 200, 2000, 1200}, 2}; }

gfx::WindowInfo window(gfx::Rect rootBounds, int layer = gfx::kNormalLayer) {
    gfx::WindowInfo w;
    w.id = 1234;
    w.bounds = rootBounds;
    w.layer = layer;
    w.title = "T";
    w.ownerName = "owner";
    w.pid = 4321;
    w.onScreen = true;
    return w;
}

}  // namespace

TEST(DisplayServiceMaps, ScreenWithoutIdUsesUpItsNumber) {
    DisplayService svc;
    auto displays = twoDisplays();
    std::vector<EncodableMap> maps;
    // The index counts the skipped display too, so the first one listed, at index 1, is named
    // "Screen 2".
    for (size_t i = 0; i < displays.size(); ++i)
        if (auto m = svc.screenDescription(int(i), displays[i], space())) maps.push_back(*m);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(str(maps[0], "name"), "Screen 2");
    EXPECT_EQ(get(maps[0], "id")->asInt().value_or(-1), 77);
    // Frames in the bottom-left space, points: the primary is (0, 0, 1000, 600).
    EXPECT_DOUBLE_EQ(num(maps[0], "x"), 0);
    EXPECT_DOUBLE_EQ(num(maps[0], "y"), 0);
    EXPECT_DOUBLE_EQ(num(maps[0], "width"), 1000);
    EXPECT_DOUBLE_EQ(num(maps[0], "height"), 600);
    EXPECT_DOUBLE_EQ(num(maps[0], "scale"), 2);
    // The display right of it: root (3000, 200, 1000, 1000) -> top-left (1000, 0, 500, 500) -> y = 600 - 500.
    EXPECT_EQ(str(maps[1], "name"), "Screen 3");
    EXPECT_DOUBLE_EQ(num(maps[1], "x"), 1000);
    EXPECT_DOUBLE_EQ(num(maps[1], "y"), 100);
    EXPECT_DOUBLE_EQ(num(maps[1], "width"), 500);
}

TEST(DisplayServiceMaps, WindowDescriptionRules) {
    DisplayService svc;
    auto displays = twoDisplays();
    auto cs = space();
    // Root bounds are pixels at scale 2; (10.7, 20.2, 300.9, 200.4) points -> floored.
    auto m = svc.windowDescription(window({1021.4, 240.4, 601.8, 400.8}), displays, cs);
    ASSERT_TRUE(m);
    auto b = get(*m, "bounds");
    ASSERT_TRUE(b && b->asMap());
    // x is (1021.4 - 1000) / 2 = 10.7 and y is (240.4 - 200) / 2 = 20.2. Both are cut down to
    // whole points.
    EXPECT_DOUBLE_EQ(num(*b->asMap(), "x"), 10);
    EXPECT_DOUBLE_EQ(num(*b->asMap(), "y"), 20);
    EXPECT_DOUBLE_EQ(num(*b->asMap(), "width"), 300);
    EXPECT_DOUBLE_EQ(num(*b->asMap(), "height"), 200);
    EXPECT_EQ(get(*m, "windowId")->asInt().value_or(0), 1234);
    EXPECT_EQ(str(*m, "appName"), "owner");
    EXPECT_EQ(str(*m, "title"), "T");
    EXPECT_EQ(get(*m, "pid")->asInt().value_or(0), 4321);
    EXPECT_EQ(get(*m, "displayId")->asInt().value_or(0), 77);
    // Keys in their documented order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : *m) keys.push_back(*k.asString());
    EXPECT_EQ(keys, (std::vector<std::string>{"windowId", "appName", "title", "bounds", "pid", "displayId"}));

    // Not layer 0: absent.
    EXPECT_FALSE(svc.windowDescription(window({1000, 200, 100, 100}, gfx::kFloatingLayer), displays, cs));
    // 1 point wide: absent; 1.5 points: listed with width 1.
    EXPECT_FALSE(svc.windowDescription(window({1000, 200, 2, 100}), displays, cs));
    // The width is tested before it is rounded down: 3 pixels are 1.5 points and pass, although
    // the map then says 1. Testing the rounded width would drop this window as well.
    auto thin = svc.windowDescription(window({1000, 200, 3, 100}), displays, cs);
    ASSERT_TRUE(thin);
    EXPECT_DOUBLE_EQ(num(*get(*thin, "bounds")->asMap(), "width"), 1);
    // Outside every display: no displayId. No owner: "App"; empty owner stays empty; no pid key.
    auto far = window({90000, 90000, 100, 100});
    // All three optional fields are cleared at once. The owner gets a substitute and the title
    // becomes empty, but the pid is left out.
    far.ownerName.reset();
    far.pid.reset();
    far.title.reset();
    auto fm = svc.windowDescription(far, displays, cs);
    ASSERT_TRUE(fm);
    EXPECT_EQ(get(*fm, "displayId"), nullptr);
    EXPECT_EQ(get(*fm, "pid"), nullptr);
    EXPECT_EQ(str(*fm, "appName"), "App");
    EXPECT_EQ(str(*fm, "title"), "");
    far.ownerName = "";
    EXPECT_EQ(str(*svc.windowDescription(far, displays, cs), "appName"), "");
    // A window on the secondary display (left of and above the primary).
    auto sec = svc.windowDescription(window({10, 10, 100, 100}), displays, cs);
    ASSERT_TRUE(sec);
    // Root (10, 10) is (-495, -95) in points, inside the display without a number. Its id 0 is
    // still written here, although the same display is left out of the screen list.
    EXPECT_EQ(get(*sec, "displayId")->asInt().value_or(0), 0);  // that display's id is 0
}

TEST(DisplayServiceMaps, DisplayForRectIsTheFirstIntersecting) {
    auto displays = twoDisplays();
    auto cs = space();
    // These rectangles are already in points: display 77 covers x from 0 to 1000, and 88 covers
    // 1000 to 1500.
    EXPECT_EQ(DisplayService::displayIDForRect({10, 10, 5, 5}, displays, cs), 77u);
    // x runs from 995 to 1005 and touches both displays. The order of the list decides, not the
    // larger overlap.
    EXPECT_EQ(DisplayService::displayIDForRect({995, 10, 10, 5}, displays, cs), 77u);  // spans 77 and 88: first
    EXPECT_EQ(DisplayService::displayIDForRect({1001, 10, 5, 5}, displays, cs), 88u);
    EXPECT_FALSE(DisplayService::displayIDForRect({5000, 5000, 5, 5}, displays, cs));
}

// ---------------------------------------------------------------------------------------------

class DisplayServiceX : public pelorin::test::XSessionTest {
protected:
    Window makeWindow(int x, int y, int w, int h, const std::string& title) {
        Display* dpy = conn->raw();
        Window win = XCreateSimpleWindow(dpy, conn->rootWindow(), x, y, unsigned(w), unsigned(h), 0, 0, 0);
        XStoreName(dpy, win, title.c_str());
        // Xlib reads properties of format 32 as an array of long, even where long has 64 bits, so
        // the pid must not be passed as an int.
        long pid = long(getpid());
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XMapRaised(dpy, win);
        // Waits until the server has carried out the requests, so the window is there for whoever
        // lists it next.
        XSync(dpy, False);
        windows.push_back(win);
        return win;
    }
};

TEST_F(DisplayServiceX, DisplaysOfTheTestServer) {
    DisplayService svc;
    auto maps = svc.screenDescriptions();
    ASSERT_FALSE(maps.empty());
    auto first = maps.front().asMap();
    ASSERT_TRUE(first);
    EXPECT_EQ(str(*first, "name"), "Screen 1");
    EXPECT_EQ(uint32_t(get(*first, "id")->asInt().value_or(0)), DisplayService::mainDisplayID());
    EXPECT_DOUBLE_EQ(num(*first, "width"), 1920);
    // No application window: the main display.
    EXPECT_EQ(svc.appWindowDisplayID(), DisplayService::mainDisplayID());
}

TEST_F(DisplayServiceX, PointerOnASecondMonitor) {
    // Noted before the command runs, so the name is on record even if the assertion ends the test.
    monitors.push_back("PELORIN_DS_B");
    // Adds a monitor of 640 by 480 pixels at (1280, 100), so it covers x from 1280 to 1920 and y
    // from 100 to 580. The numbers after the slashes are its size in millimetres.
    ASSERT_EQ(std::system("xrandr --setmonitor PELORIN_DS_B 640/169x480/127+1280+100 none"), 0);
    // The monitor's name atom serves as its display id. True means look up only: the atom is not
    // created if the server does not know it.
    uint32_t atom = uint32_t(XInternAtom(conn->raw(), "PELORIN_DS_B", True));
    DisplayService svc;
    // The new monitor comes first in RandR's order here; the pointer inside it finds it.
    ASSERT_TRUE(gfx::movePointer(*conn, gfx::Point{1500, 300}).ok());
    EXPECT_EQ(svc.displayIDUnderMouse(), atom);
    ASSERT_TRUE(gfx::movePointer(*conn, gfx::Point{100, 100}).ok());
    EXPECT_EQ(svc.displayIDUnderMouse(), DisplayService::mainDisplayID());
    // x 1300 is within the new monitor's columns, but y 600 is below its lower edge at 580, so
    // only the main display is left.
    EXPECT_EQ(svc.displayIDForRect(gfx::Rect{1300, 600, 10, 10}), DisplayService::mainDisplayID());
    auto maps = svc.screenDescriptions();
    EXPECT_EQ(maps.size(), 2u);
}

TEST_F(DisplayServiceX, WindowListAndCaptureTarget) {
    Window w = makeWindow(110, 120, 400, 300, "Capture me");
    DisplayService svc;
    auto list = svc.onScreenWindows();
    // The window is searched by id because the server may list others as well.
    auto it = std::find_if(list.begin(), list.end(), [&](const gfx::WindowInfo& i) { return i.id == uint32_t(w); });
    ASSERT_NE(it, list.end());
    auto m = svc.windowDescription(*it);
    ASSERT_TRUE(m);
    EXPECT_EQ(str(*m, "title"), "Capture me");
    EXPECT_EQ(get(*m, "pid")->asInt().value_or(0), int64_t(getpid()));
    EXPECT_EQ(uint32_t(get(*m, "displayId")->asInt().value_or(0)), DisplayService::mainDisplayID());

    auto target = svc.captureTarget(uint32_t(w));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->displayID, DisplayService::mainDisplayID());
    // The target keeps the position and size the window was created with.
    EXPECT_EQ(target->rect, (gfx::Rect{110, 120, 400, 300}));

    // Capturing has to start before the calls whose messages are read below.
    test::LogCapture logs;
    // A window 1 pixel wide: tiny rect, absent.
    Window thin = makeWindow(12, 40, 1, 300, "thin");
    EXPECT_FALSE(svc.captureTarget(uint32_t(thin)));
    const std::string tiny = "captureTarget: tiny rect for window " + std::to_string(thin) + ": (12.0, 40.0, 1.0, 300.0)";
    // The record may arrive after the call has returned, so the loop runs until it is found.
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Display", tiny).empty(); }, test::kMinuteMs));
    EXPECT_EQ(test::LogCapture::field(logs.find("Display", tiny).front(), "level"), "WARNING");
    // A window that disappears: not found, absent, no crash.
    XDestroyWindow(conn->raw(), w);
    // Already destroyed, so it must leave the list or it could be destroyed a second time.
    windows.erase(std::find(windows.begin(), windows.end(), w));
    // Without this the server might still know the window when the service asks for it.
    XSync(conn->raw(), False);
    EXPECT_FALSE(svc.captureTarget(uint32_t(w)));
    EXPECT_FALSE(svc.captureTarget(0xDEADBEEF));
    const std::string prefix = "captureTarget: window " + std::to_string(0xDEADBEEFu) + " not found in current list (count=";
    EXPECT_TRUE(test::pumpUntil([&] {
        // The message goes on with the number of windows, which varies, so only its beginning is
        // compared. rfind with position 0 matches only at the start.
        for (const auto& r : logs.records)
            if (test::LogCapture::field(r, "message").rfind(prefix, 0) == 0) return true;
        return false;
    }, test::kMinuteMs));
}
