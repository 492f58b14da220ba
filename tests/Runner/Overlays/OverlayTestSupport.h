#pragma once
// Helpers for overlay tests on the private X display: the pointer and keys through XTest (in
// the global bottom-left points the overlays use), and finding shown windows.
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/SyntheticInput.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace pelorin::test {

class OverlayInput {
public:
    OverlayInput() {
        auto c = gfx::XConnection::open();
        if (c) conn_ = std::move(c).value();
    }
    bool ok() const { return conn_ != nullptr; }

    // Moves to a point in global bottom-left points and lets the events arrive.
    void moveTo(gfx::Point p) {
        QPoint q = OverlayScreens::toQt(p);
        gfx::movePointer(*conn_, gfx::Point{double(q.x()), double(q.y())});
        conn_->sync();
        pumpFor(30);
    }
    void press(int button = 1) {
        gfx::pressButton(*conn_, button);
        conn_->sync();
        pumpFor(30);
    }
    void release(int button = 1) {
        gfx::releaseButton(*conn_, button);
        conn_->sync();
        pumpFor(30);
    }
    void click(gfx::Point p, int button = 1) {
        moveTo(p);
        press(button);
        release(button);
    }
    // Press at `from`, move in steps to `to`, release there.
    void drag(gfx::Point from, gfx::Point to, int steps = 4) {
        moveTo(from);
        press();
        for (int i = 1; i <= steps; ++i)
            moveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        release();
    }
    void key(const std::string& name) {
        gfx::typeKey(*conn_, name);
        conn_->sync();
        pumpFor(30);
    }

private:
    std::unique_ptr<gfx::XConnection> conn_;
};

// Waits until the widget is mapped and exposed.
inline bool waitShown(QWidget* w, int ms = 3000) {
    return pumpUntil([&] { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }, ms);
}

// The frame of a window in global bottom-left points.
inline gfx::Rect frameOf(QWidget* w) { return OverlayScreens::fromQt(w->geometry()); }

}  // namespace pelorin::test
