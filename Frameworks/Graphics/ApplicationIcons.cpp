/*
 * Searches the X window tree breadth first for a window that carries the wanted process id, then
 * picks the largest picture from its icon property. The candidate list is both the queue and the
 * record of the walk: children are appended while it is being read. One error trap spans the walk,
 * because windows of other programs can vanish between two requests.
 */
#include "Frameworks/Graphics/ApplicationIcons.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace pelorin::gfx {

namespace {

// Returns an empty vector when the property is missing or has another type or format; a property
// longer than maxLongs items is cut there.
std::vector<unsigned long> cardinals(Display* dpy, Window w, Atom property, long maxLongs) {
    std::vector<unsigned long> out;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, maxLongs, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32) {
        auto* v = reinterpret_cast<unsigned long*>(data);  // 32-bit items arrive as longs
        out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
}

std::optional<IconImage> largestIcon(const std::vector<unsigned long>& v) {
    std::optional<IconImage> best;
    size_t i = 0;
    while (i + 2 <= v.size()) {
        size_t w = v[i], h = v[i + 1];
        // The data is a run of images, each a width, a height and then width * height pixels, so a
        // 2x2 image takes 6 items. A zero, oversized or cut-off image ends the scan, and the best
        // one before it is kept. The 1024 limit is tested before the product is used.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || i + 2 + w * h > v.size()) break;
        if (!best || int(w * h) > best->width * best->height) {
            IconImage img{int(w), int(h), {}};
            img.argb.reserve(w * h);
            for (size_t k = 0; k < w * h; ++k) img.argb.push_back(uint32_t(v[i + 2 + k]));
            best = std::move(img);
        }
        i += 2 + w * h;
    }
    return best;
}

}  // namespace

std::optional<IconImage> applicationIcon(int64_t pid) {
    XConnection* c = XConnection::forCurrentThread();
    if (!c || pid <= 0) return std::nullopt;
    Display* dpy = c->raw();
    XErrorTrap trap(*c);
    Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom wmIcon = XInternAtom(dpy, "_NET_WM_ICON", False);
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, c->rootWindow(), &root, &parent, &children, &n)) return std::nullopt;
    std::optional<IconImage> found;
    // Top-level windows and, under a window manager, the client windows inside its frames.
    std::vector<Window> candidates(children, children + n);
    if (children) XFree(children);
    // Loops by index because push_back below can reallocate the vector, which would invalidate
    // iterators.
    for (size_t i = 0; i < candidates.size() && !found && i < 4096; ++i) {
        Window w = candidates[i];
        auto p = cardinals(dpy, w, wmPid, 1);
        if (!p.empty() && int64_t(p[0]) == pid) {
            // A matching window without a usable icon does not end the search: its children and
            // the remaining windows are still tried.
            found = largestIcon(cardinals(dpy, w, wmIcon, 1 << 20));
            if (found) break;
        }
        Window r2 = None, p2 = None, *kids = nullptr;
        unsigned k = 0;
        if (XQueryTree(dpy, w, &r2, &p2, &kids, &k) && kids) {
            for (unsigned j = 0; j < k && candidates.size() < 4096; ++j) candidates.push_back(kids[j]);
            XFree(kids);
        }
    }
    trap.clear();
    return found;
}

}  // namespace pelorin::gfx
