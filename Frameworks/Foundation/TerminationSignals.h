#pragma once
// SIGTERM, SIGINT and SIGHUP (what logout, shutdown, a terminal's close and Ctrl+C send) turned
// into a call on the main thread, so the program ends as a quit does instead of dying where it
// stands. A signal that was ignored when the process started (`nohup`, a script's background
// job) stays ignored. The handler writes the signal and the request's number into a pipe; a
// socket notifier on the main thread reads them and runs `onSignal`. The third request ends
// the process at once from the handler itself (a line on stderr, then the signal's default
// action), so a quit that never finishes can still be ended without SIGKILL.
//
// Threads and ownership: construct and destroy on the main thread (one instance at a time).
// The handler may run on any thread; it reads only lock-free atomics. The destructor restores
// the previous handlers, waits for a handler still running, then closes the pipe.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace pelorin::foundation {

class TerminationSignals {
public:
    // Requests counted from 1; the third is never delivered.
    static constexpr int kRequestThatEndsAtOnce = 3;

    explicit TerminationSignals(std::function<void(int signal, int request)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void installHandlers();
    void restoreHandlers();
    void drain();

    std::function<void(int, int)> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pelorin::foundation
