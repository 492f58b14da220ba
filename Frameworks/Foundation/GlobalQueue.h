#pragma once
// The global concurrent queues: one small shared pool of worker threads (between 2 and 8,
// by hardware concurrency). Higher priorities are taken from the pool first; within a priority
// work starts in FIFO order. Work items may run concurrently with each other.
//
// At process exit (static destruction) the pool stops: work that has not started is dropped,
// work that is running is waited for, and the threads are joined. shutdown() does the same
// earlier; async() after shutdown drops the work.
#include <functional>

namespace pelorin::foundation {

class GlobalQueue {
public:
    enum class Priority { userInteractive, userInitiated, utility, background };

    static void async(Priority priority, std::function<void()> work);
    static void shutdown();
};

}  // namespace pelorin::foundation
