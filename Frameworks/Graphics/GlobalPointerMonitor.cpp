/*
 * Listens for raw pointer motion and buttons on an X connection of its own, in a worker thread,
 * and passes them to the handler on the main queue. start() prepares the connection, the event
 * selection, the wake pipe and the handler before it launches the thread, which from then on is
 * the connection's only user. Buttons are posted one by one, while moves are merged if the main
 * queue lags behind. Queued tasks hold the handler slot weakly, so they do nothing once the
 * monitor is gone. The destructor empties the slot, stops the thread and joins it before the
 * worker is freed.
 */
#include "Frameworks/Graphics/GlobalPointerMonitor.h"

#include "Frameworks/Foundation/MainQueue.h"

#include <QDebug>  // before Xlib, whose Bool macro breaks Qt
#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace pelorin::gfx {

// Owns all that the thread uses. heldButtons needs no lock: start() sets it before the thread
// exists, and afterwards only the thread touches it. The pending move is shared with the main
// queue and needs moveLock.
struct GlobalPointerMonitor::Worker {
    // The handler slot, shared with the posted tasks; emptied by the monitor's destructor.
    struct Slot {
        // Guards the handler only while it is copied. The call is made unlocked, because a handler
        // that destroys its monitor runs into the destructor, which takes this same lock.
        std::mutex lock;
        Handler handler;
        void deliver(const Event& e) {
            Handler h;
            {
                std::lock_guard g(lock);
                h = handler;
            }
            if (h) h(e);
        }
    };

    std::unique_ptr<XConnection> conn;
    int xiOpcode = 0;
    // The thread polls wake[0] and the destructor writes to wake[1]; -1 marks an end that was
    // never opened, as when start() fails early.
    int wake[2] = {-1, -1};
    std::thread thread;
    // Set by the destructor before it wakes the thread: looked at between events too, so that
    // moves that never pause (a drag, a loaded machine) cannot hold the destructor's join.
    std::atomic<bool> stopping{false};
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();

    // The pending move (one at most on the main queue).
    std::mutex moveLock;
    bool movePending = false;
    Event pendingMove;
    std::atomic<uint64_t> coalesced{0};
    // Buttons held, from the raw presses and releases in their order (the pointer query that
    // follows an event may already see a later state).
    unsigned heldButtons = 0;

    ~Worker() {
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    // Raw events carry no screen position, so the server is asked for it, in root pixels. The
    // answer is the position at the time of the query, which may be slightly later than the event.
    // Call it only from the thread, or before the thread starts.
    Point pointerNow(unsigned& mask) {
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        mask = 0;
        XErrorTrap trap(*conn);
        XQueryPointer(conn->raw(), conn->rootWindow(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return Point{double(rx), double(ry)};
    }

    void postMove(const Event& e) {
        {
            std::lock_guard g(moveLock);
            // The newest position replaces the waiting one: three moves before the main queue gets
            // to run give one event with the third position, and coalesced grows by 2.
            pendingMove = e;
            if (movePending) {
                coalesced.fetch_add(1);
                return;
            }
            movePending = true;
        }
        std::weak_ptr<Slot> weakSlot = slot;
        foundation::MainQueue::async([this, weakSlot] {
            auto s = weakSlot.lock();
            if (!s) return;  // the monitor is gone (and `this` with it)
            Event e;
            {
                std::lock_guard g(moveLock);
                e = pendingMove;
                // Cleared under the same lock that reads the move, so a move that arrives later
                // posts a task of its own and is not lost.
                movePending = false;
            }
            s->deliver(e);
        });
    }

    // Each press and release gets its own task, since merging them would lose clicks.
    void post(const Event& e) {
        std::weak_ptr<Slot> weakSlot = slot;
        foundation::MainQueue::async([weakSlot, e] {
            if (auto s = weakSlot.lock()) s->deliver(e);
        });
    }

    void handle(XGenericEventCookie* cookie) {
        unsigned mask = 0;
        Point at = pointerNow(mask);
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        switch (cookie->evtype) {
        case XI_RawMotion:
            postMove(Event{heldButtons != 0 ? Kind::dragged : Kind::moved, 0, at});
            break;
        case XI_RawButtonPress:
            if (raw->detail >= 4 && raw->detail <= 7) break;  // wheel steps are no clicks
            // Button n is bit n, so button 1 sets the value 2. Numbers from 32 up would shift past
            // the width of the mask; they are still reported but do not turn moves into drags.
            if (raw->detail < 32) heldButtons |= 1u << raw->detail;
            post(Event{Kind::buttonDown, raw->detail, at});
            break;
        case XI_RawButtonRelease:
            if (raw->detail >= 4 && raw->detail <= 7) break;
            if (raw->detail < 32) heldButtons &= ~(1u << raw->detail);
            post(Event{Kind::buttonUp, raw->detail, at});
            break;
        default:
            break;
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "pointer.monitor");
        Display* dpy = conn->raw();
        for (;;) {
            // Xlib may already have read events into its own queue, where poll() on the socket
            // cannot see them, so the queue is emptied before each wait.
            while (XPending(dpy) > 0) {
                if (stopping.load()) return;
                XEvent ev;
                XNextEvent(dpy, &ev);
                XGenericEventCookie* cookie = &ev.xcookie;
                // XGetEventData allocates the event's payload, and each success has to be matched
                // by XFreeEventData.
                if (cookie->type == GenericEvent && cookie->extension == xiOpcode && XGetEventData(dpy, cookie)) {
                    handle(cookie);
                    XFreeEventData(dpy, cookie);
                }
            }
            if (conn->isLost()) return;
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
            // A signal can interrupt the wait; the loop then starts over.
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    }
};

// Each early return drops the worker, whose destructor closes any pipe ends while its members
// release the connection. No thread is running at that point.
Result<std::unique_ptr<GlobalPointerMonitor>> GlobalPointerMonitor::start(Handler handler) {
    auto conn = XConnection::open();
    if (!conn) return conn.error();
    auto w = std::make_shared<Worker>();
    w->conn = std::move(conn).value();
    Display* dpy = w->conn->raw();
    int event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &w->xiOpcode, &event, &error))
        return Error{"X11", 5, "The X server has no XInput extension"};
    // The version goes in as what this client speaks and comes back as what the server supports.
    int major = 2, minor = 0;
    if (XIQueryVersion(dpy, &major, &minor) != Success) return Error{"X11", 5, "The X server has no XInput 2"};

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    {
        XErrorTrap trap(*w->conn);
        XISelectEvents(dpy, w->conn->rootWindow(), &mask, 1);
        if (trap.failed()) return trap.error("XISelectEvents");
    }
    // Non-blocking, so that the destructor's write cannot hang.
    if (pipe2(w->wake, O_CLOEXEC | O_NONBLOCK) != 0) return Error{"Posix", errno, "pipe2 failed"};
    {
        unsigned mask = 0;
        w->pointerNow(mask);
        // Seeds the buttons already held, so that a drag under way at the start is reported as
        // dragged from its first move.
        if (mask & Button1Mask) w->heldButtons |= 1u << 1;
        if (mask & Button2Mask) w->heldButtons |= 1u << 2;
        if (mask & Button3Mask) w->heldButtons |= 1u << 3;
    }
    w->slot->handler = std::move(handler);
    // The thread borrows the worker through a plain pointer; the join in the destructor is what
    // keeps that pointer valid.
    w->thread = std::thread([raw = w.get()] { raw->run(); });

    std::unique_ptr<GlobalPointerMonitor> m(new GlobalPointerMonitor);
    m->worker_ = std::move(w);
    return m;
}

GlobalPointerMonitor::~GlobalPointerMonitor() {
    if (!worker_) return;
    {
        // Emptying the slot first makes tasks already queued harmless. A handler call in progress
        // on another thread is not waited for, because it runs outside the lock.
        std::lock_guard g(worker_->slot->lock);
        worker_->slot->handler = nullptr;
    }
    worker_->stopping = true;
    char c = 1;
    (void)!write(worker_->wake[1], &c, 1);
    if (worker_->thread.joinable()) worker_->thread.join();
    if (auto n = worker_->coalesced.load(); n > 0)
        qDebug("pointer monitor: %llu moves merged into pending ones", (unsigned long long)n);
}

uint64_t GlobalPointerMonitor::coalescedMoves() const {
    return worker_ ? worker_->coalesced.load() : 0;
}

}  // namespace pelorin::gfx
