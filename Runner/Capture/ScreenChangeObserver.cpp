/*
 * Turns Qt's screen signals and a periodic comparison of the display list into one delayed
 * callback. Both routes end in schedule(), which restarts a single-shot timer. When it fires, the
 * current list becomes the new baseline and the owner is called.
 */
#include "Runner/Capture/ScreenChangeObserver.h"

#include <QGuiApplication>
#include <QScreen>

namespace pelorin {

ScreenChangeObserver::ScreenChangeObserver(std::function<void()> onChange, int pollMs)
    : onChange_(std::move(onChange)), last_(snapshot()) {
    coalesce_.setSingleShot(true);
    // Each further signal restarts these 50 ms, so the callback waits until the changes pause.
    coalesce_.setInterval(50);
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        last_ = snapshot();
        if (onChange_) onChange_();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            watchScreen(s);
            schedule();
        });
        connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen*) { schedule(); });
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { schedule(); });
        for (auto* s : QGuiApplication::screens()) watchScreen(s);
    }
    connect(&pollTimer_, &QTimer::timeout, this, &ScreenChangeObserver::poll);
    pollTimer_.start(pollMs);
}

ScreenChangeObserver::~ScreenChangeObserver() = default;

std::vector<ScreenChangeObserver::Snapshot> ScreenChangeObserver::snapshot() {
    std::vector<Snapshot> out;
    auto displays = gfx::currentDisplays();
    // A failed read gives an empty list, the same as having no displays.
    if (!displays) return out;
    for (const auto& d : displays.value()) out.push_back({d.id, d.frame, d.primary});
    return out;
}

void ScreenChangeObserver::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { schedule(); });
}

void ScreenChangeObserver::schedule() { coalesce_.start(); }

void ScreenChangeObserver::poll() {
    // The pending callback takes its own snapshot, and with a pollMs below 50 a restart here would
    // keep postponing it.
    if (coalesce_.isActive()) return;
    if (snapshot() != last_) schedule();
}

}  // namespace pelorin
