#pragma once
// The main queue: work that runs on the Qt main thread's event loop.
//
// Threads and ownership:
// - Any thread posts (async, asyncAfter, asyncAt); none ever blocks on the event loop. Posters
//   take one lock for as long as a post takes (the main thread goes ahead of posters still to
//   come) and never touch the application itself.
// - The main thread, while each QCoreApplication is made, makes the queue's receiver (an object
//   of its own, owned by the queue) and hands it the work kept so far; the application's first
//   teardown step, also on the main thread, takes the receiver away under the same lock and
//   deletes it. So no post reaches an application that is being freed.
// - Work runs on the main thread only, one event per item; timers of asyncAt belong to the
//   receiver.
//
// async() always queues (it never runs the work inline), from any thread, the main thread too.
// Work runs in the order it was posted (FIFO). The rule while no application is live (none made
// yet, or the last one's teardown has begun): posted work is kept, in order, and runs ahead of
// anything posted later once the next application exists; nothing is dropped, and kept work is
// never destroyed (a worker still ending as the process exits posts into a whole queue). Work
// posted while an application lived but not run when it goes is dropped with the receiver.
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
    // True on the thread that made the QCoreApplication (the last one made, once it is gone;
    // before one exists, the thread that first touched the foundation library's statics,
    // normally main()).
    static bool isMainThread();
};

}  // namespace pelorin::foundation
