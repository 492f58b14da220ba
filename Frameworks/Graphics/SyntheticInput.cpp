/*
 * Injects button presses, button releases and whole key strokes through XTest. Press and release
 * are separate calls so that the pointer can be moved between them for a drag; each press needs
 * its release, or the button stays down.
 */
#include "Frameworks/Graphics/SyntheticInput.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace pelorin::gfx {

namespace {
Status button(XConnection& c, int b, bool down) {
    if (c.isLost()) return XConnection::lostError();
    XErrorTrap trap(c);
    XTestFakeButtonEvent(c.raw(), unsigned(b), down ? True : False, CurrentTime);
    if (trap.failed()) return trap.error("XTestFakeButtonEvent");
    return okStatus();
}
}  // namespace

Status pressButton(XConnection& c, int b) { return button(c, b, true); }
Status releaseButton(XConnection& c, int b) { return button(c, b, false); }

Status typeKey(XConnection& c, const std::string& name) {
    if (c.isLost()) return XConnection::lostError();
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return Error{"X11", 6, "No keysym " + name};
    // A valid keysym may still have no key in the current keyboard mapping, hence the second
    // check.
    KeyCode code = XKeysymToKeycode(c.raw(), sym);
    if (code == 0) return Error{"X11", 6, "No key for " + name};
    XErrorTrap trap(c);
    // No modifier is pressed, so a name that needs Shift gets its key without Shift.
    XTestFakeKeyEvent(c.raw(), code, True, CurrentTime);
    XTestFakeKeyEvent(c.raw(), code, False, CurrentTime);
    if (trap.failed()) return trap.error("XTestFakeKeyEvent");
    return okStatus();
}

}  // namespace pelorin::gfx
