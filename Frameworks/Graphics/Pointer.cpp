/*
 * Reads the pointer position and injects motion and clicks through XTest. Each function checks for
 * a lost connection first; the two that inject also ask the server for the extension, then collect
 * X errors in a trap and return them as a Status.
 */
#include "Frameworks/Graphics/Pointer.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status  // Xlib's macro; pelorin::Status is meant below

#include <cmath>

namespace pelorin::gfx {

Result<Point> queryPointer(XConnection& conn) {
    if (conn.isLost()) return XConnection::lostError();
    XErrorTrap trap(conn);
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    Bool same = XQueryPointer(conn.raw(), conn.rootWindow(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // Checked before the return value, since a failed request must not be reported as a pointer on
    // another screen.
    if (trap.failed()) return trap.error("XQueryPointer");
    if (!same) return Error{"X11", 2, "The pointer is on another X screen"};
    return Point{double(rx), double(ry)};
}

bool hasXTest(XConnection& conn) {
    if (conn.isLost()) return false;
    int ev = 0, err = 0, major = 0, minor = 0;
    return XTestQueryExtension(conn.raw(), &ev, &err, &major, &minor);
}

Status movePointer(XConnection& conn, Point p) {
    if (conn.isLost()) return XConnection::lostError();
    if (!hasXTest(conn)) return Error{"X11", 4, "XTest is not available"};
    XErrorTrap trap(conn);
    // Rounds halves away from zero: 10.5 becomes 11. The last argument is a delay in milliseconds;
    // CurrentTime is 0, so there is no wait.
    XTestFakeMotionEvent(conn.raw(), conn.screenNumber(), int(std::lround(p.x)), int(std::lround(p.y)), CurrentTime);
    if (trap.failed()) return trap.error("XTestFakeMotionEvent");
    return okStatus();
}

Status click(XConnection& conn, int button) {
    if (conn.isLost()) return XConnection::lostError();
    if (!hasXTest(conn)) return Error{"X11", 4, "XTest is not available"};
    XErrorTrap trap(conn);
    XTestFakeButtonEvent(conn.raw(), unsigned(button), True, CurrentTime);
    // Without the release the server would go on treating the button as held.
    XTestFakeButtonEvent(conn.raw(), unsigned(button), False, CurrentTime);
    if (trap.failed()) return trap.error("XTestFakeButtonEvent");
    return okStatus();
}

}  // namespace pelorin::gfx
