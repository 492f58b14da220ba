/*
 * Runs the main thread's event loop by hand while a test polls a condition. Each turn processes
 * events, delivers posted ones, sleeps a millisecond and asks again. The capped waits all rest on
 * pumpUntil; waitOut has no cap and holds the caller back once a cap has run out.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace pelorin::test {

bool waitsCut() {
    // Read once per process: a later change of the environment goes unseen. Empty and "0" count as
    // unset.
    static const bool cut = [] {
        const char* v = std::getenv("PELORIN_TEST_CUT_WAITS");
        return v != nullptr && *v != '\0' && std::string(v) != "0";
    }();
    return cut;
}

int waitCapMs(int ms) { return waitsCut() ? 0 : ms; }

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(waitCapMs(timeoutMs));
    while (!done()) {
        // Asked once more, since the state may have come just before expiry. A cap of 0 ends here
        // before a single event is processed.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void waitOut(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
}

bool pumpUntilThenWaitOut(const std::function<bool()>& done, int timeoutMs) {
    if (pumpUntil(done, timeoutMs)) return true;
    waitOut(done);
    return false;
}

bool waitComes(const std::function<bool()>& done, const char* what, int timeoutMs) {
    if (pumpUntilThenWaitOut(done, timeoutMs)) return true;
    ADD_FAILURE() << what << " did not come within " << waitCapMs(timeoutMs) << " ms";
    return false;
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr;
}

}  // namespace pelorin::test
