#pragma once
// Restarts the application: starts a new instance of our own executable with the same
// arguments and, once it runs, quits this one. When the new process cannot be started this one
// keeps running and the failure is logged.
// Threads and ownership: main thread; the two steps are process-wide (tests replace them).
#include <functional>

namespace pelorin::channels {

struct AppRelauncher {
    static void relaunch();

    // Tests: replace starting the new process and quitting (empty functions restore the real ones).
    static void setStepsForTesting(std::function<bool()> launchNewInstance, std::function<void()> terminate);
};

}  // namespace pelorin::channels
