#pragma once
// Tells its owner, on the main thread, that the screen configuration changed: a monitor was
// added, removed, moved or resized (Qt's screen signals, which follow RandR, plus a once-a-second
// look at the RandR monitor list, which also sees monitors set with `xrandr --setmonitor`).
// Bursts coalesce into one call. Lives on the main thread; stops in its destructor.
#include "Frameworks/Graphics/Displays.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QScreen;
#include <vector>

namespace pelorin {

class ScreenChangeObserver : public QObject {
public:
    explicit ScreenChangeObserver(std::function<void()> onChange, int pollMs = 1000);
    ~ScreenChangeObserver() override;

private:
    struct Snapshot {
        uint32_t id;
        gfx::Rect frame;
        bool primary;
        bool operator==(const Snapshot&) const = default;
    };
    static std::vector<Snapshot> snapshot();
    void watchScreen(QScreen* screen);
    void schedule();
    void poll();

    std::function<void()> onChange_;
    std::vector<Snapshot> last_;
    QTimer pollTimer_;
    QTimer coalesce_;
};

}  // namespace pelorin
