/*
 * Runs posted functions on a small pool shared by the process. async() queues the work under the
 * mutex and wakes one thread, which takes the front of the first non-empty queue and runs it
 * unlocked. The first post starts the threads; stopping is final, drops work not yet begun and
 * waits for work that is running.
 */
#include "Frameworks/Foundation/GlobalQueue.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin::foundation {
namespace {

class Pool {
public:
    ~Pool() { stop(); }

    void post(GlobalQueue::Priority priority, std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            if (threads_.empty()) startLocked();
            queues_[static_cast<size_t>(priority)].push_back(std::move(work));
        }
        cv_.notify_one();
    }

    void stop() {
        // Both are emptied into locals so that the joins and the destruction of dropped work
        // happen without the mutex: workers need it to see `stopped_`, and a destructor may post
        // again.
        std::vector<std::thread> threads;
        std::array<std::deque<std::function<void()>>, 4> dropped;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            threads.swap(threads_);
            dropped.swap(queues_);
        }
        cv_.notify_all();
        for (auto& t : threads) {
            if (t.get_id() == std::this_thread::get_id()) {
                t.detach();  // exit() called from a pool thread
            } else {
                t.join();
            }
        }
    }

private:
    void startLocked() {
        // hardware_concurrency() may answer 0, which becomes 2 threads; 16 becomes 8.
        unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this, i] { run(i); });
        }
    }

    void run(unsigned index) {
        std::string name = "pelorin.global" + std::to_string(index);
        // Linux allows 15 characters and fails on longer names; "pelorin.global0" just fits.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stopped_ || hasWorkLocked(); });
            if (stopped_) return;
            std::function<void()> work;
            // The priority's value is the index, so a later queue gets a turn only while all
            // earlier ones are empty.
            for (auto& q : queues_) {
                if (!q.empty()) {
                    work = std::move(q.front());
                    q.pop_front();
                    break;
                }
            }
            lock.unlock();
            try {
                work();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "GlobalQueue: work threw: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "GlobalQueue: work threw\n");
            }
            // Destroys the captures before locking again; one whose destructor posts work would
            // otherwise deadlock on `mutex_`.
            work = nullptr;
            lock.lock();
        }
    }

    bool hasWorkLocked() const {
        return std::any_of(queues_.begin(), queues_.end(), [](const auto& q) { return !q.empty(); });
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::array<std::deque<std::function<void()>>, 4> queues_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

Pool& pool() {
    // Built at first use and destroyed at normal exit, where ~Pool() stops the threads.
    static Pool p;
    return p;
}

}  // namespace

void GlobalQueue::async(Priority priority, std::function<void()> work) {
    if (!work) return;
    pool().post(priority, std::move(work));
}

void GlobalQueue::shutdown() { pool().stop(); }

}  // namespace pelorin::foundation
