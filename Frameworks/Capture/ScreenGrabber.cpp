/*
 * Turns a rectangle of the root window into VideoFrames, either as one whole picture, as a set of
 * changed patches, or as an empty "unchanged" answer. Opening fixes the fetch method for the
 * grabber's life; each grab then reads the collected damage first and chooses among the three
 * kinds of frame. Damage that waitForChange has read, and patches handed back by carryOver, gather
 * in carried_ until the next grab consumes them. Whenever damage can no longer be relied on,
 * needWhole_ forces a full fetch, and it stays set until one succeeds. The connection and the
 * shared segments sit in a State that frames in flight keep alive too.
 */
#include "Frameworks/Capture/ScreenGrabber.h"

#include "Frameworks/Capture/ChangedArea.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#undef Status  // Xlib's macro; pelorin::Status is meant below
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace pelorin::capture {

// Intersects by edges, not sizes: x = -10 with width 100 gives x0 = 0 and x1 = 90, so 90 columns
// remain. Rectangles that only touch the screen's edge have x1 == x0 and come back empty.
ScreenRect clampToScreen(const ScreenRect& r, int screenWidth, int screenHeight) {
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.width, screenWidth), y1 = std::min(r.y + r.height, screenHeight);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {
Error grabError(int code, std::string text) { return Error{"ScreenGrabber", code, std::move(text)}; }
// 4:2:0 movies need at least 2 x 2 pixels; a thinner strip is no area.
bool tooSmall(const ScreenRect& r) { return r.width < 2 || r.height < 2; }
}  // namespace

// Held by the grabber and by the release function of each frame that lies in a segment, so the
// mapping and the connection outlive the grabber while such a frame exists. The last holder may be
// on another thread, and ~State then runs there. The mutex covers only the bookkeeping touched by
// releases: busy, releasedAt and releases.
struct ScreenGrabber::State {
    struct Segment {
        XShmSegmentInfo info{};
        XImage* image = nullptr;  // header over the segment, sized for the current rectangle
        size_t capacity = 0;      // bytes in the segment
        bool busy = false;
        uint64_t releasedAt = 0;  // release order; the latest is taken first
    };
    uint64_t releases = 0;
    std::unique_ptr<gfx::XConnection> conn;
    Display* dpy = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    std::mutex mutex;
    std::vector<Segment> segments;
    Damage damage = 0;            // on the root, while change tracking is on
    XserverRegion region = 0;     // scratch for XDamageSubtract

    ~State() {
        if (!dpy) return;
        // On a lost connection no request is sent any more; only the local image headers and
        // mappings are freed.
        bool lost = conn->isLost();
        if (!lost && (damage || region)) {
            gfx::XErrorTrap trap(*conn);
            if (damage) XDamageDestroy(dpy, damage);
            if (region) XFixesDestroyRegion(dpy, region);
            trap.failed();
        }
        for (auto& s : segments) {
            if (!lost) XShmDetach(dpy, &s.info);
        }
        // Lets the server carry out the detaches before this side unmaps the segments.
        if (!lost) XSync(dpy, False);
        for (auto& s : segments) {
            if (s.image) {
                // The pixels belong to the segment, not to the header, so the pointer is cleared
                // before the header is freed.
                s.image->data = nullptr;
                XDestroyImage(s.image);
            }
            if (s.info.shmaddr) shmdt(s.info.shmaddr);
        }
        // conn closes the display after this
    }
};

// Each failure before the return simply drops `state` and `g`; ~State undoes whatever exists by
// then. Refused shared memory is no failure, it only selects the other method.
Result<std::unique_ptr<ScreenGrabber>> ScreenGrabber::open(const ScreenRect& requested, const Options& options) {
    auto opened = gfx::XConnection::open(options.displayName);
    if (!opened) return grabError(openFailed, "Unable to open the X display: " + opened.error().description);
    auto state = std::make_shared<State>();
    state->conn = std::move(opened).value();
    Display* dpy = state->dpy = state->conn->raw();
    int screen = DefaultScreen(dpy);
    state->root = RootWindow(dpy, screen);
    state->visual = DefaultVisual(dpy, screen);
    state->depth = DefaultDepth(dpy, screen);
    // The masks pin a pixel to 0xRRGGBB. They say nothing about packing, as a depth of 24 may be
    // stored in 24 or 32 bits, so bits_per_pixel is checked separately on the images.
    if (state->visual->c_class != TrueColor || (state->depth != 24 && state->depth != 32) ||
        state->visual->red_mask != 0xff0000 || state->visual->green_mask != 0xff00 || state->visual->blue_mask != 0xff) {
        return grabError(unsupportedScreen, "The X screen is not a 24-bit TrueColor screen.");
    }

    std::unique_ptr<ScreenGrabber> g(new ScreenGrabber());
    g->screenWidth_ = DisplayWidth(dpy, screen);
    g->screenHeight_ = DisplayHeight(dpy, screen);
    g->rect_ = clampToScreen(requested, g->screenWidth_, g->screenHeight_);
    g->state_ = state;
    if (tooSmall(g->rect_)) return grabError(emptyRect, "The grab rectangle lies outside the screen or is smaller than 2 x 2 pixels.");

    bool shm = options.allowSharedMemory && XShmQueryExtension(dpy);
    if (shm) {
        // The vector gets its final size before the loop because XShmCreateImage keeps the address
        // of s.info in the image; growing it later would leave the headers with dangling pointers.
        state->segments.resize(static_cast<size_t>(std::max(options.bufferCount, 1)));
        for (auto& s : state->segments) {
            const int capW = options.allowRectChanges ? g->screenWidth_ : g->rect_.width;
            const int capH = options.allowRectChanges ? g->screenHeight_ : g->rect_.height;
            s.image = XShmCreateImage(dpy, state->visual, static_cast<unsigned>(state->depth), ZPixmap, nullptr, &s.info,
                                      static_cast<unsigned>(capW), static_cast<unsigned>(capH));
            if (!s.image || s.image->bits_per_pixel != 32) {
                shm = false;
                break;
            }
            // Uses the image's own line length, padding included. A 1920 x 1080 image with 7680
            // bytes per line takes 8,294,400 bytes.
            s.capacity = static_cast<size_t>(s.image->bytes_per_line) * s.image->height;
            s.info.shmid = shmget(IPC_PRIVATE, s.capacity, IPC_CREAT | 0600);
            if (s.info.shmid < 0) {
                shm = false;
                break;
            }
            s.info.shmaddr = s.image->data = static_cast<char*>(shmat(s.info.shmid, nullptr, 0));
            // shmat reports failure with -1, not null. The pointers are reset so the cleanup below
            // does not take it for a mapping, and the segment is removed here because this path
            // never reaches the removal further down.
            if (s.info.shmaddr == reinterpret_cast<char*>(-1)) {
                s.info.shmaddr = s.image->data = nullptr;
                shmctl(s.info.shmid, IPC_RMID, nullptr);
                shm = false;
                break;
            }
            // The server writes the pixels, so it needs a writable attachment.
            s.info.readOnly = False;
            Bool attached = False;
            bool err;
            {
                // XShmAttach only sends a request; a refusal by the server arrives later as an X
                // error, which its return value cannot show. Both are therefore consulted.
                gfx::XErrorTrap trap(*state->conn);
                attached = XShmAttach(dpy, &s.info);
                err = trap.failed();
            }
            // Marked for removal at once: the segment goes away with the last attachment, even on a crash.
            shmctl(s.info.shmid, IPC_RMID, nullptr);
            if (err || !attached) {
                shm = false;
                break;
            }
        }
        if (!shm) {  // shared memory refused: release what was made and grab with XGetImage
            // One refused segment gives up the whole ring, so a grabber never mixes the two
            // methods. Entries the loop did not reach have neither image nor address and are
            // skipped.
            for (auto& s : state->segments) {
                if (s.image) {
                    s.image->data = nullptr;
                    XDestroyImage(s.image);
                }
                if (s.info.shmaddr) {
                    // The segment whose attach failed is detached here as well, and the trap
                    // absorbs the error that this causes.
                    gfx::XErrorTrap trap(*state->conn);
                    XShmDetach(dpy, &s.info);
                    trap.failed();
                    shmdt(s.info.shmaddr);
                }
            }
            state->segments.clear();
        }
    }
    g->method_ = shm ? Method::sharedMemory : Method::getImage;
    g->allowRectChanges_ = options.allowRectChanges;
    return g;
}

// The comparison uses the clamped size. With a fixed size of 800 x 600 on a 1920-pixel-wide
// screen, moving to x = 1500 leaves 420 columns and is refused. A refusal leaves the old rectangle
// in force.
pelorin::Status ScreenGrabber::setRect(const ScreenRect& requested) {
    ScreenRect r = clampToScreen(requested, screenWidth_, screenHeight_);
    if (tooSmall(r)) return grabError(emptyRect, "The grab rectangle lies outside the screen or is smaller than 2 x 2 pixels.");
    if (!allowRectChanges_ && (r.width != rect_.width || r.height != rect_.height))
        return grabError(emptyRect, "This grabber cannot change the rectangle's size.");
    // Patches only make sense on top of an earlier picture of the same rectangle, so a move
    // requires a whole frame first.
    if (r != rect_) needWhole_ = true;
    rect_ = r;
    return pelorin::okStatus();
}

ScreenGrabber::~ScreenGrabber() = default;

// Tracking counts as off until the damage object exists, so each early return leaves the grabber
// fetching whole frames. The first grab after any call is whole, which gives the consumer a base
// for later patches. Switching tracking off keeps the damage object, and switching it on again
// reuses it.
void ScreenGrabber::setChangeTracking(ChangeTracking tracking) {
    State& s = *state_;
    needWhole_ = true;
    tracking_ = ChangeTracking::none;
    if (tracking == ChangeTracking::none || s.conn->isLost()) return;
    if (!s.damage) {
        int event = 0, error = 0;
        if (!XDamageQueryExtension(s.dpy, &event, &error)) return;
        int major = 0, minor = 0;
        XDamageQueryVersion(s.dpy, &major, &minor);
        XFixesQueryVersion(s.dpy, &major, &minor);
        gfx::XErrorTrap trap(*s.conn);
        s.region = XFixesCreateRegion(s.dpy, nullptr, 0);
        // With this report level the server sends one notification when the damage turns
        // non-empty, and no other until it has been subtracted. collectDamage and waitForChange
        // are built on that.
        s.damage = XDamageCreate(s.dpy, s.root, XDamageReportNonEmpty);
        // Brings any error of the two create requests back while the trap is still in place.
        XSync(s.dpy, False);
        if (trap.failed()) {
            s.damage = 0;
            s.region = 0;
            return;
        }
    }
    tracking_ = tracking;
}

// Takes back a frame the consumer could not use, so its changes are fetched again. Patches are
// relative to the rectangle and are stored in root pixels: with rect_ at (100, 50), a patch at
// (10, 20) becomes (110, 70).
void ScreenGrabber::carryOver(const VideoFrame& frame) {
    if (frame.content == VideoFrame::Content::whole) needWhole_ = true;
    for (const auto& p : frame.patches) carried_.push_back({rect_.x + p.x, rect_.y + p.y, p.width, p.height});
}

bool ScreenGrabber::awaitNotification(int64_t untilNanos) {
    State& s = *state_;
    const int fd = ConnectionNumber(s.dpy);
    while (!s.conn->isLost()) {
        // Asked before polling, because Xlib may already have read the event into its own queue,
        // and then the socket would not become readable. XPending also flushes requests still
        // waiting to be sent.
        if (XPending(s.dpy) > 0) return true;
        // Worked out anew on each round, so a signal or unrelated traffic does not extend the
        // deadline. A deadline already past still yields true if an event is queued.
        const int64_t left = untilNanos - foundation::Clock::monotonicNanos();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        if (ppoll(&p, 1, &timeout, nullptr) < 0 && errno != EINTR) return false;
    }
    return false;
}

// The queue is emptied before the damage is subtracted. In the other order, a notification for
// fresh damage arriving in between would be thrown away, and since the server sends only one until
// the next subtraction, a waiter would sleep through that change. This way the worst case is one
// needless wake-up.
bool ScreenGrabber::collectDamage(std::vector<ScreenRect>& into) {
    State& s = *state_;
    while (XPending(s.dpy) > 0) {  // only damage notifications arrive here; the region says it all
        XEvent e;
        XNextEvent(s.dpy, &e);
    }
    gfx::XErrorTrap trap(*s.conn);
    // A repair region of 0 (None) takes the entire damage, clears it on the server and copies it
    // into s.region.
    XDamageSubtract(s.dpy, s.damage, 0, s.region);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(s.dpy, s.region, &count);
    for (int i = 0; rects && i < count; ++i) into.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return !trap.failed();
}

// Returns with the collected rectangles still in carried_, where the next grab finds them. Each
// further notification restarts the settle time of 1 ms, but never past `untilNanos`: damage at 0,
// 0.6 and 1.2 ms ends the wait at about 2.2 ms. An endless animation is thus cut off at the
// deadline.
bool ScreenGrabber::waitForChange(int64_t untilNanos) {
    if (tracking_ == ChangeTracking::none) return false;
    if (needWhole_ || !carried_.empty()) return true;  // the next grab fetches pixels anyway
    // Damage that became non-empty after the last subtraction sent a notification.
    while (awaitNotification(untilNanos)) {
        // A drawing often takes several requests: its damage is collected until it pauses, so
        // the grab that follows does not catch it half done.
        do {
            // The damage may already be gone from the server when reading it fails, so only a
            // whole frame can make up for it.
            if (!collectDamage(carried_)) {
                needWhole_ = true;
                return true;
            }
        } while (awaitNotification(std::min(untilNanos, foundation::Clock::monotonicNanos() + kSettleNanos)));
        if (!changedAreaOf(carried_, rect_).unchanged) return true;
        carried_.clear();  // a change elsewhere on the screen
    }
    // Reached at the deadline and also when the connection is lost; the next grab tells the two
    // apart.
    return false;
}

// Merges the carried rectangles with the damage since the last subtraction and empties both
// sources. The caller must therefore deliver these pixels or set needWhole_; nothing will report
// them a second time. nullopt also stands for an area better fetched whole.
std::optional<std::vector<VideoFrame::Patch>> ScreenGrabber::takeDamage() {
    std::vector<ScreenRect> damage = std::move(carried_);
    carried_.clear();
    if (!collectDamage(damage)) return std::nullopt;
    ChangedArea area = changedAreaOf(damage, rect_);
    if (area.wholeFrame) return std::nullopt;
    return std::move(area.patches);  // empty: unchanged
}

Result<VideoFrame> ScreenGrabber::grab() {
    if (state_->conn->isLost()) return grabError(connectionLost, "The X connection was lost.");
    if (tracking_ != ChangeTracking::none) {
        // The damage is taken before the pixels, so a change made in between is fetched again next time.
        const int64_t stamp = foundation::Clock::monotonicNanos();
        auto changed = takeDamage();
        if (state_->conn->isLost()) return grabError(connectionLost, "The X connection was lost.");
        // An owed whole frame outweighs empty damage: the consumer may still lack the picture that
        // "unchanged" refers to.
        if (!needWhole_ && changed && changed->empty()) {
            VideoFrame f;
            f.content = VideoFrame::Content::unchanged;
            f.width = rect_.width;
            f.height = rect_.height;
            f.timestampNanos = stamp;
            return f;
        }
        if (!needWhole_ && changed && tracking_ == ChangeTracking::patches) {
            auto r = grabPatches(*changed, stamp);
            if (!r) needWhole_ = true;  // the damage taken above is lost with it
            return r;
        }
    }
    auto r = method_ == Method::sharedMemory ? grabShared() : grabGetImage();
    // Success settles the debt. A failure, even a passing one such as no free buffer, leaves it
    // open because takeDamage has already consumed the changes.
    if (tracking_ != ChangeTracking::none) needWhole_ = !r;
    return r;
}

// Marks the segment busy under the lock, since releases come from other threads. The caller must
// see to its release on every path. Segments never used have releasedAt 0 and are taken last: with
// free segments released at 3, 7 and 5, the second wins.
Result<size_t> ScreenGrabber::takeFreeSegment() {
    std::lock_guard lock(state_->mutex);
    // The segment released last was just read by the converter: still in the caches, the X
    // server writes it faster than one left alone for a few frames.
    auto it = state_->segments.end();
    for (auto s = state_->segments.begin(); s != state_->segments.end(); ++s)
        if (!s->busy && (it == state_->segments.end() || s->releasedAt > it->releasedAt)) it = s;
    if (it == state_->segments.end()) return grabError(noFreeBuffer, "Every grab buffer is in use.");
    it->busy = true;
    return static_cast<size_t>(it - state_->segments.begin());
}

// Fills in data and stride for each wanted rectangle; the positions stay relative to rect_. The
// frame is returned only if every rectangle was fetched, as a partial one would leave stale areas
// in the consumer's picture.
Result<VideoFrame> ScreenGrabber::grabPatches(const std::vector<VideoFrame::Patch>& wanted, int64_t stamp) {
    State& s = *state_;
    VideoFrame f;
    f.content = VideoFrame::Content::patches;
    f.width = rect_.width;
    f.height = rect_.height;
    f.timestampNanos = stamp;
    f.patches = wanted;
    gfx::XErrorTrap trap(*s.conn);
    if (method_ == Method::sharedMemory) {
        auto taken = takeFreeSegment();
        if (!taken) return taken.error();
        const size_t index = taken.value();
        auto& seg = s.segments[index];
        // Tied to the frame right after the segment is taken, so each error return below frees the
        // segment too. The captured state keeps the mapping valid after the grabber is gone.
        f.storage = std::shared_ptr<void>(seg.info.shmaddr, [state = state_, index](void*) {
            std::lock_guard lock(state->mutex);
            state->segments[index].busy = false;
            state->segments[index].releasedAt = ++state->releases;
        });
        size_t offset = 0;
        for (auto& p : f.patches) {
            const size_t bytes = size_t(p.width) * 4 * size_t(p.height);
            // Checked before the fetch, because the server writes straight into the segment.
            // Patches of 60 x 50 pixels take 12,000 bytes each, so the second starts at offset
            // 12,000.
            if (offset + bytes > seg.capacity) return grabError(xError, "The changed rectangles do not fit the shared segment.");
            XImage* header = XShmCreateImage(s.dpy, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr, &seg.info,
                                             static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
            if (!header) return grabError(xError, "Cannot describe a changed rectangle.");
            // XShmGetImage derives the target offset from the distance between this pointer and
            // the segment's start, which is how several patches share one segment.
            header->data = seg.info.shmaddr + offset;
            const Bool ok = XShmGetImage(s.dpy, s.root, header, rect_.x + p.x, rect_.y + p.y, AllPlanes);
            p.data = reinterpret_cast<const uint8_t*>(header->data);
            p.stride = header->bytes_per_line;
            offset += size_t(header->bytes_per_line) * size_t(p.height);
            header->data = nullptr;
            XDestroyImage(header);
            if (!ok) return grabError(xError, "XShmGetImage failed");
        }
    } else {
        // Each patch gets its own Xlib image here; the list owns them and frees them with the last
        // copy of the frame.
        auto images = std::make_shared<std::vector<XImage*>>();
        f.storage = std::shared_ptr<void>(images.get(), [images](void*) {
            for (XImage* i : *images) XDestroyImage(i);
        });
        for (auto& p : f.patches) {
            XImage* image = XGetImage(s.dpy, s.root, rect_.x + p.x, rect_.y + p.y, static_cast<unsigned>(p.width),
                                      static_cast<unsigned>(p.height), AllPlanes, ZPixmap);
            if (!image) return grabError(xError, trap.error("XGetImage failed").description);
            // Listed before the format check, so an image refused there is still freed.
            images->push_back(image);
            if (image->bits_per_pixel != 32) return grabError(xError, "XGetImage returned an unexpected pixel format.");
            p.data = reinterpret_cast<const uint8_t*>(image->data);
            p.stride = image->bytes_per_line;
        }
    }
    const bool failed = trap.failed();
    // Asked first, as a lost connection makes the requests fail as well and callers need to tell
    // it from a passing X error.
    if (s.conn->isLost()) return grabError(connectionLost, "The X connection was lost.");
    if (failed) return grabError(xError, trap.error("Fetching the changed rectangles failed").description);
    return f;
}

Result<VideoFrame> ScreenGrabber::grabShared() {
    auto taken = takeFreeSegment();
    if (!taken) return taken.error();
    const size_t index = taken.value();
    auto& seg = state_->segments[index];
    // With allowRectChanges the headers start at screen size, so a smaller rectangle passes
    // through here on a segment's first use. Other segments are adapted when their turn comes.
    if (seg.image->width != rect_.width || seg.image->height != rect_.height) {
        // A new size: a new image header over the same segment (sized for the whole screen).
        XImage* header = XShmCreateImage(state_->dpy, state_->visual, static_cast<unsigned>(state_->depth), ZPixmap, nullptr, &seg.info,
                                         static_cast<unsigned>(rect_.width), static_cast<unsigned>(rect_.height));
        if (!header || static_cast<size_t>(header->bytes_per_line) * header->height > seg.capacity) {
            if (header) XDestroyImage(header);
            // The storage guard does not exist yet, so the segment is given back by hand.
            std::lock_guard lock(state_->mutex);
            seg.busy = false;
            return grabError(xError, "The grab rectangle does not fit the shared segment.");
        }
        header->data = seg.info.shmaddr;
        seg.image->data = nullptr;
        XDestroyImage(seg.image);
        seg.image = header;
    }
    auto release = [state = state_, index](void*) {
        std::lock_guard lock(state->mutex);
        state->segments[index].busy = false;
        state->segments[index].releasedAt = ++state->releases;
    };
    // From here on the segment is released by this pointer: on an error when it goes out of scope,
    // on success with the last copy of the frame that receives it.
    std::shared_ptr<void> storage(seg.image->data, release);

    VideoFrame f;
    f.timestampNanos = foundation::Clock::monotonicNanos();
    Bool ok = False;
    gfx::XErrorTrap trap(*state_->conn);
    ok = XShmGetImage(state_->dpy, state_->root, seg.image, rect_.x, rect_.y, AllPlanes);
    const bool failed = trap.failed();
    if (state_->conn->isLost()) return grabError(connectionLost, "The X connection was lost.");
    if (failed || !ok) return grabError(xError, trap.error("XShmGetImage failed").description);
    f.data = reinterpret_cast<const uint8_t*>(seg.image->data);
    f.width = rect_.width;
    f.height = rect_.height;
    f.stride = seg.image->bytes_per_line;
    f.storage = std::move(storage);
    return f;
}

// Xlib allocates a new image for each call, so there is no ring to run out of, at the price of
// sending the pixels over the connection.
Result<VideoFrame> ScreenGrabber::grabGetImage() {
    VideoFrame f;
    f.timestampNanos = foundation::Clock::monotonicNanos();
    XImage* image = nullptr;
    gfx::XErrorTrap trap(*state_->conn);
    image = XGetImage(state_->dpy, state_->root, rect_.x, rect_.y, static_cast<unsigned>(rect_.width),
                      static_cast<unsigned>(rect_.height), AllPlanes, ZPixmap);
    const bool failed = trap.failed();
    if (state_->conn->isLost()) {
        if (image) XDestroyImage(image);
        return grabError(connectionLost, "The X connection was lost.");
    }
    if (failed || !image) {
        if (image) XDestroyImage(image);
        return grabError(xError, trap.error("XGetImage failed").description);
    }
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return grabError(xError, "XGetImage returned an unexpected pixel format.");
    }
    f.data = reinterpret_cast<const uint8_t*>(image->data);
    f.width = rect_.width;
    f.height = rect_.height;
    f.stride = image->bytes_per_line;
    // The frame owns the image outright and needs neither the State nor the connection afterwards.
    f.storage = std::shared_ptr<void>(image, [](void* p) { XDestroyImage(static_cast<XImage*>(p)); });
    return f;
}

}  // namespace pelorin::capture
