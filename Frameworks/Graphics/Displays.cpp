/*
 * Builds a snapshot of the displays from RandR and answers questions about it. queryDisplays does
 * the talking to the X server, while the lookups and coordinateSpaceFor work on the list they are
 * passed, so one query can serve many of them consistently. currentDisplays and mainDisplayID
 * query again on each call, so two calls may see different layouts.
 */
#include "Frameworks/Graphics/Displays.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Status  // Xlib's macro; pelorin::Status is meant below

namespace pelorin::gfx {

Result<std::vector<DisplayInfo>> queryDisplays(XConnection& conn) {
    if (conn.isLost()) return XConnection::lostError();
    Display* dpy = conn.raw();
    std::vector<DisplayInfo> out;
    // Read once, so that all displays of one list carry the same scale even if another thread
    // changes it meanwhile.
    const double scale = pointScale();

    int evBase = 0, errBase = 0, major = 0, minor = 0;
    // Monitors need RandR 1.5: version 1.4 takes the fallback below, while 1.5 and 2.0 pass. The
    // version is asked only if the extension exists.
    bool haveMonitors = XRRQueryExtension(dpy, &evBase, &errBase) && XRRQueryVersion(dpy, &major, &minor) &&
                        (major > 1 || (major == 1 && minor >= 5));
    if (!haveMonitors) {
        // A lost connection can make the queries above fail too, and must not pass for an old
        // server with one screen.
        if (conn.isLost()) return XConnection::lostError();
        DisplayInfo d;
        d.id = static_cast<uint32_t>(conn.rootWindow());
        d.name = "screen";
        d.frame = {0, 0, double(DisplayWidth(dpy, conn.screenNumber())), double(DisplayHeight(dpy, conn.screenNumber()))};
        d.primary = true;
        d.scale = scale;
        out.push_back(d);
        return out;
    }

    XErrorTrap trap(conn);
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, conn.rootWindow(), True, &n);
    if (trap.failed()) {
        if (monitors) XRRFreeMonitors(monitors);
        return trap.error("XRRGetMonitors");
    }
    // A null array without an error gives an empty list, which is a success and not an error.
    for (int i = 0; i < n && monitors; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        DisplayInfo d;
        for (int k = 0; k < m.noutput; ++k) d.outputs.push_back(static_cast<uint32_t>(m.outputs[k]));
        d.id = !d.outputs.empty() ? d.outputs.front() : static_cast<uint32_t>(m.name);
        if (m.name != None) {
            if (char* s = XGetAtomName(dpy, m.name)) {
                // The string belongs to Xlib, so it is copied before being freed.
                d.name = s;
                XFree(s);
            }
        }
        d.frame = {double(m.x), double(m.y), double(m.width), double(m.height)};
        d.primary = m.primary != 0;
        d.scale = scale;
        out.push_back(std::move(d));
    }
    if (monitors) XRRFreeMonitors(monitors);
    // The trap is still open during the atom name requests in the loop; an error there discards
    // the whole list instead of returning displays with missing names.
    if (trap.failed()) return trap.error("XRRGetMonitors");
    return out;
}

std::optional<DisplayInfo> mainDisplay(const std::vector<DisplayInfo>& displays) {
    // Each rule gets a full pass, so a primary late in the list still beats an earlier monitor at
    // the origin.
    for (const auto& d : displays)
        if (d.primary) return d;
    // No primary (Xvfb sets none): the monitor at the root's origin, as the main display is at
    // the origin of global space; monitors added with --setmonitor elsewhere do not take over.
    for (const auto& d : displays)
        if (d.frame.contains(Point{0, 0})) return d;
    if (!displays.empty()) return displays.front();
    return std::nullopt;
}

std::optional<DisplayInfo> displayWithID(const std::vector<DisplayInfo>& displays, uint32_t id) {
    for (const auto& d : displays)
        if (d.id == id) return d;
    return std::nullopt;
}

std::optional<DisplayInfo> displayContaining(const std::vector<DisplayInfo>& displays, Point p) {
    for (const auto& d : displays)
        if (d.frame.contains(p)) return d;
    return std::nullopt;
}

CoordinateSpace coordinateSpaceFor(const std::vector<DisplayInfo>& displays) {
    CoordinateSpace cs;
    cs.scale = pointScale();
    // Without a main display the default rectangle stays, so root and global space then share
    // their origin.
    if (auto m = mainDisplay(displays)) cs.primaryRootPixels = m->frame;
    return cs;
}

Result<std::vector<DisplayInfo>> currentDisplays() {
    XConnection* c = XConnection::forCurrentThread();
    if (!c) return Error{"X11", 1, "Cannot open X display"};
    return queryDisplays(*c);
}

uint32_t mainDisplayID() {
    auto list = currentDisplays();
    // A failed query and an empty list both end as 0, so a caller who needs the reason has to use
    // currentDisplays().
    if (!list) return 0;
    auto m = mainDisplay(list.value());
    return m ? m->id : 0;
}

}  // namespace pelorin::gfx
