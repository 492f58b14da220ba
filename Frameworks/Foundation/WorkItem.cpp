/*
 * Each non-empty item is a shared pointer to one heap state with the closure and a cancel flag,
 * and the flag is read when a run begins, not when it is scheduled.
 */
#include "Frameworks/Foundation/WorkItem.h"

#include "Frameworks/Foundation/MainQueue.h"

#include <atomic>

namespace pelorin::foundation {

struct WorkItem::State {
    std::function<void()> work;
    std::atomic<bool> cancelled{false};
};

WorkItem::WorkItem(std::function<void()> work) : state_(std::make_shared<State>()) { state_->work = std::move(work); }

void WorkItem::perform() const {
    if (!state_ || state_->cancelled.load()) return;
    if (state_->work) state_->work();
}

void WorkItem::cancel() const {
    if (state_) state_->cancelled = true;
}

bool WorkItem::isCancelled() const { return state_ && state_->cancelled.load(); }

void WorkItem::scheduleOnMain(std::chrono::milliseconds delay) const {
    if (!state_) return;
    // The queued closure owns this copy, which keeps the state alive even if the caller drops its
    // item before the delay ends.
    WorkItem copy = *this;
    MainQueue::asyncAfter(delay, [copy] { copy.perform(); });
}

void WorkItem::schedule(SerialQueue& queue, std::chrono::milliseconds delay) const {
    if (!state_) return;
    WorkItem copy = *this;
    queue.asyncAfter(delay, [copy] { copy.perform(); });
}

}  // namespace pelorin::foundation
