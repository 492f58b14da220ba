#pragma once
// A cancellable unit of work (a dispatch work item). Copies share one state, so the copy that
// was handed to a queue is cancelled through the copy that was kept:
//
//   WorkItem item([weak] { ... });
//   item.scheduleOnMain(100ms);                 // or MainQueue::async(item), queue.async(item)
//   item.cancel();                              // it will not run (if it has not started)
//
// perform() / operator() run the work unless the item is cancelled. Cancelling does not stop
// a run that has already started. A default-constructed item is empty: it does nothing.
#include "Frameworks/Foundation/SerialQueue.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pelorin::foundation {

class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::function<void()> work);

    void perform() const;
    void operator()() const { perform(); }

    void cancel() const;
    bool isCancelled() const;
    bool isEmpty() const { return !state_; }

    // Schedules a run (unless cancelled by then) on the main queue or on a serial queue.
    void scheduleOnMain(std::chrono::milliseconds delay = std::chrono::milliseconds::zero()) const;
    void schedule(SerialQueue& queue, std::chrono::milliseconds delay = std::chrono::milliseconds::zero()) const;

    bool operator==(const WorkItem& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pelorin::foundation
