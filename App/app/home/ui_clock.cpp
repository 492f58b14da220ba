/*
 * Implements the process-wide clock on QTimer, reading wall time and elapsed time from separate
 * sources so that a changed system time leaves durations alone.
 */
#include "App/app/home/ui_clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace pelorin::app {

namespace {

class QtUiTimer final : public UiTimer {
public:
    QtUiTimer(int ms, bool repeat, std::function<void()> fire) : timer_(new QTimer) {
        timer_->setSingleShot(!repeat);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
        timer_->start(ms);
    }
    // A timer may be dropped from inside its own callback: the QTimer goes later.
    ~QtUiTimer() override {
        // Stopping and disconnecting take effect at once, so the callback can't start again while
        // the QTimer waits for the event loop to delete it.
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class QtUiClock final : public UiClock {
public:
    // Started here because elapsed() is undefined on a timer that was never started.
    QtUiClock() { steady_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 steadyMs() const override { return steady_.elapsed(); }
    std::unique_ptr<UiTimer> singleShot(int ms, std::function<void()> fire) override {
        return std::make_unique<QtUiTimer>(ms, false, std::move(fire));
    }
    std::unique_ptr<UiTimer> periodic(int ms, std::function<void()> tick) override {
        return std::make_unique<QtUiTimer>(ms, true, std::move(tick));
    }

private:
    QElapsedTimer steady_;  // monotonic where the system has one
};

}  // namespace

UiClock& UiClock::system() {
    // Built on the first call, which is therefore also the zero point of steadyMs().
    static QtUiClock clock;
    return clock;
}

}  // namespace pelorin::app
