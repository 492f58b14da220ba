#pragma once
// The time source and timers of the home controllers: QTimer, the wall clock and the monotonic
// clock in the app, a hand-driven clock in tests.
// Threads and ownership: UI thread only. A UiTimer is owned by whoever started it; destroying
// it cancels it. Callbacks run on the UI thread, never inside start().
#include <QDateTime>

#include <functional>
#include <memory>

namespace pelorin::app {

class UiTimer {
public:
    virtual ~UiTimer() = default;
};

class UiClock {
public:
    virtual ~UiClock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never steps (a changed system time does not move it); only
    // differences between two readings mean anything. Durations are measured with it.
    virtual qint64 steadyMs() const { return now().toMSecsSinceEpoch(); }
    virtual std::unique_ptr<UiTimer> singleShot(int ms, std::function<void()> fire) = 0;
    virtual std::unique_ptr<UiTimer> periodic(int ms, std::function<void()> tick) = 0;

    // The process-wide clock backed by QTimer.
    static UiClock& system();
};

}  // namespace pelorin::app
