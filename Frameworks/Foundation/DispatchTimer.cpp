/*
 * Runs a timer as a chain of posted tasks, each repeating fire posting the next one. start() and
 * cancel() raise a generation number instead of withdrawing a posted task; a task carries the
 * number it was posted with, and fire() drops it when the two differ. The state sits behind a
 * shared pointer and one mutex, which is released while the handler runs.
 */
#include "Frameworks/Foundation/DispatchTimer.h"

#include "Frameworks/Foundation/MainQueue.h"

#include <mutex>

namespace pelorin::foundation {

using SteadyClock = std::chrono::steady_clock;

struct DispatchTimer::State {
    std::mutex mutex;
    bool onMain = true;
    std::weak_ptr<detail::SerialQueueCore> queue;
    std::function<void()> handler;
    uint64_t generation = 0;
    bool running = false;
    bool cancelled = false;
    SteadyClock::time_point deadline;
    std::chrono::nanoseconds interval{0};
};

namespace {

void fire(const std::shared_ptr<DispatchTimer::State>& s, uint64_t generation);

// Called with s->mutex held.
void scheduleLocked(const std::shared_ptr<DispatchTimer::State>& s, uint64_t generation) {
    // Posted tasks hold the state weakly, so a waiting one does not keep a destroyed timer's state
    // alive. They must not run inside this call, as fire() takes the mutex held here.
    std::weak_ptr<DispatchTimer::State> weak = s;
    auto task = [weak, generation] {
        if (auto strong = weak.lock()) fire(strong, generation);
    };
    if (s->onMain) {
        MainQueue::asyncAt(s->deadline, std::move(task));
    } else if (!detail::postToCore(s->queue, s->deadline, std::move(task))) {
        s->running = false;  // the queue is gone
    }
}

void fire(const std::shared_ptr<DispatchTimer::State>& s, uint64_t generation) {
    std::function<void()> handler;
    {
        std::lock_guard lock(s->mutex);
        if (generation != s->generation || !s->running) return;
        // Copied so that it can run unlocked: the handler may call start(), cancel() or
        // setHandler(), which take the same mutex.
        handler = s->handler;
        if (s->interval <= std::chrono::nanoseconds::zero()) s->running = false;  // one-shot
    }
    if (handler) handler();
    std::lock_guard lock(s->mutex);
    if (generation != s->generation || !s->running) return;  // cancelled or restarted meanwhile
    auto now = SteadyClock::now();
    auto next = s->deadline + s->interval;
    // With deadline 100 and interval 10, now 125 gives next 110, and 120 < 125 moves next to 125;
    // at now 115 it stays 110 and is due at once.
    if (next + s->interval < now) next = now;  // more than one fire missed: coalesce, re-base
    s->deadline = next;
    scheduleLocked(s, generation);
}

}  // namespace

DispatchTimer::DispatchTimer() : state_(std::make_shared<State>()) {}

DispatchTimer::DispatchTimer(SerialQueue& queue) : state_(std::make_shared<State>()) {
    state_->onMain = false;
    state_->queue = queue.core();
}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::setHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void DispatchTimer::start(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds interval) {
    std::lock_guard lock(state_->mutex);
    // A task left from an earlier start() now carries an old number, so that chain ends at its
    // next check.
    ++state_->generation;
    state_->running = true;
    state_->cancelled = false;
    state_->interval = interval;
    state_->deadline = SteadyClock::now() + std::max(initialDelay, std::chrono::nanoseconds::zero());
    scheduleLocked(state_, state_->generation);
}

void DispatchTimer::start(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds interval,
                          std::function<void()> handler) {
    setHandler(std::move(handler));
    start(initialDelay, interval);
}

void DispatchTimer::cancel() {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->running = false;
    state_->cancelled = true;
}

bool DispatchTimer::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool DispatchTimer::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

}  // namespace pelorin::foundation
