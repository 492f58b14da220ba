/*
 * Builds window descriptions from X properties. A listing first picks its source, the window
 * manager's client list or the root's children, both bottom to top, then walks it backwards and
 * reads each window in turn, dropping those that fail or are filtered out. A lookup by id uses the
 * same reader without the filters. Each public call interns its own atoms, and text from clients
 * is made valid UTF-8 before it is returned.
 */
#include "Frameworks/Graphics/Windows.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status  // Xlib's macro; pelorin::Status is meant below

#include <algorithm>

namespace pelorin::gfx {
namespace {

// Indexes both kAtomNames and Atoms, so a new entry goes before A_COUNT and at the same position
// in the name table.
enum AtomIndex {
    A_NET_SUPPORTING_WM_CHECK,
    A_NET_CLIENT_LIST,
    A_NET_CLIENT_LIST_STACKING,
    A_NET_WM_NAME,
    A_UTF8_STRING,
    A_NET_WM_PID,
    A_NET_FRAME_EXTENTS,
    A_NET_WM_WINDOW_TYPE,
    A_NET_WM_STATE,
    A_NET_WM_STATE_ABOVE,
    A_TYPE_DESKTOP,
    A_TYPE_DOCK,
    A_TYPE_UTILITY,
    A_TYPE_MENU,
    A_TYPE_DROPDOWN_MENU,
    A_TYPE_POPUP_MENU,
    A_TYPE_TOOLTIP,
    A_TYPE_NOTIFICATION,
    A_TYPE_COMBO,
    A_TYPE_DND,
    A_COUNT
};

// Same order as AtomIndex. A swapped pair would compile and quietly give the wrong atoms.
const char* kAtomNames[A_COUNT] = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

struct Atoms {
    Atom a[A_COUNT] = {};
    explicit Atoms(Display* dpy) {
        // Interns the whole table in one call instead of one round trip per name. The cast only
        // satisfies Xlib's signature.
        XInternAtoms(dpy, const_cast<char**>(kAtomNames), A_COUNT, False, a);
    }
    Atom operator[](int i) const { return a[i]; }
};

// 32-bit format property as a list of longs; empty when absent or of another type.
std::vector<unsigned long> longProperty(Display* dpy, Window w, Atom prop, Atom type) {
    std::vector<unsigned long> out;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so at most 65536 values are read.
    if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actualType, &actualFormat, &n, &after, &data) ==
            Success &&
        data) {
        // Xlib also reports Success when the property is missing or has another type, so type and
        // format decide whether the data is used.
        if (actualFormat == 32 && (type == AnyPropertyType || actualType == type)) {
            auto* longs = reinterpret_cast<unsigned long*>(data);
            // On 64-bit systems each 32-bit value fills an 8-byte long, and n counts values, not
            // bytes.
            out.assign(longs, longs + n);
        }
        XFree(data);
    }
    return out;
}

std::optional<std::string> utf8Property(Display* dpy, Window w, Atom prop, Atom utf8) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, utf8, &actualType, &actualFormat, &n, &after, &data) ==
            Success &&
        data) {
        // A property that exists but is empty gives an empty string, not nullopt, so a caller can
        // tell it from an absent one.
        if (actualType == utf8 && actualFormat == 8) out = std::string(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return out;
}

// Window titles and class names are whatever bytes their clients stored; everything that leaves
// this module is valid UTF-8, with U+FFFD in place of each byte that starts no valid sequence.
std::string validUtf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        // The lead byte sets the length and the first payload bits. 0x80 to 0xC1 and 0xF5 upwards
        // match no branch, leave len at 0 and are replaced below.
        const unsigned char c = s[i];
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        // A sequence cut off by the end of the input fails here, before the loop could read past
        // it. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values above U+10FFFF. E0 80 80 decodes to 0,
        // below 0x800, and is refused. Two-byte forms need no such test, since the lead byte C2
        // already starts at U+0080.
        if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips only the bad byte, so the next one gets its own chance as a start: E2 41 gives
            // U+FFFD followed by "A".
            ++i;
        }
    }
    return out;
}

std::optional<std::string> validUtf8(std::optional<std::string> in) {
    // An absent value stays absent instead of becoming an empty string.
    if (in) *in = validUtf8(*in);
    return in;
}

std::string latin1ToUtf8(const unsigned char* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // Latin-1 bytes equal their code points, so two bytes are enough: 0xE9 becomes C3 A9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> wmName(Display* dpy, Window w, Atom utf8) {
    XTextProperty tp{};
    if (!XGetWMName(dpy, w, &tp) || !tp.value) return std::nullopt;
    std::optional<std::string> out;
    if (tp.encoding == XA_STRING && tp.format == 8) {
        out = latin1ToUtf8(tp.value, tp.nitems);
    } else if (tp.encoding == utf8 && tp.format == 8) {
        out = std::string(reinterpret_cast<char*>(tp.value), tp.nitems);
    } else {
        char** list = nullptr;
        int count = 0;
        // Negative results are errors; a positive one counts characters that could not be
        // converted, and that text is still accepted. Only the first string of the list is used.
        if (Xutf8TextPropertyToTextList(dpy, &tp, &list, &count) >= Success && list) {
            if (count > 0 && list[0]) out = std::string(list[0]);
            XFreeStringList(list);
        }
    }
    XFree(tp.value);
    return out;
}

std::optional<std::string> processName(int64_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto comm = foundation::FileSystem::readText("/proc/" + std::to_string(pid) + "/comm");
    if (!comm) return std::nullopt;
    // Without a newline find gives npos and the whole text is kept.
    std::string name = comm->substr(0, comm->find('\n'));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.size() > 15) name.resize(15);  // the kernel's limit; a longer read is not a name
    if (name.empty()) return std::nullopt;
    return name;
}

// Gathers all facts about one window under a single trap. The window belongs to another client and
// can be destroyed between any two requests, so a failure at any point gives nullopt rather than a
// half-filled record.
std::optional<WindowInfo> readWindow(XConnection& conn, const Atoms& atoms, Window w, bool requireInputOutput) {
    Display* dpy = conn.raw();
    XErrorTrap trap(conn);
    XWindowAttributes attr{};
    if (!XGetWindowAttributes(dpy, w, &attr) || trap.failed()) return std::nullopt;
    // InputOnly windows draw nothing; they are dropped only when the caller asks for it.
    if (requireInputOutput && attr.c_class == InputOnly) return std::nullopt;

    WindowInfo info;
    info.id = static_cast<uint32_t>(w);
    info.onScreen = attr.map_state == IsViewable;

    int rx = 0, ry = 0;
    Window child = None;
    // The position in attr is relative to the parent, which may be a window manager's frame, so
    // the window's origin is translated to root coordinates instead.
    if (!XTranslateCoordinates(dpy, w, conn.rootWindow(), 0, 0, &rx, &ry, &child)) return std::nullopt;
    info.bounds = {double(rx), double(ry), double(attr.width), double(attr.height)};
    auto extents = longProperty(dpy, w, atoms[A_NET_FRAME_EXTENTS], XA_CARDINAL);
    if (extents.size() == 4) {
        // The property's order is left, right, top, bottom. An 800x600 window at (100, 130) with
        // extents 2, 2, 30, 2 becomes 804x632 at (98, 100).
        double l = double(extents[0]), r = double(extents[1]), t = double(extents[2]), b = double(extents[3]);
        info.bounds = {info.bounds.x - l, info.bounds.y - t, info.bounds.width + l + r, info.bounds.height + t + b};
    }

    info.title = utf8Property(dpy, w, atoms[A_NET_WM_NAME], atoms[A_UTF8_STRING]);
    // Tried only when the UTF-8 name is absent; an empty one counts as a title.
    if (!info.title) info.title = wmName(dpy, w, atoms[A_UTF8_STRING]);
    info.title = validUtf8(std::move(info.title));

    auto pid = longProperty(dpy, w, atoms[A_NET_WM_PID], XA_CARDINAL);
    // Going through uint32_t keeps just the 32 bits of the property, so the pid cannot turn out
    // negative.
    if (!pid.empty()) info.pid = static_cast<int64_t>(static_cast<uint32_t>(pid.front()));
    // The app's own name (WM_CLASS class) first; the kernel's 15-character process name only
    // when the window has none.
    {
        XClassHint hint{};
        if (XGetClassHint(dpy, w, &hint)) {
            if (hint.res_class && hint.res_class[0]) info.ownerName = std::string(hint.res_class);
            // Xlib allocates both strings separately, so each is freed, the unused res_name too.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (!info.ownerName && info.pid) info.ownerName = processName(*info.pid);
    info.ownerName = validUtf8(std::move(info.ownerName));

    int layer = kNormalLayer;
    // Only a starting value: a desktop or dock type replaces it, while a utility type takes the
    // larger of the two, so an override-redirect utility window stays at 101 instead of falling to
    // 3.
    if (attr.override_redirect) layer = kPopupLayer;
    for (unsigned long t : longProperty(dpy, w, atoms[A_NET_WM_WINDOW_TYPE], XA_ATOM)) {
        if (t == atoms[A_TYPE_DESKTOP]) layer = kDesktopLayer;
        else if (t == atoms[A_TYPE_DOCK]) layer = kDockLayer;
        else if (t == atoms[A_TYPE_UTILITY]) layer = std::max(layer, int(kFloatingLayer));
        else if (t == atoms[A_TYPE_MENU] || t == atoms[A_TYPE_DROPDOWN_MENU] || t == atoms[A_TYPE_POPUP_MENU] ||
                 t == atoms[A_TYPE_TOOLTIP] || t == atoms[A_TYPE_NOTIFICATION] || t == atoms[A_TYPE_COMBO] ||
                 t == atoms[A_TYPE_DND])
            layer = kPopupLayer;
        else
            continue;
        break;  // the first recognised type decides
    }
    // The above state lifts normal windows only; a dock keeps 20 and a desktop window keeps -1000.
    if (layer == kNormalLayer) {
        for (unsigned long s : longProperty(dpy, w, atoms[A_NET_WM_STATE], XA_ATOM))
            if (s == atoms[A_NET_WM_STATE_ABOVE]) layer = kFloatingLayer;
    }
    info.layer = layer;

    if (trap.failed()) return std::nullopt;  // vanished while we read it
    return info;
}

bool wmRunning(XConnection& conn, const Atoms& atoms) {
    Display* dpy = conn.raw();
    XErrorTrap trap(conn);
    auto check = longProperty(dpy, conn.rootWindow(), atoms[A_NET_SUPPORTING_WM_CHECK], XA_WINDOW);
    // Half of the test: the root names a check window, and that window must name itself through
    // the same property. A value left behind by a window manager that has exited fails the second
    // read.
    if (check.empty() || check.front() == None) return false;
    auto self = longProperty(dpy, Window(check.front()), atoms[A_NET_SUPPORTING_WM_CHECK], XA_WINDOW);
    if (trap.failed()) return false;
    return !self.empty() && self.front() == check.front();
}

}  // namespace

bool hasWindowManager(XConnection& conn) {
    if (conn.isLost()) return false;
    Atoms atoms(conn.raw());
    return wmRunning(conn, atoms);
}

Result<std::vector<WindowInfo>> listWindows(XConnection& conn, WindowListOptions options) {
    if (conn.isLost()) return XConnection::lostError();
    Display* dpy = conn.raw();
    Atoms atoms(dpy);

    std::vector<Window> bottomToTop;
    bool managed = false;
    if (wmRunning(conn, atoms)) {
        XErrorTrap trap(conn);
        auto stacking = longProperty(dpy, conn.rootWindow(), atoms[A_NET_CLIENT_LIST_STACKING], XA_WINDOW);
        // This fallback list holds the same clients, but EWMH orders it by first mapping, so
        // stackIndex then does not reflect stacking.
        if (stacking.empty()) stacking = longProperty(dpy, conn.rootWindow(), atoms[A_NET_CLIENT_LIST], XA_WINDOW);
        if (!stacking.empty()) {
            managed = true;
            for (auto w : stacking) bottomToTop.push_back(Window(w));
        }
    }
    // Also reached when a window manager runs but both of its lists are empty.
    if (!managed) {
        XErrorTrap trap(conn);
        Window rootRet = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, conn.rootWindow(), &rootRet, &parent, &children, &n) || trap.failed()) {
            if (children) XFree(children);
            return trap.error("XQueryTree");
        }
        // The ids are copied before Xlib's array is freed. With no children this is an empty
        // range.
        bottomToTop.assign(children, children + n);
        if (children) XFree(children);
    }
    if (conn.isLost()) return XConnection::lostError();

    std::vector<WindowInfo> out;
    int index = 0;
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
        // Among the root's children InputOnly windows are left out; clients named by the window
        // manager are taken as they are.
        auto info = readWindow(conn, atoms, *it, !managed);
        // Losing the connection makes each read fail, so without this check a cut-off list would
        // pass for a complete one.
        if (conn.isLost()) return XConnection::lostError();
        if (!info) continue;
        if (options.onScreenOnly && !info->onScreen) continue;
        if (options.excludeDesktopElements && info->layer == kDesktopLayer) continue;
        // Counts only windows that are kept, so indexes have no gaps: if the second of three is
        // filtered out, the others get 0 and 1.
        info->stackIndex = index++;
        out.push_back(std::move(*info));
    }
    return out;
}

Result<WindowInfo> windowByID(XConnection& conn, uint32_t windowID) {
    if (conn.isLost()) return XConnection::lostError();
    Atoms atoms(conn.raw());
    // InputOnly windows are accepted here, and stackIndex keeps its default 0, which says nothing
    // about the window's place.
    auto info = readWindow(conn, atoms, Window(windowID), false);
    // Tested before the empty result, so that a lost connection is not reported as a window that
    // does not exist.
    if (conn.isLost()) return XConnection::lostError();
    if (!info) return Error{"X11", 3, "No window " + std::to_string(windowID)};
    return *info;
}

}  // namespace pelorin::gfx
