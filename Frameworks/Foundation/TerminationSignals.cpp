/*
 * Carries termination signals out of signal context into an ordinary callback by way of a pipe.
 * The constructor opens the pipe, publishes its write end in an atomic and only then installs the
 * handlers. A caught signal becomes a two-byte message, which wakes the notifier, and drain()
 * passes it on. Teardown runs in the reverse order, so that a late handler can't write to a closed
 * descriptor.
 */
#include "Frameworks/Foundation/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace pelorin::foundation {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSignalCount = std::size(kSignals);

// Shared with the handler, which may run on any thread.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> gWriteEnd{-1};
std::atomic<int> gHandlersRunning{0};
std::atomic<int> gRequests{0};

struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

void endAtOnce(int signal) {
    static const char kLine[] = "Pelorin: a third termination request; ending at once\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    // Blocked while this handler runs: the default action comes as it returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void handle(int signal) {
    const int saved = errno;
    // Raised before the write end is read: the destructor clears the write end, waits for zero and
    // only then closes the pipe.
    gHandlersRunning.fetch_add(1);
    const int request = gRequests.fetch_add(1) + 1;
    if (request >= TerminationSignals::kRequestThatEndsAtOnce) {
        endAtOnce(signal);
    } else if (const int fd = gWriteEnd.load(); fd >= 0) {
        // The request is 1 or 2 here, so it fits a byte. Two bytes are far below PIPE_BUF, so
        // messages from two threads can't interleave.
        const unsigned char message[2] = {static_cast<unsigned char>(signal), static_cast<unsigned char>(request)};
        [[maybe_unused]] auto n = ::write(fd, message, sizeof message);
    }
    gHandlersRunning.fetch_sub(1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int, int)> onSignal) : onSignal_(std::move(onSignal)) {
    // Non-blocking, so a full pipe can't stall the handler and drain() stops once the pipe is
    // empty. On failure pipe_ keeps its -1 values, which tells the destructor that there is
    // nothing to undo.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gRequests.store(0);
    gWriteEnd.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    installHandlers();
}

TerminationSignals::~TerminationSignals() {
    if (pipe_[0] < 0) return;
    restoreHandlers();
    gWriteEnd.store(-1);
    // A handler that read the write end before it was cleared finishes its write first.
    while (gHandlersRunning.load() != 0) ::sched_yield();
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::installHandlers() {
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    // Blocks all three while one is handled, so handlers don't nest on a thread.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignalCount; ++i) {
        gInstalled[i] = false;
        if (::sigaction(kSignals[i], nullptr, &gPrevious[i]) != 0) continue;
        if (gPrevious[i].sa_handler == SIG_IGN) continue;  // ignored by whoever started us
        gInstalled[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

void TerminationSignals::restoreHandlers() {
    for (size_t i = 0; i < kSignalCount; ++i)
        if (gInstalled[i]) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
}

void TerminationSignals::drain() {
    unsigned char message[2] = {};
    while (::read(pipe_[0], message, sizeof message) == sizeof message)
        if (onSignal_) onSignal_(message[0], message[1]);
}

}  // namespace pelorin::foundation
