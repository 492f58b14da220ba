#pragma once
// Runs the last action given after a quiet delay; each new action restarts the wait.
// Threads and ownership: UI thread; owns its one-shot timer.
#include <QObject>
#include <QTimer>

#include <functional>

namespace pelorin::app {

class AudioDebouncer : public QObject {
public:
    explicit AudioDebouncer(int delayMs, QObject* parent = nullptr);
    void run(std::function<void()> action);
    void cancel();
    bool pending() const { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> action_;
};

}  // namespace pelorin::app
