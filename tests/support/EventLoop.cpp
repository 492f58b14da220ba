#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <cstdlib>

namespace pelorin::test {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr;
}

}  // namespace pelorin::test
