/*
 * Runs posted functions one at a time on a dedicated thread. Work that is due goes to a FIFO and
 * later work to a heap ordered by deadline, from which the worker moves it to the FIFO as it falls
 * due. The SerialQueue and its thread share one core, whose mutex guards both containers and the
 * stop flag. Destroying the queue refuses new posts, lets the FIFO drain and drops what is not yet
 * due.
 */
#include "Frameworks/Foundation/SerialQueue.h"

#include <pthread.h>

#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace pelorin::foundation {
namespace detail {

namespace {
// Set by run() for its own thread, so isCurrent() needs no lock.
thread_local const SerialQueueCore* tlsCurrentQueue = nullptr;
}

// The worker's lambda holds a shared_ptr to the core, so the core outlives its SerialQueue when
// the thread is detached.
class SerialQueueCore {
public:
    using Clock = std::chrono::steady_clock;

    explicit SerialQueueCore(std::string label) : label_(std::move(label)) {}

    void startThread(const std::shared_ptr<SerialQueueCore>& self) {
        // Held across the thread's creation: run() needs this mutex before it takes any work, so
        // no work can reach stop() before threadId_ is set.
        std::lock_guard lock(mutex_);
        thread_ = std::thread([self] { self->run(); });
        threadId_ = thread_.get_id();
    }

    bool post(Clock::time_point deadline, std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            auto now = Clock::now();
            if (deadline <= now) {
                // Delayed work joins this list when the worker promotes it, so it lines up behind
                // whatever was posted here before that.
                immediate_.push_back(std::move(work));
            } else {
                delayed_.push(Delayed{deadline, nextSeq_++, std::move(work)});
            }
            // Notified under the lock: the worker cannot run (and possibly release the last
            // owner of this queue) before the notification is done.
            cv_.notify_one();
        }
        return true;
    }

    // Called by the owner's destructor.
    void stop() {
        std::thread toJoin;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // The last owner may be released by work on this very thread, which cannot join
            // itself; it is detached and finishes run() on its own.
            if (std::this_thread::get_id() == threadId_) {
                thread_.detach();
            } else {
                // Moved out so the join happens without the mutex, which the worker needs to
                // finish.
                toJoin = std::move(thread_);
            }
        }
        cv_.notify_all();
        if (toJoin.joinable()) toJoin.join();
    }

    bool isCurrent() const { return tlsCurrentQueue == this; }
    const std::string& label() const { return label_; }

private:
    struct Delayed {
        Clock::time_point deadline;
        uint64_t seq;
        std::function<void()> work;
    };
    // priority_queue keeps the greatest element on top, so "greater" here means later. Deadlines
    // 20, 20 and 10 with seq 0, 1 and 2 come out as seq 2, 0, 1: equal deadlines keep their
    // posting order.
    struct Later {
        bool operator()(const Delayed& a, const Delayed& b) const {
            if (a.deadline != b.deadline) return a.deadline > b.deadline;
            return a.seq > b.seq;
        }
    };

    // Call with mutex_ held. Later compares deadline and seq alone, so an emptied function does
    // not disturb the heap when it is popped.
    void promoteDueLocked(Clock::time_point now) {
        while (!delayed_.empty() && delayed_.top().deadline <= now) {
            // priority_queue::top is const; the function is moved out through a const_cast,
            // which is fine because the element is popped right after.
            immediate_.push_back(std::move(const_cast<Delayed&>(delayed_.top()).work));
            delayed_.pop();
        }
    }

    void run() {
        tlsCurrentQueue = this;
        {
            // Linux limits thread names to 15 characters, and the end of a label tells more:
            // "pelorin.memory-trim" becomes "rin.memory-trim".
            std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
            pthread_setname_np(pthread_self(), name.c_str());
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            promoteDueLocked(Clock::now());
            if (!immediate_.empty()) {
                std::function<void()> work = std::move(immediate_.front());
                immediate_.pop_front();
                // Work runs unlocked so that it can post to this queue itself.
                lock.unlock();
                try {
                    work();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "SerialQueue %s: work threw: %s\n", label_.c_str(), e.what());
                } catch (...) {
                    std::fprintf(stderr, "SerialQueue %s: work threw\n", label_.c_str());
                }
                work = nullptr;  // release captures outside the lock
                lock.lock();
                continue;
            }
            // Reached with immediate_ empty, so everything accepted as due runs before the thread
            // ends; sync() relies on this to be woken.
            if (stopping_) break;
            if (delayed_.empty()) {
                // Both waits may wake early without harm, since the loop checks everything again.
                cv_.wait(lock);
            } else {
                // A copy: the heap may reallocate while the lock is released.
                const Clock::time_point next = delayed_.top().deadline;
                cv_.wait_until(lock, next);
            }
        }
        // Drop delayed work whose deadline lies in the future; destroy it outside the lock.
        std::vector<std::function<void()>> dropped;
        while (!delayed_.empty()) {
            dropped.push_back(std::move(const_cast<Delayed&>(delayed_.top()).work));
            delayed_.pop();
        }
        lock.unlock();
        dropped.clear();
        tlsCurrentQueue = nullptr;
    }

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> immediate_;
    std::priority_queue<Delayed, std::vector<Delayed>, Later> delayed_;
    uint64_t nextSeq_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

// For callers that hold the queue weakly: false means that the core is gone or stopping and the
// work will not run.
bool postToCore(const std::weak_ptr<SerialQueueCore>& weakCore, std::chrono::steady_clock::time_point deadline,
                std::function<void()> work) {
    auto core = weakCore.lock();
    if (!core) return false;
    return core->post(deadline, std::move(work));
}

}  // namespace detail

SerialQueue::SerialQueue(std::string label) : core_(std::make_shared<detail::SerialQueueCore>(std::move(label))) {
    // Started here and not in the core's constructor, because the thread needs the shared_ptr that
    // owns the core.
    core_->startThread(core_);
}

SerialQueue::~SerialQueue() { core_->stop(); }

void SerialQueue::async(std::function<void()> work) {
    if (!work) return;
    core_->post(std::chrono::steady_clock::now(), std::move(work));
}

// A zero or negative delay is already due when posted and is treated like async().
void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    asyncAt(std::chrono::steady_clock::now() + delay, std::move(work));
}

void SerialQueue::asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> work) {
    if (!work) return;
    core_->post(deadline, std::move(work));
}

// The posted lambda refers to this stack frame, so the call must not return before done is set. If
// the queue is stopping, it returns without having run the work.
void SerialQueue::sync(const std::function<void()>& work) {
    if (!work) return;
    if (isCurrent()) {
        assert(!"SerialQueue::sync called on the queue's own thread");
        work();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool posted = core_->post(std::chrono::steady_clock::now(), [&] {
        // Signals from a destructor, so the caller wakes even if the work throws; run() logs the
        // exception and sync() returns normally.
        struct SignalDone {
            std::mutex& m;
            std::condition_variable& cv;
            bool& done;
            ~SignalDone() {
                // Still held while notifying: the caller cannot leave its wait and destroy cv
                // before the notification is done.
                std::lock_guard lock(m);
                done = true;
                cv.notify_one();
            }
        } signal{m, cv, done};
        work();
    });
    if (!posted) return;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

const std::string& SerialQueue::label() const { return core_->label(); }

bool SerialQueue::isCurrent() const { return core_->isCurrent(); }

}  // namespace pelorin::foundation
