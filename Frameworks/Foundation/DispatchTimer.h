#pragma once
// A dispatch timer source: a one-shot or repeating timer whose handler runs on the main queue
// or on a SerialQueue.
//
//   DispatchTimer timer;                       // main queue
//   DispatchTimer timer(queue);                // on a SerialQueue (held weakly)
//   timer.setHandler([weak] { ... });
//   timer.start(0ms, 16667us);                 // first fire at once, then every 1/60 s
//   timer.cancel();
//
// - Repeating fires are scheduled from the previous deadline (no drift); when the target is
//   so late that deadlines were missed, the missed fires coalesce into one and the next
//   deadline is re-based on now, like a dispatch source.
// - cancel() is safe from any thread and from inside the handler: no fire starts after
//   cancel() returns (a handler already running on another thread finishes). Destroying the
//   timer cancels it; destroying it from its own handler is safe too.
// - start() again restarts the schedule (the earlier one is cancelled first).
// - A timer on a SerialQueue whose queue is destroyed simply stops.
#include "Frameworks/Foundation/SerialQueue.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pelorin::foundation {

class DispatchTimer {
public:
    // Fires on the main queue.
    DispatchTimer();
    // Fires on `queue` (held weakly).
    explicit DispatchTimer(SerialQueue& queue);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    void setHandler(std::function<void()> handler);

    // Starts (or restarts): first fire `initialDelay` from now, then every `interval`;
    // an interval of zero makes a one-shot timer.
    void start(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds interval = std::chrono::nanoseconds::zero());
    // Convenience: set the handler and start.
    void start(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds interval, std::function<void()> handler);

    void cancel();
    bool isCancelled() const;  // true after cancel() until the next start()
    bool isRunning() const;    // started, not cancelled, and (one-shot) not fired yet

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace pelorin::foundation
