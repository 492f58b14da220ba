/*
 * Produces pictures of a screen rectangle or of a single window from XComposite's off-screen
 * window contents, so that chosen windows can be left out. Each grab() adopts a pending filter,
 * drains the X events, then takes one of three paths: one window's pixmap, the plain ScreenGrabber
 * when no filtering is needed, or the wallpaper with the drawn windows painted over it. With
 * change tracking, damage kept per window narrows the result to patches or to an unchanged frame.
 * State carries the caches between grabs, and needWhole and lastPath tell when damage alone cannot
 * describe the difference from the previous picture.
 */
#include "Frameworks/Capture/CompositeFrameSource.h"

#include "Frameworks/Capture/ChangedArea.h"
#include "Frameworks/Capture/ScreenGrabber.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#undef Status
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

namespace pelorin::capture {

namespace {

Error sourceError(int code, std::string text) { return Error{"ScreenGrabber", code, std::move(text)}; }

// Rectangles that merely share an edge give the empty rectangle, not one of zero width at that
// edge.
ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// XDestroyImage frees the pixel data along with the structure, so an image whose data lives
// elsewhere needs its data pointer cleared before this runs.
struct XImageDeleter {
    void operator()(XImage* i) const {
        if (i) XDestroyImage(i);
    }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

}  // namespace

// Probes over a connection of its own that ends with the call. A display that cannot be opened
// counts as not available.
bool compositingAvailable(const std::string& displayName) {
    auto conn = gfx::XConnection::open(displayName);
    if (!conn) return false;
    Display* dpy = conn.value()->raw();
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(dpy, &ev, &err)) return false;
    XCompositeQueryVersion(dpy, &major, &minor);
    if (major == 0 && minor < 2) return false;  // named pixmaps need 0.2
    if (!XFixesQueryExtension(dpy, &ev, &err)) return false;
    return XShmQueryExtension(dpy);
}

struct CompositeFrameSource::State {
    std::unique_ptr<gfx::XConnection> conn;
    Display* dpy = nullptr;
    Window root = 0;
    int screenWidth = 0, screenHeight = 0;
    Atom rootPmapAtoms[2] = {0, 0};

    // Guards pendingFilter alone. The rectangle, tracking mode, carried patches and caches are
    // used without a lock, so the calls that touch them must not overlap with grab().
    std::mutex filterMutex;
    std::optional<CompositeFilter> pendingFilter;
    CompositeFilter filter;
    // Root pixels. While a window is recorded alone, each grab that finds it on the screen moves
    // this to the window's outer frame.
    ScreenRect rect;
    std::unique_ptr<ScreenGrabber> plain;  // the fast path, over the same rectangle
    std::string displayName;

    // Each entry is a server-side resource this class must free. A named pixmap keeps the old
    // contents after its window is resized, so entries are dropped on events and on failed reads.
    std::unordered_map<Window, Pixmap> pixmaps;  // top-level window -> its named pixmap
    // One shared-memory segment (screen-sized) for reading pixmaps of the screen's depth.
    XShmSegmentInfo shm{};
    size_t shmCapacity = 0;
    bool shmTried = false;
    // Change tracking.
    FrameSource::ChangeTracking tracking = FrameSource::ChangeTracking::none;
    int damageEventBase = -1;                   // -1: no XDamage
    XserverRegion region = 0;
    std::unordered_map<Window, Damage> damages;  // top-level window -> its damage
    // Asks for a full picture next time. It is cleared when a full picture has been made or the
    // plain grabber takes over, so a failed attempt leaves the request standing.
    bool needWhole = true;
    std::vector<VideoFrame::Patch> carried;     // patches of frames the consumer lost (frame pixels)
    bool sceneChanged = true;                   // windows stacked, moved, resized, mapped or gone
    // The plain grabber and the window pixmaps track changes separately, so a switch of path makes
    // the next picture a whole one.
    enum class Path { none, plain, composed, windowAlone } lastPath = Path::none;
    ScreenRect lastRect;
    // Tightly packed rows of lastW x lastH pixels. Patches are written into it as well, so a
    // repeated picture is not older than the last one delivered.
    std::vector<uint8_t> lastPicture;            // window alone: repeated while the window is away
    // The stack and the filter's top-level windows, read again only after X reported a change.
    bool stackDirty = true;
    struct Child {
        Window window;
        ScreenRect frame;  // border included, root pixels
        int depth;
        bool shaped;
        int border;
    };
    std::vector<Child> stack;
    std::set<Window> excludedTops;
    // No value means no include list; an empty set means that no window is drawn and just the
    // wallpaper shows.
    std::optional<std::set<Window>> includedTops;
    int lastW = 0, lastH = 0;

    // Also runs when open() gave up halfway, so some of these requests may refer to things that
    // were never set up; the traps absorb the resulting errors. On a lost connection the X
    // requests are skipped.
    ~State() {
        if (!dpy) return;
        if (shm.shmaddr) {
            if (!conn->isLost()) {
                gfx::XErrorTrap trap(*conn);
                XShmDetach(dpy, &shm);
                XSync(dpy, False);
                trap.failed();
            }
            // Detaching is local to this process and is due even when the connection is gone.
            shmdt(shm.shmaddr);
        }
        if (!conn->isLost()) {
            gfx::XErrorTrap trap(*conn);
            for (auto& [w, p] : pixmaps) XFreePixmap(dpy, p);
            for (auto& [w, d] : damages) XDamageDestroy(dpy, d);
            if (region) XFixesDestroyRegion(dpy, region);
            XCompositeUnredirectSubwindows(dpy, root, CompositeRedirectAutomatic);
            XSelectInput(dpy, root, NoEventMask);
            trap.failed();
        }
    }

    void dropPixmap(Window w) {
        auto it = pixmaps.find(w);
        if (it == pixmaps.end()) return;
        gfx::XErrorTrap trap(*conn);
        XFreePixmap(dpy, it->second);
        trap.failed();
        pixmaps.erase(it);
    }

    // Pixmaps become stale when their window is resized, unmapped, reparented or destroyed.
    void processEvents() {
        // XNextEvent blocks on an empty queue, so it is called only while XPending reports
        // something.
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            // Damage events serve no purpose here, but they still have to be taken off the queue
            // or it would grow.
            if (damageEventBase >= 0 && e.type == damageEventBase + XDamageNotify) continue;  // read with XDamageSubtract
            if (e.type == PropertyNotify) {  // the root's properties: only a new wallpaper matters
                // A new wallpaper changes the picture but not the windows, so the stack is not
                // read again for it.
                if (e.xproperty.atom == rootPmapAtoms[0] || e.xproperty.atom == rootPmapAtoms[1]) sceneChanged = true;
                continue;
            }
            stackDirty = true;  // any change of the top-level windows: read the stack again
            sceneChanged = true;
            switch (e.type) {
                // A plain move or restack drops the pixmap too; the cost is naming it once more at
                // the next drawing.
                case ConfigureNotify: dropPixmap(e.xconfigure.window); break;
                case UnmapNotify: dropPixmap(e.xunmap.window); break;
                case DestroyNotify:
                    dropPixmap(e.xdestroywindow.window);
                    damages.erase(e.xdestroywindow.window);  // the server freed it with the window
                    break;
                case ReparentNotify: dropPixmap(e.xreparent.window); break;
                default: break;
            }
        }
    }

    // Names the window's pixmap on first use and keeps it. Nothing is cached on failure, so the
    // next call tries again.
    std::optional<Pixmap> pixmapOf(Window w) {
        if (auto it = pixmaps.find(w); it != pixmaps.end()) return it->second;
        gfx::XErrorTrap trap(*conn);
        Pixmap p = XCompositeNameWindowPixmap(dpy, w);
        if (trap.failed() || !p) return std::nullopt;
        pixmaps.emplace(w, p);
        return p;
    }

    // The child of the root that holds `w` (itself when it is one).
    std::optional<Window> topLevelOf(Window w) {
        gfx::XErrorTrap trap(*conn);
        for (int depth = 0; depth < 64; ++depth) {
            Window rootRet = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &rootRet, &parent, &children, &n)) return std::nullopt;
            if (children) XFree(children);
            if (trap.failed()) return std::nullopt;
            // A parent of 0 means `w` is the root itself.
            if (parent == root || parent == 0) return w;
            w = parent;
        }
        return std::nullopt;
    }

    // Ids that no longer resolve are left out, and several windows inside one frame collapse into
    // a single entry.
    std::set<Window> topLevels(const std::vector<uint32_t>& ids) {
        std::set<Window> out;
        for (uint32_t id : ids)
            if (auto t = topLevelOf(id)) out.insert(*t);
        return out;
    }

    // The mapped, viewable top-level windows, bottom to top.
    std::vector<Child> viewableChildren() {
        std::vector<Child> out;
        gfx::XErrorTrap trap(*conn);
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        // XQueryTree lists children from bottom to top, which is the order the painting relies on.
        if (!XQueryTree(dpy, root, &rootRet, &parent, &children, &n)) return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            // A window can vanish between the tree query and this one; it is skipped and the trap
            // absorbs the error.
            if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
            // InputOnly windows have no pixels to draw.
            if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
            Bool bShaped = False, cShaped = False;
            int bx, by, cx, cy;
            unsigned bw, bh, cw, ch;
            XShapeQueryExtents(dpy, children[i], &bShaped, &bx, &by, &bw, &bh, &cShaped, &cx, &cy, &cw, &ch);
            // For a child of the root, a.x and a.y give the outer corner of the border, while
            // a.width and a.height leave the border out. A 100 x 50 window with a 2 pixel border
            // gives a 104 x 54 frame.
            out.push_back({children[i], {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width}, a.depth,
                           bShaped == True, a.border_width});
        }
        if (children) XFree(children);
        trap.failed();
        return out;
    }

    bool tracksDamage() const { return tracking != FrameSource::ChangeTracking::none && damageEventBase >= 0; }

    // Starts watching `w`'s damage; false when it was not watched yet (its changes are unknown).
    bool watch(Window w) {
        if (damages.count(w)) return true;
        gfx::XErrorTrap trap(*conn);
        Damage d = XDamageCreate(dpy, w, XDamageReportNonEmpty);
        if (!trap.failed() && d) damages.emplace(w, d);
        return false;
    }

    // Adds `w`'s damage since the last call (root pixels; `origin` is its pixmap's root position,
    // border included) to `out`. False when it could not be read.
    bool takeDamage(Window w, int originX, int originY, int border, std::vector<ScreenRect>& out) {
        auto it = damages.find(w);
        if (it == damages.end()) return false;
        gfx::XErrorTrap trap(*conn);
        // Moves the accumulated damage into `region` and empties it in one request, so changes
        // made after this point count for the next call. The one region is reused for every
        // window.
        XDamageSubtract(dpy, it->second, 0, region);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(dpy, region, &count);
        // Damage is measured from the window's origin inside its border. With the frame at (100,
        // 50) and a border of 2, damage at (10, 5) lands at root (112, 57).
        for (int i = 0; rects && i < count; ++i)
            out.push_back({originX + border + rects[i].x, originY + border + rects[i].y, rects[i].width, rects[i].height});
        if (rects) XFree(rects);
        return !trap.failed();
    }

    // The wallpaper's pixmap (the root pixmap properties), or none.
    Pixmap wallpaper() {
        for (Atom atom : rootPmapAtoms) {
            if (!atom) continue;
            gfx::XErrorTrap trap(*conn);
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const int ok = XGetWindowProperty(dpy, root, atom, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after, &data);
            Pixmap pm = 0;
            // Xlib hands 32-bit property items back as longs, which is the size of a Pixmap, so
            // the cast reads one whole item even where long is 64 bits.
            if (ok == Success && data && count == 1 && format == 32) pm = *reinterpret_cast<Pixmap*>(data);
            if (data) XFree(data);
            if (pm && !trap.failed()) return pm;
        }
        return 0;
    }

    // The wallpaper `pm` under `r`, or black.
    void fillBackground(std::vector<uint8_t>& buf, const ScreenRect& r, Pixmap pm) {
        // Black stays in place if the wallpaper cannot be read, for example when `r` reaches
        // beyond the pixmap and the server refuses the request.
        std::fill(buf.begin(), buf.end(), 0);
        if (!pm) return;
        gfx::XErrorTrap trap(*conn);
        XImagePtr img(XGetImage(dpy, pm, r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap));
        if (trap.failed() || !img || img->bits_per_pixel != 32) return;
        for (int y = 0; y < r.height; ++y)
            std::memcpy(buf.data() + size_t(y) * size_t(r.width) * 4, img->data + size_t(y) * size_t(img->bytes_per_line),
                        size_t(r.width) * 4);
        // The fourth byte holds no colour; clearing it matches the black fill.
        for (size_t i = 3; i < buf.size(); i += 4) buf[i] = 0;
    }

    // Attaches the pixmap-reading segment once; false when the server refuses shared memory.
    bool attachShm() {
        // One attempt per source: after a failure shmaddr stays null and readers go on with
        // XGetImage without asking again.
        if (shmTried) return shm.shmaddr != nullptr;
        shmTried = true;
        if (!XShmQueryExtension(dpy)) return false;
        shmCapacity = size_t(screenWidth) * size_t(screenHeight) * 4;
        shm.shmid = shmget(IPC_PRIVATE, shmCapacity, IPC_CREAT | 0600);
        if (shm.shmid < 0) return false;
        shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
            // The destructor and the test at the top take a null address to mean no segment, so
            // shmat's -1 must not be left here.
            shm.shmaddr = nullptr;
            shmctl(shm.shmid, IPC_RMID, nullptr);
            return false;
        }
        shm.readOnly = False;
        gfx::XErrorTrap trap(*conn);
        const Bool attached = XShmAttach(dpy, &shm);
        // Waits until the server has handled the attach. The segment is marked for removal next,
        // and a server that had not attached yet could no longer rely on finding it.
        XSync(dpy, False);
        const bool failed = trap.failed();
        // The system keeps a removed segment until its last user detaches, so it cannot outlive
        // the process and the server even after a crash.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (failed || !attached) {
            shmdt(shm.shmaddr);
            shm.shmaddr = nullptr;
            return false;
        }
        return true;
    }

    struct PixmapPixels {
        XImagePtr image;  // XGetImage's; none when read through the segment
        const uint8_t* data = nullptr;
        int stride = 0;
    };

    // Reads (x, y, w, h) of a pixmap of depth `depth` as 32-bit pixels: through the shared segment
    // when the depth is the screen's (valid until the next read), else with XGetImage. No data on failure.
    PixmapPixels readPixmap(Pixmap pm, int depth, int x, int y, int w, int h) {
        PixmapPixels out;
        const int screen = DefaultScreen(dpy);
        gfx::XErrorTrap trap(*conn);
        if (depth == DefaultDepth(dpy, screen) && attachShm()) {
            // Describes a w x h picture laid out from the start of the segment, so each read
            // overwrites the one before.
            XImagePtr header(XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(depth), ZPixmap, nullptr, &shm, unsigned(w),
                                             unsigned(h)));
            // A picture that would not fit the screen-sized segment, such as a window larger than
            // the screen, goes through XGetImage below.
            if (header && header->bits_per_pixel == 32 && size_t(header->bytes_per_line) * size_t(h) <= shmCapacity) {
                header->data = shm.shmaddr;
                const Bool ok = XShmGetImage(dpy, pm, header.get(), x, y, AllPlanes);
                header->data = nullptr;  // the segment is not the image's to free
                if (!trap.failed() && ok) {
                    out.data = reinterpret_cast<const uint8_t*>(shm.shmaddr);
                    out.stride = header->bytes_per_line;
                }
                return out;
            }
        }
        out.image.reset(XGetImage(dpy, pm, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap));
        if (trap.failed() || !out.image || out.image->bits_per_pixel != 32) return {};
        out.data = reinterpret_cast<const uint8_t*>(out.image->data);
        out.stride = out.image->bytes_per_line;
        return out;
    }

    // Draws the part of `c` inside `r` into `buf` (r-sized, 4 bytes a pixel).
    void drawWindow(std::vector<uint8_t>& buf, const ScreenRect& r, const Child& c) {
        const ScreenRect part = intersect(r, c.frame);
        if (part.empty()) return;
        auto pm = pixmapOf(c.window);
        if (!pm) return;
        const PixmapPixels img = readPixmap(*pm, c.depth, part.x - c.frame.x, part.y - c.frame.y, part.width, part.height);
        if (!img.data) {
            // A failed read suggests a stale pixmap; dropping it makes the next drawing name a new
            // one.
            dropPixmap(c.window);
            return;
        }
        // img may point into the shared segment, so the rows below must be copied before another
        // pixmap is read. The shape requests do not touch the segment.
        gfx::XErrorTrap trap(*conn);
        // The bounding shape, relative to the window's origin inside its border.
        std::vector<XRectangle> shape;
        if (c.shaped) {
            int count = 0, ordering = 0;
            XRectangle* rects = XShapeGetRectangles(dpy, c.window, ShapeBounding, &count, &ordering);
            if (rects) {
                shape.assign(rects, rects + count);
                XFree(rects);
            }
            trap.failed();
        }
        XWindowAttributes a{};
        int border = 0;
        if (c.shaped && XGetWindowAttributes(dpy, c.window, &a)) border = a.border_width;
        const bool alpha = c.depth == 32;
        for (int y = 0; y < part.height; ++y) {
            const uint8_t* src = img.data + size_t(y) * size_t(img.stride);
            // `buf` covers just `r` with tightly packed rows, so the window's part is placed
            // relative to r's corner.
            uint8_t* dst = buf.data() + (size_t(part.y - r.y + y) * size_t(r.width) + size_t(part.x - r.x)) * 4;
            if (shape.empty() && !alpha) {  // opaque and rectangular: the row as it is
                std::memcpy(dst, src, size_t(part.width) * 4);
                continue;
            }
            // The pixmap starts at the outer border but the shape is measured from inside it. With
            // the frame at x 100 and a border of 2, root x 105 is shape x 3, and border pixels
            // come out negative.
            const int wy = part.y - c.frame.y + y - border;
            for (int x = 0; x < part.width; ++x, src += 4, dst += 4) {
                if (!shape.empty()) {
                    const int wx = part.x - c.frame.x + x - border;
                    bool inside = false;
                    for (const auto& s : shape)
                        if (wx >= s.x && wx < s.x + int(s.width) && wy >= s.y && wy < s.y + int(s.height)) {
                            inside = true;
                            break;
                        }
                    // Leaves what lies below the window visible; the loop header still advances
                    // both pointers.
                    if (!inside) continue;
                }
                if (!alpha) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                } else {
                    const unsigned inv = 255u - src[3];  // premultiplied: src + dst x (1 - a)
                    // Adding 127 rounds the division to nearest. With source 100, alpha 128 and
                    // 200 below: 200 x 127 + 127 = 25527, divided by 255 gives 100, and the sum is
                    // 200. The min stops a wrap when a colour exceeds its alpha.
                    for (int k = 0; k < 3; ++k) dst[k] = uint8_t(std::min(255u, src[k] + (dst[k] * inv + 127) / 255));
                }
            }
        }
    }

    // The frame shares ownership of its pixels through `storage`, so it remains valid after later
    // grabs and after the source is gone.
    VideoFrame frameOf(std::vector<uint8_t> pixels, int w, int h, int64_t stamp) {
        auto storage = std::make_shared<std::vector<uint8_t>>(std::move(pixels));
        VideoFrame f;
        f.data = storage->data();
        f.width = w;
        f.height = h;
        f.stride = w * 4;
        f.timestampNanos = stamp;
        f.storage = storage;
        return f;
    }

    Result<VideoFrame> grabWindowAlone(int64_t stamp) {
        // Hands out a copy of the last picture with the new time stamp while the window is hidden
        // or unreadable. It is an error only when no picture has been taken yet.
        auto repeatLast = [&]() -> Result<VideoFrame> {
            if (lastPicture.empty()) return sourceError(FrameSource::xError, "The window is not on the screen.");
            return frameOf(lastPicture, lastW, lastH, stamp);
        };
        auto top = topLevelOf(filter.windowID);
        if (!top) return repeatLast();
        XWindowAttributes a{};
        {
            gfx::XErrorTrap trap(*conn);
            if (!XGetWindowAttributes(dpy, *top, &a) || trap.failed() || a.map_state != IsViewable) return repeatLast();
        }
        const int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
        if (w < 2 || h < 2) return repeatLast();
        // Follows the window, so currentRect() reports its place and a later switch to the display
        // starts from there.
        rect = {a.x, a.y, w, h};
        auto pm = pixmapOf(*top);
        if (!pm) return repeatLast();
        if (tracksDamage()) {
            // The window's own pixels do not depend on where it is: only a new size makes it whole.
            bool whole = needWhole || lastPath != Path::windowAlone || w != lastW || h != lastH || lastPicture.empty();
            // Carried patches are already in window coordinates, as is the damage read with origin
            // (0, 0), so both can go into one list.
            std::vector<ScreenRect> damage;
            for (const auto& p : carried) damage.push_back({p.x, p.y, p.width, p.height});
            carried.clear();
            // The call stands left of `||` so that it runs even when `whole` is already true. The
            // same holds for the next line, where skipping the call would leave old damage to be
            // reported again with the next frame.
            whole = !watch(*top) || whole;
            // Damage is taken before the pixels are read. A change that falls between the two is
            // in this picture and is reported once more later; the reverse order would lose it.
            whole = !takeDamage(*top, 0, 0, a.border_width, damage) || whole;
            lastPath = Path::windowAlone;
            if (!whole) {
                ChangedArea area = changedAreaOf(damage, {0, 0, w, h});
                if (area.unchanged) return unchangedFrame(w, h, stamp);
                // With a tracking mode other than patches, a changed frame falls through to the
                // whole read below.
                if (!area.wholeFrame && tracking == FrameSource::ChangeTracking::patches) {
                    auto patched = patchesFromPixmap(*pm, std::move(area.patches), w, h, stamp);
                    if (patched) return patched;
                    dropPixmap(*top);
                    // The damage has been used up and lastPicture may be partly updated, so just a
                    // full read brings both back in step.
                    needWhole = true;
                    return patched;
                }
            }
        }
        gfx::XErrorTrap trap(*conn);
        XImagePtr img(XGetImage(dpy, *pm, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap));
        // If the window was resized after the events were drained, the named pixmap has the old
        // size and a larger read fails. The pixmap is dropped and the last picture stands in.
        if (trap.failed() || !img || img->bits_per_pixel != 32) {
            dropPixmap(*top);
            return repeatLast();
        }
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(w) * 4, img->data + size_t(y) * size_t(img->bytes_per_line), size_t(w) * 4);
        lastPicture = pixels;
        lastW = w;
        lastH = h;
        needWhole = false;
        return frameOf(std::move(pixels), w, h, stamp);
    }

    static VideoFrame unchangedFrame(int w, int h, int64_t stamp) {
        VideoFrame f;
        f.content = VideoFrame::Content::unchanged;
        f.width = w;
        f.height = h;
        f.timestampNanos = stamp;
        return f;
    }

    // The patches of a frame, each filled by `fill(patchInRoot, pixels)`; one buffer holds them all.
    template <typename Fill>
    VideoFrame patchedFrame(std::vector<VideoFrame::Patch> patches, int w, int h, int64_t stamp, Fill fill) {
        size_t total = 0;
        for (const auto& p : patches) total += size_t(p.width) * size_t(p.height) * 4;
        // Allocated at its full size before pointers into it are handed out; growing it later
        // would move the pixels and leave earlier patches pointing at freed memory.
        auto storage = std::make_shared<std::vector<uint8_t>>(total);
        size_t offset = 0;
        for (auto& p : patches) {
            p.data = storage->data() + offset;
            // Patches are packed without gaps. A 4 x 2 patch takes 32 bytes and the next one
            // starts right after it.
            p.stride = p.width * 4;
            fill(p, storage->data() + offset);
            offset += size_t(p.width) * size_t(p.height) * 4;
        }
        VideoFrame f;
        f.content = VideoFrame::Content::patches;
        f.patches = std::move(patches);
        f.width = w;
        f.height = h;
        f.timestampNanos = stamp;
        f.storage = storage;
        return f;
    }

    // A window alone's changed rectangles, read from its pixmap (frame coordinates = pixmap coordinates).
    Result<VideoFrame> patchesFromPixmap(Pixmap pm, std::vector<VideoFrame::Patch> patches, int w, int h, int64_t stamp) {
        // Becomes false on the first failed read; the remaining patches are then skipped and the
        // frame is discarded as a whole.
        bool ok = true;
        VideoFrame f = patchedFrame(std::move(patches), w, h, stamp, [&](const VideoFrame::Patch& p, uint8_t* dst) {
            if (!ok) return;
            gfx::XErrorTrap trap(*conn);
            XImagePtr img(XGetImage(dpy, pm, p.x, p.y, unsigned(p.width), unsigned(p.height), AllPlanes, ZPixmap));
            if (trap.failed() || !img || img->bits_per_pixel != 32) {
                ok = false;
                return;
            }
            for (int y = 0; y < p.height; ++y) {
                const char* row = img->data + size_t(y) * size_t(img->bytes_per_line);
                std::memcpy(dst + size_t(y) * size_t(p.width) * 4, row, size_t(p.width) * 4);
                // The picture repeated while the window is away stays current.
                std::memcpy(lastPicture.data() + (size_t(p.y + y) * size_t(w) + size_t(p.x)) * 4, row, size_t(p.width) * 4);
            }
        });
        if (!ok) return sourceError(FrameSource::xError, "Reading the window's changed rectangles failed.");
        return f;
    }
};

Result<std::unique_ptr<CompositeFrameSource>> CompositeFrameSource::open(const ScreenRect& requested, const CompositeFilter& filter,
                                                                         const std::string& displayName) {
    auto opened = gfx::XConnection::open(displayName);
    if (!opened) return sourceError(openFailed, "Unable to open the X display: " + opened.error().description);
    auto state = std::make_shared<State>();
    state->conn = std::move(opened).value();
    Display* dpy = state->dpy = state->conn->raw();
    const int screen = DefaultScreen(dpy);
    state->root = RootWindow(dpy, screen);
    state->screenWidth = DisplayWidth(dpy, screen);
    state->screenHeight = DisplayHeight(dpy, screen);
    int ev = 0, err = 0;
    if (!XCompositeQueryExtension(dpy, &ev, &err)) return sourceError(unsupportedScreen, "The X server has no XComposite.");
    state->rootPmapAtoms[0] = XInternAtom(dpy, "_XROOTPMAP_ID", False);
    state->rootPmapAtoms[1] = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
    state->filter = filter;
    state->displayName = displayName;
    if (XDamageQueryExtension(dpy, &ev, &err)) {
        int major = 0, minor = 0;
        // Both extensions expect the client to announce its version before it makes other
        // requests, so these calls matter although the numbers are not used.
        XDamageQueryVersion(dpy, &major, &minor);
        XFixesQueryVersion(dpy, &major, &minor);
        gfx::XErrorTrap trap(*state->conn);
        state->region = XFixesCreateRegion(dpy, nullptr, 0);
        // Without XDamage or the region the event base stays -1, tracksDamage() is false, and the
        // pixmap paths deliver whole frames.
        if (!trap.failed() && state->region) state->damageEventBase = ev;
    }
    {
        gfx::XErrorTrap trap(*state->conn);
        // Automatic redirection gives every top-level window off-screen contents that can be
        // named, while the server goes on painting the windows to the screen itself.
        XCompositeRedirectSubwindows(dpy, state->root, CompositeRedirectAutomatic);
        // Substructure events report changes of the root's children and keep the pixmap cache and
        // the stack current; property events report a new wallpaper.
        XSelectInput(dpy, state->root, SubstructureNotifyMask | PropertyChangeMask);
        if (trap.failed()) return sourceError(unsupportedScreen, trap.error("Redirecting the windows failed").description);
    }

    std::unique_ptr<CompositeFrameSource> src(new CompositeFrameSource());
    src->state_ = state;
    // No plain grabber is made for a single window; grab() opens one when the filter later turns
    // to the display.
    if (filter.kind == CompositeFilter::Kind::windowAlone) {
        auto top = state->topLevelOf(filter.windowID);
        XWindowAttributes a{};
        gfx::XErrorTrap trap(*state->conn);
        if (!top || !XGetWindowAttributes(dpy, *top, &a) || trap.failed())
            return sourceError(xError, "The window to record does not exist.");
        state->rect = {a.x, a.y, std::max(2, a.width + 2 * a.border_width), std::max(2, a.height + 2 * a.border_width)};
        return src;
    }
    state->rect = clampToScreen(requested, state->screenWidth, state->screenHeight);
    if (state->rect.width < 2 || state->rect.height < 2)
        return sourceError(emptyRect, "The grab rectangle lies outside the screen or is smaller than 2 x 2 pixels.");
    ScreenGrabber::Options o;
    o.displayName = displayName;
    o.allowRectChanges = true;
    auto plain = ScreenGrabber::open(state->rect, o);
    if (!plain) return plain.error();
    state->plain = std::move(plain).value();
    return src;
}

CompositeFrameSource::~CompositeFrameSource() = default;

void CompositeFrameSource::setChangeTracking(ChangeTracking tracking) {
    state_->tracking = tracking;
    // Damage from before the switch may be unknown, so the consumer first gets a whole picture to
    // apply patches to.
    state_->needWhole = true;
    if (state_->plain) state_->plain->setChangeTracking(tracking);
}

// Gives back a frame the consumer did not use, so that its changes are part of the next one. The
// plain grabber keeps its own account of frames it made.
void CompositeFrameSource::carryOver(const VideoFrame& frame) {
    State& s = *state_;
    if (s.lastPath == State::Path::plain && s.plain) return s.plain->carryOver(frame);
    if (frame.content == VideoFrame::Content::whole) s.needWhole = true;
    // Later code reads just the rectangles of these patches; their data pointers may outlive the
    // frame's storage and must not be followed.
    s.carried.insert(s.carried.end(), frame.patches.begin(), frame.patches.end());
}

void CompositeFrameSource::invalidate() {
    state_->needWhole = true;
    if (state_->plain) state_->plain->invalidate();
}

void CompositeFrameSource::setFilter(const CompositeFilter& filter) {
    std::lock_guard lock(state_->filterMutex);
    // Takes effect at the start of the next grab(), so one picture never mixes two filters. Of
    // several calls in between, the last one counts.
    state_->pendingFilter = filter;
}

Status CompositeFrameSource::setRect(const ScreenRect& requested) {
    State& s = *state_;
    if (s.filter.kind == CompositeFilter::Kind::windowAlone) {
        s.rect = clampToScreen(requested, s.screenWidth, s.screenHeight);  // used once the filter shows the display
        return okStatus();
    }
    const ScreenRect r = clampToScreen(requested, s.screenWidth, s.screenHeight);
    if (r.width < 2 || r.height < 2)
        return sourceError(emptyRect, "The grab rectangle lies outside the screen or is smaller than 2 x 2 pixels.");
    if (s.plain) {
        // The plain grabber moves first: if it refuses, s.rect keeps its old value and both still
        // describe the same rectangle.
        if (auto st = s.plain->setRect(r); !st) return st;
    }
    s.rect = r;
    return okStatus();
}

ScreenRect CompositeFrameSource::currentRect() const { return state_->rect; }

Result<VideoFrame> CompositeFrameSource::grab() {
    State& s = *state_;
    if (s.conn->isLost()) return sourceError(connectionLost, "The X connection was lost.");
    {
        std::lock_guard lock(s.filterMutex);
        if (s.pendingFilter) {
            // Window alone -> display: the display picture starts at the window's rectangle.
            s.filter = *s.pendingFilter;
            s.pendingFilter.reset();
            s.stackDirty = true;
        }
    }
    // Comes before any pixmap is used, so those of windows known to have changed are gone and
    // stackDirty is up to date.
    s.processEvents();
    const int64_t stamp = foundation::Clock::monotonicNanos();
    if (s.filter.kind == CompositeFilter::Kind::windowAlone) {
        ++composed_;
        return s.grabWindowAlone(stamp);
    }

    // A failure to open is not reported. The composed path below then draws the whole picture
    // itself, and the next grab tries again.
    if (!s.plain) {
        ScreenGrabber::Options o;
        o.displayName = s.displayName;
        o.allowRectChanges = true;
        if (auto plain = ScreenGrabber::open(s.rect, o)) {
            s.plain = std::move(plain).value();
            s.plain->setChangeTracking(s.tracking);
        }
    }
    // Both callers test s.plain first. The carried patches can be cleared because they belong to
    // another path, and leaving that path invalidates the plain grabber, which makes its next
    // picture whole.
    auto grabPlain = [&] {
        ++plain_;
        if (s.lastPath != State::Path::plain || s.needWhole) s.plain->invalidate();  // its damage says nothing of what we drew before
        s.carried.clear();
        s.lastPath = State::Path::plain;
        s.needWhole = false;
        return s.plain->grab();
    };
    const bool filtered = !s.filter.excludedWindows.empty() || s.filter.includedWindows;
    if (!filtered && s.plain) return grabPlain();  // nothing to leave out: the plain root grab, no window reads
    // Reading the stack costs several round trips for each window, so it is kept until an event or
    // a new filter marks it dirty.
    if (s.stackDirty) {
        s.excludedTops = s.topLevels(s.filter.excludedWindows);
        s.includedTops.reset();
        if (s.filter.includedWindows) s.includedTops = s.topLevels(*s.filter.includedWindows);
        s.stack = s.viewableChildren();
        s.stackDirty = false;
    }
    const std::set<Window>& excluded = s.excludedTops;
    const std::optional<std::set<Window>>& included = s.includedTops;
    const std::vector<State::Child>& children = s.stack;
    // An include list requires composition in every case. An excluded window does so only while it
    // is viewable and overlaps the rectangle, so one that sits elsewhere leaves the plain path in
    // use.
    const bool needsComposition =
        included || std::any_of(children.begin(), children.end(), [&](const State::Child& c) {
            return excluded.count(c.window) && !intersect(c.frame, s.rect).empty();
        });
    if (!needsComposition && s.plain) return grabPlain();
    ++composed_;
    // Exclusion wins when a window is in both lists.
    auto drawn = [&](const State::Child& c) { return !excluded.count(c.window) && (!included || included->count(c.window)); };
    const Pixmap wallpaper = s.wallpaper();
    // Paints from the bottom up, each window over what is already there. It works for any
    // rectangle in root pixels, so whole frames and single patches share it.
    auto compose = [&](std::vector<uint8_t>& buf, const ScreenRect& r) {
        s.fillBackground(buf, r, wallpaper);
        for (const auto& c : children)
            if (drawn(c)) s.drawWindow(buf, r, c);
    };
    if (s.tracksDamage()) {
        // What changed in the drawn windows since the last picture; any change of the scene redraws it whole.
        bool whole = s.needWhole || s.sceneChanged || s.lastPath != State::Path::composed || s.rect != s.lastRect;
        std::vector<ScreenRect> damage;
        for (const auto& p : s.carried) damage.push_back({s.rect.x + p.x, s.rect.y + p.y, p.width, p.height});
        s.carried.clear();
        for (const auto& c : children) {
            // Windows outside the rectangle are not watched. One that moves in causes a
            // ConfigureNotify, which sets sceneChanged and makes the picture whole.
            if (!drawn(c) || intersect(c.frame, s.rect).empty()) continue;
            // As for a window alone, the calls come first in `||` so that each window is watched
            // and its damage drained even after `whole` has become true.
            whole = !s.watch(c.window) || whole;
            whole = !s.takeDamage(c.window, c.frame.x, c.frame.y, c.border, damage) || whole;
        }
        s.sceneChanged = false;
        s.lastPath = State::Path::composed;
        s.lastRect = s.rect;
        if (!whole) {
            ChangedArea area = changedAreaOf(damage, s.rect);
            if (area.unchanged) return State::unchangedFrame(s.rect.width, s.rect.height, stamp);
            if (!area.wholeFrame && s.tracking == ChangeTracking::patches) {
                VideoFrame f = s.patchedFrame(std::move(area.patches), s.rect.width, s.rect.height, stamp,
                                              [&](const VideoFrame::Patch& p, uint8_t*) {
                                                  // compose() needs a vector exactly as large as its
                                                  // rectangle, so each patch is drawn apart and then
                                                  // copied to the place p.data already points to.
                                                  std::vector<uint8_t> buf(size_t(p.width) * size_t(p.height) * 4);
                                                  compose(buf, {s.rect.x + p.x, s.rect.y + p.y, p.width, p.height});
                                                  std::memcpy(const_cast<uint8_t*>(p.data), buf.data(), buf.size());
                                              });
                if (s.conn->isLost()) return sourceError(connectionLost, "The X connection was lost.");
                return f;
            }
        }
    }
    std::vector<uint8_t> buf(size_t(s.rect.width) * size_t(s.rect.height) * 4);
    compose(buf, s.rect);
    // The drawing helpers skip what they cannot read, so a connection lost on the way would
    // otherwise pass off a black or partial picture as a good frame.
    if (s.conn->isLost()) return sourceError(connectionLost, "The X connection was lost.");
    s.needWhole = false;
    return s.frameOf(std::move(buf), s.rect.width, s.rect.height, stamp);
}

}  // namespace pelorin::capture
