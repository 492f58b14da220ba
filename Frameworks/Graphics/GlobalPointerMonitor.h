#pragma once
// Global pointer monitoring: pointer moves and button presses anywhere on the X screen, seen
// through XInput2 raw events (delivered whatever window or application the pointer is over).
//
// Threads and ownership: the monitor owns one thread with its own X connection; it waits on
// the connection, reads the raw events and posts each as an Event to the main queue. Moves are
// coalesced: while one move is still waiting on the main queue, newer moves only update its
// position (counted as coalesced, not queued), so the main queue never floods. The handler
// runs on the main thread and is held by a shared slot that the destructor empties first, so a
// post that arrives after the monitor is gone does nothing. The destructor wakes and joins the
// thread.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pelorin::gfx {

class GlobalPointerMonitor {
public:
    enum class Kind {
        moved,        // moved with no button held
        dragged,      // moved with a button held
        buttonDown,   // `button` pressed (1 left, 2 middle, 3 right, 8/9 side)
        buttonUp,
    };
    struct Event {
        Kind kind = Kind::moved;
        int button = 0;
        Point rootPixel;  // pointer location after the event, X root pixels
    };
    using Handler = std::function<void(const Event&)>;

    // Starts monitoring on the display named by $DISPLAY. Error when X cannot be opened or has
    // no XInput 2.
    static Result<std::unique_ptr<GlobalPointerMonitor>> start(Handler handler);
    ~GlobalPointerMonitor();
    GlobalPointerMonitor(const GlobalPointerMonitor&) = delete;
    GlobalPointerMonitor& operator=(const GlobalPointerMonitor&) = delete;

    // Moves merged into a pending one so far (diagnostics).
    uint64_t coalescedMoves() const;

    struct Worker;

private:
    GlobalPointerMonitor() = default;
    std::shared_ptr<Worker> worker_;
};

}  // namespace pelorin::gfx
