#pragma once
// Holds the application's quit while the recording facade has work that must end cleanly.
// Every way out passes through the application's Quit event: the status-bar menu's quit item,
// a relaunch, and closing the last window. While a recording runs it is finished first (the
// movie is kept); while an export runs it is cancelled and its partial file removed; then the
// quit is asked for again and goes through.
//
// Threads and ownership: main thread. An event filter on the application object, owned by the
// main window (Qt parent), so it stops filtering when the window goes; holds the facade weakly.
#include <QObject>

#include <functional>
#include <memory>

namespace pelorin {

class ScreenRecorderFacade;

class AppQuitGuard : public QObject {
public:
    AppQuitGuard(std::weak_ptr<ScreenRecorderFacade> facade, QObject* parent);

    // Asks the application to quit again once the work has ended; replaceable in tests.
    std::function<void()> quit;
    // True from a held quit until the work has ended.
    bool isHolding() const { return holding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windDownThenQuit();

    std::weak_ptr<ScreenRecorderFacade> facade_;
    bool holding_ = false;
};

}  // namespace pelorin
