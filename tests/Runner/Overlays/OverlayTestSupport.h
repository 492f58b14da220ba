#pragma once
// Helpers for overlay tests on the private X display: the pointer and keys through XTest (in
// the global bottom-left points the overlays use), and finding shown windows.
#include "Frameworks/Graphics/OverlayWindowHints.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/SyntheticInput.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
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

// What the X screen shows at a point (global bottom-left points), after the windows settled.
inline QColor screenColorAt(gfx::Point p) {
    QPoint q = OverlayScreens::toQt(p);
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, q.x(), q.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A plain window of one colour under the overlays, so that what shows through them is known.
class Backdrop : public QWidget {
public:
    Backdrop(const QRect& geometry, QColor colour) : colour_(colour) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(geometry);
        show();
        lower();
        pumpUntil([&] { return windowHandle() && windowHandle()->isExposed(); });
        pumpFor(50);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// A compositing manager for the scope's life (xcompmgr), so windows get per-pixel
// transparency; skips the test when it cannot run.
class CompositorScope {
public:
    CompositorScope() {
        QString exe = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        if (exe.isEmpty()) return;
        process_.start(exe, {QStringLiteral("-n")});
        if (!process_.waitForStarted(2000)) return;
        running_ = pumpUntil([] { return gfx::compositingManagerRunning(); }, 3000);
    }
    ~CompositorScope() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(2000)) process_.kill();
            process_.waitForFinished(1000);
        }
        pumpUntil([] { return !gfx::compositingManagerRunning(); }, 2000);
    }
    bool running() const { return running_; }

private:
    QProcess process_;
    bool running_ = false;
};

}  // namespace pelorin::test
