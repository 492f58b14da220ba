#include "Frameworks/Graphics/XSession.h"

#include <X11/Xlib.h>

namespace pelorin::gfx {

void initializeXThreads() { XInitThreads(); }

bool canOpenDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace pelorin::gfx
