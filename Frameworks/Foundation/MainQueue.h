#pragma once
// The main queue: work that runs on the Qt main thread's event loop.
//
// async() is safe from any thread, including the main thread itself, and always queues
// (it never runs the work inline). Work posted with async() runs in FIFO order. Work posted
// before a QCoreApplication exists is kept and posted, in order, ahead of the first work
// posted once the application exists. Work still queued when the application object is
// destroyed is dropped; work posted from then on is kept as before one exists.
#include <chrono>
#include <functional>

namespace pelorin::foundation {

class MainQueue {
public:
    static void async(std::function<void()> work);
    // Runs `work` on the main thread no earlier than `delay` from now (measured from the call,
    // also when called from another thread). Zero delay still queues.
    static void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work);
    // Same with an absolute deadline on the steady clock (used by the dispatch timers).
    static void asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> work);
    // True on the thread of the QCoreApplication (or, before one exists, the thread that
    // first touched the foundation library's statics, normally main()).
    static bool isMainThread();
};

}  // namespace pelorin::foundation
