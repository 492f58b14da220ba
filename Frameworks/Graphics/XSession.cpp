#include "Frameworks/Graphics/XSession.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xge.h>
#include <X11/extensions/XInput2.h>

#include <mutex>

namespace pelorin::gfx {
namespace {

// The connection that keeps the shared extension records alive; never closed.
Display* gRecordHolder = nullptr;

void holdSharedExtensionRecords() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;  // no display: nothing of X will run
    int event = 0, error = 0;
    XGEQueryExtension(display, &event, &error);
    int major = 2, minor = 0;
    XIQueryVersion(display, &major, &minor);
    gRecordHolder = display;
}

}  // namespace

void initializeXThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        holdSharedExtensionRecords();
    });
}

bool canOpenDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace pelorin::gfx
