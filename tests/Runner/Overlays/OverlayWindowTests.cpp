/*
 * Checks how the overlay windows behave towards the window system: their stacking order by level,
 * and the state hints and focus flags of a floating panel. The answers come from the X server and
 * not from the widgets' own fields, so the windows must be shown and the event loop must run
 * before anything is read. The two helpers turn X's raw window and atom lists into values that the
 * tests can compare.
 */
#include "Runner/Overlays/AreaSelection/AreaPreviewOverlay.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Overlays/Camera/SyntheticCamera.h"
#include "Runner/Overlays/Indicator/RecordingIndicator.h"
#include "Runner/Overlays/OverlayTestSupport.h"
#include "Runner/Overlays/OverlayWindow.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The position in a list that runs from the bottom window to the top one, so a smaller index means
// further below. Gives -1 when the window is not in the list.
int stackIndex(const std::vector<uint32_t>& order, QWidget* w) {
    auto it = std::find(order.begin(), order.end(), uint32_t(w->winId()));
    return it == order.end() ? -1 : int(it - order.begin());
}

// The names of the window's _NET_WM_STATE atoms, at most 64 of them. A window without the property
// gives an empty list.
std::vector<std::string> netWmState(gfx::XConnection& c, QWidget* w) {
    std::vector<std::string> out;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c.raw(), Window(w->winId()), XInternAtom(c.raw(), "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &n, &after, &data) == Success && data) {
        // Xlib returns 32-bit items as an array of longs, which matches Atom, so the buffer can be
        // read as atoms directly.
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            char* name = XGetAtomName(c.raw(), atoms[i]);
            out.emplace_back(name);
            // Both the name and the property buffer belong to the caller; the name was copied into
            // the vector just before.
            XFree(name);
        }
        XFree(data);
    }
    return out;
}

TEST(OverlayWindows, LevelsStayInOrderWhateverTheOrderOfShowing) {
    REQUIRE_DISPLAY();
    auto screen = *OverlayScreens::main();
    // Shown from the highest level down, so that only the stacker can put them in order.
    AreaPreviewOverlay::flash(screen.id, {10, 10, 100, 100}, 0);
    RecordingIndicator indicator;
    indicator.setState(IndicatorState::recording, false, nullptr, [] { return std::string("00:00:01"); });
    OptionPickerPopover popover("Select Display", {});
    popover.loadView();
    orderFront(&popover);
    auto cameras = std::make_shared<test::SyntheticCameraSystem>();
    cameras->cameras = {{"synthetic:1", "Synthetic", "/dev/null"}};
    CameraOverlay camera(cameras);
    camera.show(std::nullopt, __FILE__, __LINE__, [](auto) {});
    // Gives the windows time to be mapped and restacked before the order is read.
    test::pumpFor(200);

    // One snapshot serves all four lookups, so the indices can be compared with each other.
    auto order = gfx::stackingOrder();
    int cam = stackIndex(order, camera.window());
    int pop = stackIndex(order, &popover);
    int ind = stackIndex(order, indicator.panel());
    int flash = stackIndex(order, AreaPreviewOverlay::shared()->previewWindow());
    // Needed before the comparisons: a missing window has index -1 and would pass as lying below
    // the others.
    ASSERT_TRUE(cam >= 0 && pop >= 0 && ind >= 0 && flash >= 0);
    EXPECT_LT(cam, pop) << "the camera overlay (3) below the popover (4)";
    EXPECT_LT(pop, ind) << "the popover below the indicator (25)";
    EXPECT_LT(ind, flash) << "the indicator below the area preview (1000)";
    // The preview is a shared object and not a local one, so leaving the test would not take it
    // down.
    hideAreaPreview();
}

TEST(OverlayWindows, FloatingPanelsAreStickyAndLeftOutOfTaskbars) {
    REQUIRE_DISPLAY();
    auto conn = gfx::XConnection::open();
    ASSERT_TRUE(conn);
    RecordingIndicator indicator;
    indicator.setState(IndicatorState::recording, false, nullptr, nullptr);
    // The hints are read from the server, so the panel has to be on screen first.
    ASSERT_TRUE(test::waitShown(indicator.panel()));
    auto state = netWmState(*conn.value(), indicator.panel());
    for (const char* s : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                          "_NET_WM_STATE_ABOVE"})
        EXPECT_NE(std::find(state.begin(), state.end(), s), state.end()) << s;
    // Showing the indicator must not take the keyboard focus from the window the user is working
    // in.
    QWidget* panel = indicator.panel();
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel->isActiveWindow());
}

}  // namespace
}  // namespace pelorin
