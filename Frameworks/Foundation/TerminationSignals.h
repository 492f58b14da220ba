#pragma once
// SIGTERM, SIGINT and SIGHUP (what logout, shutdown, a terminal's close and Ctrl+C send) turned
// into a call on the main thread, so the program ends as a quit does instead of dying where it
// stands. The handler only writes the signal's number into a pipe; a socket notifier on the
// main thread reads it and runs `onSignal`.
//
// Threads and ownership: construct and destroy on the main thread (one instance at a time); the
// destructor restores the previous handlers and closes the pipe.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace pelorin::foundation {

class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void drain();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pelorin::foundation
