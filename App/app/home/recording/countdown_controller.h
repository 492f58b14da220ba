#pragma once
// The optional countdown before a recording starts: shows N, N-1, ... 1 for a second each and
// then runs the completion, right after the tick that ended it.
// Threads and ownership: UI thread only; owned by the home page. The timers are owned here.
#include "App/app/home/ui_clock.h"
#include "App/app/infrastructure/async/change_notifier.h"

#include <functional>
#include <memory>

namespace pelorin::app {

class CountdownController : public ChangeNotifier {
    Q_OBJECT
public:
    explicit CountdownController(UiClock& clock = UiClock::system(), QObject* parent = nullptr);
    ~CountdownController() override;

    bool active() const { return active_; }
    int remainingSeconds() const { return remainingSeconds_; }

    void start(int seconds, std::function<void()> onComplete);
    // Stops a running countdown without completing it.
    void cancel();
    void dispose() override;

private:
    void tick();
    void completeSoon();

    UiClock& clock_;
    bool active_ = false;
    int remainingSeconds_ = 0;
    std::unique_ptr<UiTimer> timer_;
    std::unique_ptr<UiTimer> completion_;
    std::function<void()> onComplete_;
};

}  // namespace pelorin::app
