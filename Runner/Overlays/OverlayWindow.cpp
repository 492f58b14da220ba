/*
 * Gives overlay windows their flags and keeps their stacking order. A window is prepared once,
 * which also registers it with the shared stacker; each orderFront() then shows it and raises all
 * visible overlays again by level and time of showing.
 */
#include "Runner/Overlays/OverlayWindow.h"

#include "Frameworks/Graphics/OverlayWindowHints.h"

#include <algorithm>

namespace pelorin {

// Call it while the window is hidden: setWindowFlags() replaces all flags and hides a visible
// widget.
void prepareOverlayWindow(QWidget* w, const OverlayWindowStyle& style) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (style.level == OverlayLevel::screenSaver) {
        flags |= Qt::Window | Qt::X11BypassWindowManagerHint;
    } else {
        flags |= Qt::Tool;
    }
    if (!style.takesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    if (style.clickThrough) flags |= Qt::WindowTransparentForInput;
    w->setWindowFlags(flags);
    w->setAttribute(Qt::WA_ShowWithoutActivating, !style.takesFocus);
    // An overlay never keeps the application running once the main window is closed.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setAttribute(Qt::WA_X11NetWmWindowTypeUtility, style.level != OverlayLevel::screenSaver);
    w->setFocusPolicy(style.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    WindowStacker::shared().track(w, style.level);
}

void orderFront(QWidget* w) {
    if (!w) return;
    // Read before show(), which changes it. A window already visible keeps its place among its
    // equals.
    bool wasVisible = w->isVisible();
    w->show();
    if (!wasVisible) {
        WindowStacker::shared().noteShown(w);
        gfx::applyOverlayHints(uint32_t(w->winId()), gfx::OverlayHints{});
    }
    WindowStacker::shared().restack();
}

void orderOut(QWidget* w) {
    if (w) w->hide();
}

bool overlaysHaveTranslucency() {
    return gfx::compositingManagerRunning();
}

WindowStacker& WindowStacker::shared() {
    static WindowStacker stacker;
    return stacker;
}

void WindowStacker::track(QWidget* window, OverlayLevel level) {
    // Leaves one entry per window, and drops entries whose window has been destroyed.
    untrack(window);
    entries_.push_back(Entry{window, int(level), ++serial_});
}

void WindowStacker::untrack(QWidget* window) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return !e.window || e.window == window; }),
                   entries_.end());
}

void WindowStacker::noteShown(QWidget* window) {
    for (auto& e : entries_)
        if (e.window == window) e.serial = ++serial_;
}

std::vector<QWidget*> WindowStacker::order() const {
    std::vector<Entry> sorted;
    for (const auto& e : entries_)
        if (e.window && e.window->isVisible()) sorted.push_back(e);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        // Serials grow with each showing: (level 25, serial 1), (3, 4), (3, 2) come out as (3, 2),
        // (3, 4), (25, 1).
        return a.level != b.level ? a.level < b.level : a.serial < b.serial;
    });
    std::vector<QWidget*> out;
    for (const auto& e : sorted) out.push_back(e.window);
    return out;
}

// Each raise() goes above the one before, so the highest level must come last.
void WindowStacker::restack() {
    // The window shown last among equals goes on top of its level.
    for (QWidget* w : order()) w->raise();
}

}  // namespace pelorin
