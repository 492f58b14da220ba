#pragma once
// A serial dispatch queue: one worker thread that runs work one item at a time, in FIFO order
// for async(); work posted with asyncAfter() runs once its deadline has passed, ordered by
// deadline and then by posting order.
//
// Destruction: the destructor DRAINS the work that was posted with async() (and delayed work
// whose deadline has already passed) and DROPS delayed work whose deadline lies in the future;
// then it joins the worker thread. When the last owner releases the queue from inside one of
// its own work items (destructor called on the queue's own thread) the worker is detached
// instead of joined; it drains the same way and ends by itself.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace pelorin::foundation {

namespace detail { class SerialQueueCore; }

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work);
    void asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> work);
    // Runs `work` on the queue and waits for it. Calling it from the queue's own thread is a
    // programming error (it would deadlock): debug builds assert, release builds run the work
    // inline on the calling thread.
    void sync(const std::function<void()>& work);

    const std::string& label() const;
    // True when called from this queue's worker thread.
    bool isCurrent() const;

    // The shared core; DispatchTimer and WorkItem hold it weakly so they never outlive-crash
    // a destroyed queue (work targeted at a gone queue is dropped).
    std::weak_ptr<detail::SerialQueueCore> core() const { return core_; }

private:
    std::shared_ptr<detail::SerialQueueCore> core_;
};

namespace detail {
// Posts to a core if it still exists; returns false when the queue is gone.
bool postToCore(const std::weak_ptr<SerialQueueCore>& core, std::chrono::steady_clock::time_point deadline,
                std::function<void()> work);
}

}  // namespace pelorin::foundation
