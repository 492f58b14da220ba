/*
 * Writes EWMH states on an overlay window and answers questions about the screen: compositor,
 * window manager, stacking of the root's children. Each public function takes the calling thread's
 * connection, gives up with an error, false or an empty list when there is none, and sets an error
 * trap before its first request. Atoms are looked up by name on each call, so no state is kept
 * between calls.
 */
#include "Frameworks/Graphics/OverlayWindowHints.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <string>

namespace pelorin::gfx {

namespace {

Atom atom(Display* dpy, const char* name) {
    return XInternAtom(dpy, name, False);
}

// Adds one state atom to the window's _NET_WM_STATE property (unmapped windows) or asks the
// window manager for it (mapped ones); both, since mapping may be under way.
void addState(XConnection& c, Window w, Atom state, bool mapped) {
    Display* dpy = c.raw();
    Atom netState = atom(dpy, "_NET_WM_STATE");
    // Format 32 data is passed to Xlib as an array of C longs, which is what an Atom is. Appending
    // keeps the states that earlier calls added; replacing would leave only the last one.
    XChangeProperty(dpy, w, netState, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*>(&state), 1);
    if (!mapped) return;
    // Zeroed, so l[2], the second state a message may carry, stays 0 and each message changes one
    // state.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = netState;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    e.xclient.data.l[1] = long(state);
    e.xclient.data.l[3] = 1;  // source: an application
    // Sent to the root with these two masks, because the window manager listens there through
    // substructure redirection, not on the client window.
    XSendEvent(dpy, c.rootWindow(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

bool isMapped(XConnection& c, Window w) {
    XWindowAttributes a{};
    // A window that cannot be read counts as unmapped, so only the property is written for it.
    if (!XGetWindowAttributes(c.raw(), w, &a)) return false;
    return a.map_state != IsUnmapped;
}

}  // namespace

Status applyOverlayHints(uint32_t window, const OverlayHints& hints) {
    XConnection* c = XConnection::forCurrentThread();
    if (!c) return XConnection::lostError();
    Display* dpy = c->raw();
    XErrorTrap trap(*c);
    Window w = window;
    bool mapped = isMapped(*c, w);
    if (hints.sticky) {
        // Format 32 sends the low 32 bits of each long, here all ones.
        long all = 0xFFFFFFFFL;
        XChangeProperty(dpy, w, atom(dpy, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&all), 1);
        addState(*c, w, atom(dpy, "_NET_WM_STATE_STICKY"), mapped);
    }
    if (hints.skipTaskbar) addState(*c, w, atom(dpy, "_NET_WM_STATE_SKIP_TASKBAR"), mapped);
    if (hints.skipPager) addState(*c, w, atom(dpy, "_NET_WM_STATE_SKIP_PAGER"), mapped);
    if (hints.above) addState(*c, w, atom(dpy, "_NET_WM_STATE_ABOVE"), mapped);
    if (trap.failed()) return trap.error("overlay hints");
    return okStatus();
}

bool compositingManagerRunning() {
    XConnection* c = XConnection::forCurrentThread();
    if (!c) return false;
    XErrorTrap trap(*c);
    // Screen 0 gives _NET_WM_CM_S0.
    std::string name = "_NET_WM_CM_S" + std::to_string(c->screenNumber());
    return XGetSelectionOwner(c->raw(), atom(c->raw(), name.c_str())) != None;
}

bool windowManagerRunning() {
    XConnection* c = XConnection::forCurrentThread();
    if (!c) return false;
    Display* dpy = c->raw();
    XErrorTrap trap(*c);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(dpy, c->rootWindow(), atom(dpy, "_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                                    XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
                 data && n == 1;
    // The id is copied out before the buffer that holds it is freed.
    Window check = found ? *reinterpret_cast<Window*>(data) : None;
    if (data) XFree(data);
    if (!found) return false;
    XWindowAttributes a{};
    // The property can outlast the window manager that set it, so the window it names must still
    // exist.
    return XGetWindowAttributes(dpy, check, &a) && !trap.failed();
}

std::vector<uint32_t> stackingOrder() {
    std::vector<uint32_t> out;
    XConnection* c = XConnection::forCurrentThread();
    if (!c) return out;
    XErrorTrap trap(*c);
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(c->raw(), c->rootWindow(), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) out.push_back(uint32_t(children[i]));
        if (children) XFree(children);
    }
    return out;
}

}  // namespace pelorin::gfx
