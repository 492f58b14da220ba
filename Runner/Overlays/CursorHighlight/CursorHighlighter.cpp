/*
 * Keeps a small window centred on the pointer and triggers a pulse on left button presses. start
 * builds the window, places and raises it, then connects one source of pointer events: the global
 * monitor, or an application-wide event filter if the monitor fails. Both sources feed the same
 * two callbacks. stop disconnects the source before it takes the window down, and the disc view
 * outlives the window for the next start.
 */
#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"

#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/GlobalPointerMonitor.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/CursorHighlight/CursorView.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "Runner/Overlays/OverlayWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>

namespace pelorin {

// Events sent to this application's own windows (the global monitor sees those too on X,
// but the local path is what catches clicks when XInput 2 is missing). Passes every event on.
class CursorHighlighter::LocalFilter : public QObject {
public:
    LocalFilter(std::function<void()> onMove, std::function<void()> onLeftDown)
        : onMove_(std::move(onMove)), onLeftDown_(std::move(onLeftDown)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // The filter sits on the application and sees events for many kinds of object, so the type
        // check must come before the cast to QWidget.
        if (!o->isWidgetType() || !static_cast<QWidget*>(o)->isWindow()) return false;
        if (e->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton) onMove_();
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            onLeftDown_();
        return false;
    }

private:
    std::function<void()> onMove_, onLeftDown_;
};

CursorHighlighter::CursorHighlighter() : view_(std::make_unique<CursorView>()) {
    baseColor_ = view_->baseColor();
}

CursorHighlighter::~CursorHighlighter() {
    stop();
    if (view_) view_->setParent(nullptr);
}

bool CursorHighlighter::isRunning() const { return globalMonitor_ != nullptr || localMonitor_ != nullptr; }

QWidget* CursorHighlighter::window() const { return window_.get(); }

void CursorHighlighter::makePanel() {
    // A ring size of 60 gives a 120 point side; sizes below 24 still give 48.
    double side = 2 * std::max(ringSize_, 24.0);
    window_ = std::make_unique<QWidget>();
    window_->setObjectName(QStringLiteral("cursor_highlight_window"));
    window_->setWindowTitle(QStringLiteral("Pelorin Cursor"));
    prepareOverlayWindow(window_.get(), OverlayWindowStyle{OverlayLevel::screenSaver, true, false});
    window_->resize(int(side), int(side));
    view_->setParent(window_.get());
    view_->setGeometry(0, 0, int(side), int(side));
    view_->setRingSize(ringSize_);
    view_->setBaseColor(baseColor_);
    // Qt hides a widget when its parent changes, so the reused view has to be shown again.
    view_->show();
    view_->setCutToPaintedPixels(!overlaysHaveTranslucency());
}

void CursorHighlighter::start() {
    if (isRunning()) return;
    if (!window_) makePanel();
    // Placed before it is raised, so it first appears at the pointer.
    followPointer();
    orderFront(window_.get());

    // A callback may still be queued when the highlighter is destroyed; the expired token stops it
    // from touching this.
    std::weak_ptr<Alive> alive = alive_;
    auto onMove = [this, alive] {
        if (!alive.expired()) followPointer();
    };
    auto onLeftDown = [this, alive] {
        if (!alive.expired()) pulse();
    };
    auto monitor = gfx::GlobalPointerMonitor::start([onMove, onLeftDown](const gfx::GlobalPointerMonitor::Event& e) {
        using Kind = gfx::GlobalPointerMonitor::Kind;
        if (e.kind == Kind::moved) onMove();
        if (e.kind == Kind::buttonDown && e.button == 1) onLeftDown();
    });
    if (monitor) {
        // With the monitor in place the local filter is not installed, so one click cannot pulse
        // twice.
        globalMonitor_ = std::move(monitor).value();
        return;  // raw events cover this application's windows too
    }
    NativeLogger::warning("CursorHighlight", "No global pointer monitor: " + monitor.error().description);
    localMonitor_ = std::make_unique<LocalFilter>(onMove, onLeftDown);
    if (qApp) qApp->installEventFilter(localMonitor_.get());
}

void CursorHighlighter::stop() {
    globalMonitor_.reset();
    if (localMonitor_ && qApp) qApp->removeEventFilter(localMonitor_.get());
    localMonitor_.reset();
    if (window_) {
        orderOut(window_.get());
        WindowStacker::shared().untrack(window_.get());
        // Detached first, because destroying the window deletes its child widgets and view_ owns
        // this one.
        view_->setParent(nullptr);
    }
    window_.reset();
}

void CursorHighlighter::followPointer() {
    if (!window_) return;
    gfx::Point at = OverlayScreens::pointerLocation();
    double w = window_->width(), h = window_->height();
    // The rectangle is y up, so the whole of it is converted before its Qt top-left is taken:
    // pointer (500, 300) and side 120 give the origin (440, 240).
    window_->move(OverlayScreens::toQt(gfx::Rect{at.x - w / 2, at.y - h / 2, w, h}).topLeft());
}

void CursorHighlighter::pulse() {
    if (view_) view_->pulse();
}

}  // namespace pelorin
