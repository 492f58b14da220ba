/*
 * Fetches the current cursor picture through XFixes and reports when it changes.
 * currentCursorImage copies what Xlib hands out into memory of its own and checks the size before
 * returning it. The watcher asks for cursor events when built, drains them in poll() and withdraws
 * the request when destroyed, so the connection must outlive it. A watcher that could not be set
 * up answers true from each poll, so a caller that refetches on true still stays current.
 */
#include "Frameworks/Graphics/CursorImage.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#undef Status  // Xlib's macro; pelorin::Status is meant below

namespace pelorin::gfx {

std::vector<uint8_t> CursorImage::rgbaPremultiplied() const {
    std::vector<uint8_t> out(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t p = argb[i];
        // Shifts make the byte order independent of the host: 0x80402010 becomes 40 20 10 80 in
        // hex.
        out[i * 4 + 0] = uint8_t((p >> 16) & 0xFF);
        out[i * 4 + 1] = uint8_t((p >> 8) & 0xFF);
        out[i * 4 + 2] = uint8_t(p & 0xFF);
        out[i * 4 + 3] = uint8_t((p >> 24) & 0xFF);
    }
    return out;
}

// Where unsigned long has 64 bits the array cannot be reinterpreted as 32-bit pixels, so each
// element is narrowed on its own.
std::vector<uint32_t> argbFromLongs(const unsigned long* pixels, size_t count) {
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint32_t>(pixels[i] & 0xFFFFFFFFul);
    return out;
}

bool hasXFixes(XConnection& conn) {
    if (conn.isLost()) return false;
    int ev = 0, err = 0;
    if (!XFixesQueryExtension(conn.raw(), &ev, &err)) return false;
    int major = 0, minor = 0;
    if (!XFixesQueryVersion(conn.raw(), &major, &minor)) return false;
    return major >= 2;
}

Result<CursorImage> currentCursorImage(XConnection& conn) {
    if (conn.isLost()) return XConnection::lostError();
    if (!hasXFixes(conn)) return Error{"X11", 5, "XFixes is not available"};
    XErrorTrap trap(conn);
    XFixesCursorImage* img = XFixesGetCursorImage(conn.raw());
    if (!img || trap.failed()) {
        if (img) XFree(img);
        return trap.error("XFixesGetCursorImage");
    }
    CursorImage out;
    out.width = img->width;
    out.height = img->height;
    out.hotX = img->xhot;
    out.hotY = img->yhot;
    out.serial = img->cursor_serial;
    if (img->name) out.name = img->name;
    // Both factors are widened first, because width and height are unsigned shorts whose product
    // can overflow an int.
    size_t count = size_t(img->width) * size_t(img->height);
    if (img->pixels && count > 0) out.argb = argbFromLongs(img->pixels, count);
    XFree(img);
    // This also catches a missing pixel array, which leaves argb empty while the size is set, so a
    // successful result has exactly width * height pixels.
    if (out.width <= 0 || out.height <= 0 || out.argb.size() != size_t(out.width) * size_t(out.height))
        return Error{"X11", 6, "Empty cursor image"};
    return out;
}

CursorChangeWatcher::CursorChangeWatcher(XConnection& conn) : conn_(conn) {
    if (conn_.isLost()) return;
    int err = 0;
    if (!XFixesQueryExtension(conn_.raw(), &eventBase_, &err)) return;
    int major = 0, minor = 0;
    XFixesQueryVersion(conn_.raw(), &major, &minor);
    if (major < 2) return;
    XErrorTrap trap(conn_);
    XFixesSelectCursorInput(conn_.raw(), conn_.rootWindow(), XFixesDisplayCursorNotifyMask);
    active_ = !trap.failed();
}

CursorChangeWatcher::~CursorChangeWatcher() {
    if (active_ && !conn_.isLost()) {
        XErrorTrap trap(conn_);
        // An empty mask ends the selection, so the connection, which lives on, no longer receives
        // these events.
        XFixesSelectCursorInput(conn_.raw(), conn_.rootWindow(), 0);
    }
}

bool CursorChangeWatcher::poll() {
    bool changed = first_ || !active_;
    first_ = false;
    if (!active_ || conn_.isLost()) return true;
    Display* dpy = conn_.raw();
    // Events of other kinds are taken off the queue and dropped here, so the connection should not
    // be shared with code that waits for its own events. Several cursor changes give a single
    // true, and lastSerial_ keeps the newest.
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == eventBase_ + XFixesCursorNotify) {
            auto* cn = reinterpret_cast<XFixesCursorNotifyEvent*>(&ev);
            lastSerial_ = cn->cursor_serial;
            changed = true;
        }
        if (conn_.isLost()) return true;
    }
    return changed;
}

}  // namespace pelorin::gfx
