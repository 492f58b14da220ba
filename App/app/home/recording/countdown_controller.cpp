/*
 * Counts whole seconds down on a one-second periodic timer, then runs the completion from a
 * zero-delay single shot rather than inside start() or tick(). start(3) shows 3, 2 and 1 and ends
 * on the third tick, while zero or less goes straight to the single shot. A new start() cancels
 * the countdown before it.
 */
#include "App/app/home/recording/countdown_controller.h"

namespace pelorin::app {

CountdownController::CountdownController(UiClock& clock, QObject* parent) : ChangeNotifier(parent), clock_(clock) {}

CountdownController::~CountdownController() = default;

void CountdownController::start(int seconds, std::function<void()> onComplete) {
    cancel();
    onComplete_ = std::move(onComplete);
    if (seconds <= 0) {
        completeSoon();
        return;
    }
    active_ = true;
    remainingSeconds_ = seconds;
    notifyListeners();
    timer_ = clock_.periodic(1000, [this] { tick(); });
}

void CountdownController::tick() {
    const int next = remainingSeconds_ - 1;
    if (next > 0) {
        remainingSeconds_ = next;
        notifyListeners();
        return;
    }
    // cancel() clears onComplete_, so the callback is held aside and put back for completeSoon().
    auto done = std::move(onComplete_);
    cancel();
    onComplete_ = std::move(done);
    completeSoon();
}

void CountdownController::completeSoon() {
    completion_ = clock_.singleShot(0, [this] {
        auto done = std::move(onComplete_);
        onComplete_ = nullptr;
        if (done) done();
    });
}

void CountdownController::cancel() {
    timer_.reset();
    completion_.reset();
    onComplete_ = nullptr;
    remainingSeconds_ = 0;
    if (!active_) return;
    active_ = false;
    notifyListeners();
}

void CountdownController::dispose() {
    timer_.reset();
    completion_.reset();
    onComplete_ = nullptr;
    ChangeNotifier::dispose();
}

}  // namespace pelorin::app
