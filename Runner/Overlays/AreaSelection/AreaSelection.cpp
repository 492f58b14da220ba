/*
 * Lets the user drag out a rectangle on one display while a dimming surface covers each listed
 * display, and reports it, or nothing, to a completion. Surfaces pass mouse and key events to the
 * coordinator, which keeps the drag in screen coordinates, clamps it to the pressed display and
 * hands each surface its part to paint. Release, Escape, a closed surface, a vanished display and
 * a newer selection all end in `finish`, which acts once. Inside, y grows upward; the reported
 * rectangle is display-local with y downward. A process-wide slot owns the running coordinator.
 */
#include "Runner/Overlays/AreaSelection/AreaSelection.h"

#include "Runner/Overlays/AreaSelection/AreaSelectionCoordinator.h"
#include "Runner/Overlays/OverlayWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace pelorin {

namespace {

std::shared_ptr<AreaSelectionCoordinator>& currentSlot() {
    static std::shared_ptr<AreaSelectionCoordinator> slot;
    return slot;
}

// Both sides must be longer than this; a side of exactly 5 is rejected.
constexpr double kMinimumSide = 5.0;

// The top-level of one display's surface; closing it ends the selection without an area.
class SurfaceWindow : public QWidget {
public:
    // Null once the selection is over or being torn down; closing the window then reports nothing.
    AreaSelectionSurfaceViewDelegate* delegate = nullptr;
    AreaSelectionSurfaceView* view = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override {
        QWidget::closeEvent(e);
        if (auto* d = delegate) {
            // Cleared before the call, so one window reports its closing at most once.
            delegate = nullptr;
            d->surfaceWindowClosed();
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        if (view) view->setGeometry(0, 0, e->size().width(), e->size().height());
    }
};

}  // namespace

AreaSelectionCoordinator* currentAreaSelection() { return currentSlot().get(); }

bool isAreaSelectionRunning() { return currentSlot() != nullptr; }

// A running selection is ended first, so its completion hears "no area" before the new surfaces
// appear. The slot is filled before `begin` because `finish` looks there for the reference that
// keeps the coordinator alive.
void selectArea(DisplayID displayID, AreaSelectionCompletion completion) {
    if (auto running = currentSlot()) running->finish(std::nullopt);
    auto coordinator = std::make_shared<AreaSelectionCoordinator>(std::move(completion));
    currentSlot() = coordinator;
    coordinator->begin(displayID);
}

// --- Coordinator -----------------------------------------------------------------------------

AreaSelectionCoordinator::AreaSelectionCoordinator(AreaSelectionCompletion completion)
    : completion_(std::move(completion)) {}

// Does not run the completion. Windows are still present here only if `finish` never ran; they are
// cut off from this object before they are destroyed.
AreaSelectionCoordinator::~AreaSelectionCoordinator() {
    for (auto& [id, w] : windows_) {
        if (auto* sw = static_cast<SurfaceWindow*>(w.get())) sw->delegate = nullptr;
        WindowStacker::shared().untrack(w.get());
    }
}

std::map<DisplayID, QWidget*> AreaSelectionCoordinator::windows() const {
    std::map<DisplayID, QWidget*> out;
    for (const auto& [id, w] : windows_) out[id] = w.get();
    return out;
}

AreaSelectionSurfaceView* AreaSelectionCoordinator::view(DisplayID id) const {
    auto it = views_.find(id);
    return it == views_.end() ? nullptr : it->second;
}

void AreaSelectionCoordinator::begin(DisplayID requested) {
    bool translucent = overlaysHaveTranslucency();
    for (const auto& screen : OverlayScreens::list()) {
        if (screen.id == 0) continue;
        auto window = std::make_unique<SurfaceWindow>();
        window->setObjectName(QStringLiteral("area_selection_window"));
        window->setWindowTitle(QStringLiteral("Pelorin Area Selection"));
        prepareOverlayWindow(window.get(), OverlayWindowStyle{OverlayLevel::screenSaver, false, true});
        QRect geometry = OverlayScreens::toQt(screen.frame);
        window->setGeometry(geometry);
        auto* view = new AreaSelectionSurfaceView(screen.id, window.get());
        view->setGeometry(0, 0, geometry.width(), geometry.height());
        view->delegate = this;
        window->view = view;
        window->delegate = this;
        // Without per-pixel transparency the surface paints a picture of the desktop instead of
        // letting it show through. The picture is taken before this surface is ordered front, so
        // the surface is not in it.
        if (!translucent) {
            if (QScreen* s = QGuiApplication::primaryScreen())
                view->backdrop = s->grabWindow(0, geometry.x(), geometry.y(), geometry.width(), geometry.height()).toImage();
        }
        frames_[screen.id] = screen.frame;
        views_[screen.id] = view;
        // The move into the map empties `window`, so the raw pointer is taken first.
        QWidget* raw = window.get();
        windows_[screen.id] = std::move(window);
        orderFront(raw);
    }
    // Keyboard focus (for Escape): the requested display's surface, else the first one.
    auto it = windows_.find(requested);
    if (it == windows_.end()) it = windows_.begin();
    if (it != windows_.end()) {
        it->second->activateWindow();
        AreaSelectionSurfaceView* v = views_[it->first];
        v->setFocus(Qt::OtherFocusReason);
        // Routes keys to this surface wherever the focus goes; `finish` releases the grab.
        v->grabKeyboard();
    }
    // A display that goes away ends the selection without an area: Qt's screen signals, and a
    // look at the display list every second for monitors that Qt does not report.
    auto* poll = new QTimer(this);
    poll->setInterval(1000);
    connect(poll, &QTimer::timeout, this, [this] { checkScreensStillThere(); });
    poll->start();
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { checkScreensStillThere(); });
        for (QScreen* s : QGuiApplication::screens())
            connect(s, &QScreen::geometryChanged, this, [this] { checkScreensStillThere(); });
    }
}

void AreaSelectionCoordinator::checkScreensStillThere() {
    if (didFinish_) return;
    auto now = OverlayScreens::list();
    for (const auto& [id, frame] : frames_) {
        // Only the id is compared, so a display that is still listed with a changed frame does not
        // end the selection.
        bool present = std::any_of(now.begin(), now.end(), [&, id = id](const OverlayScreen& s) { return s.id == id; });
        if (!present) {
            finish(std::nullopt);
            // Leaving at once is required: `finish` may have dropped the last reference to this
            // coordinator, and continuing the loop would then read a destroyed map.
            return;
        }
    }
}

// The first outcome wins and later calls return at once. Callers must not touch members
// afterwards, since the coordinator may be gone when this returns.
void AreaSelectionCoordinator::finish(std::optional<AreaSelectionResult> result) {
    if (didFinish_) return;
    didFinish_ = true;
    // Keep this coordinator alive while its completion runs (it may start a new selection).
    std::shared_ptr<AreaSelectionCoordinator> keep = currentSlot().get() == this ? currentSlot() : nullptr;
    for (auto& [id, w] : windows_) {
        if (auto* v = views_[id]) {
            v->releaseKeyboard();
            // Both delegates are cut before the window is ordered out, so late events from a
            // surface no longer reach the coordinator.
            v->delegate = nullptr;
        }
        static_cast<SurfaceWindow*>(w.get())->delegate = nullptr;
        orderOut(w.get());
        WindowStacker::shared().untrack(w.get());
    }
    // The windows go after this event has been handled: one of them may be delivering it.
    for (auto& [id, w] : windows_) w.release()->deleteLater();
    windows_.clear();
    views_.clear();
    // Moved out before the call, so it can run only once. By then the surfaces are hidden and the
    // maps are empty, but the slot still holds this coordinator, so isAreaSelectionRunning stays
    // true during the completion.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(result);
    // If the completion started a new selection, the slot now holds that one and must be left
    // alone.
    if (currentSlot().get() == this) currentSlot().reset();
}

std::optional<gfx::Rect> AreaSelectionCoordinator::frameOf(DisplayID id) const {
    auto it = frames_.find(id);
    if (it == frames_.end()) return std::nullopt;
    return it->second;
}

gfx::Point AreaSelectionCoordinator::toScreen(DisplayID id, gfx::Point p) const {
    auto f = frameOf(id);
    // An unknown display leaves the point as it is.
    return f ? gfx::Point{f->x + p.x, f->y + p.y} : p;
}

gfx::Point AreaSelectionCoordinator::clampToFrame(gfx::Point p, const gfx::Rect& F) {
    return {std::min(std::max(p.x, F.minX()), F.maxX()), std::min(std::max(p.y, F.minY()), F.maxY())};
}

// Flips y and removes the display's origin. With a frame at (1440, 0) of 1920 x 1080, the
// rectangle (1540, 700, 400, 200) becomes x = 1540 - 1440 = 100 and y = 1080 - 700 - 200 = 180,
// with the same size.
gfx::Rect AreaSelectionCoordinator::displayLocalRect(const gfx::Rect& r, const gfx::Rect& F) {
    return {r.x - F.minX(), F.height - (r.y - F.minY()) - r.height, r.width, r.height};
}

// Start and current point begin equal, so nothing is outlined until a drag spreads them apart.
void AreaSelectionCoordinator::surfaceDidPress(DisplayID id, gfx::Point p) {
    auto f = frameOf(id);
    if (!f || !windows_.count(id)) return;
    activeDisplayID_ = id;
    gfx::Point s = clampToFrame(toScreen(id, p), *f);
    startScreenPoint_ = s;
    currentScreenPoint_ = s;
    refreshSurfaces();
}

void AreaSelectionCoordinator::surfaceDidDrag(DisplayID id, gfx::Point p) {
    // Only the display that was pressed may extend the drag. Moving past its edge is clamped to
    // the edge, so a selection cannot span two displays.
    if (!activeDisplayID_ || *activeDisplayID_ != id) return;
    auto f = frameOf(id);
    if (!f) return;
    currentScreenPoint_ = clampToFrame(toScreen(id, p), *f);
    refreshSurfaces();
}

// Ends the selection whether or not an area came out of it: a plain click gives a zero-sized
// rectangle and so no result.
void AreaSelectionCoordinator::surfaceDidRelease(DisplayID id, gfx::Point p) {
    std::optional<AreaSelectionResult> result;
    auto f = frameOf(id);
    if (activeDisplayID_ && *activeDisplayID_ == id && f && windows_.count(id) && startScreenPoint_) {
        gfx::Point end = clampToFrame(toScreen(id, p), *f);
        // The smaller coordinates give the origin, so dragging in any direction works. From (300,
        // 400) to (100, 250) gives (100, 250, 200, 150).
        gfx::Rect r{std::min(startScreenPoint_->x, end.x), std::min(startScreenPoint_->y, end.y),
                    std::abs(end.x - startScreenPoint_->x), std::abs(end.y - startScreenPoint_->y)};
        if (r.width > kMinimumSide && r.height > kMinimumSide) result = AreaSelectionResult{id, displayLocalRect(r, *f)};
    }
    finish(result);
}

void AreaSelectionCoordinator::surfaceDidCancel() { finish(std::nullopt); }

void AreaSelectionCoordinator::surfaceWindowClosed() { finish(std::nullopt); }

// Recomputes every surface, not just the active one, so that a display which is no longer active
// loses its outline.
void AreaSelectionCoordinator::refreshSurfaces() {
    for (auto& [id, v] : views_) {
        v->isActiveDisplay = activeDisplayID_ && *activeDisplayID_ == id;
        v->selectionRect.reset();
        auto f = frameOf(id);
        if (v->isActiveDisplay && startScreenPoint_ && currentScreenPoint_ && f) {
            gfx::Point a{startScreenPoint_->x - f->x, startScreenPoint_->y - f->y};
            gfx::Point b{currentScreenPoint_->x - f->x, currentScreenPoint_->y - f->y};
            gfx::Rect span{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
            gfx::Rect bounds{0, 0, double(v->width()), double(v->height())};
            gfx::Rect inside = span.intersected(bounds);
            // An empty intersection, as after a press without movement, leaves the surface fully
            // dimmed.
            if (!inside.isEmpty()) v->selectionRect = inside;
        }
        v->update();
    }
}

// --- Surface view ----------------------------------------------------------------------------

AreaSelectionSurfaceView::AreaSelectionSurfaceView(DisplayID id, QWidget* parent) : QWidget(parent), displayID(id) {
    setObjectName(QStringLiteral("area_selection_surface"));
    setAccessibleName(QStringLiteral("Area selection"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

void AreaSelectionSurfaceView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!backdrop.isNull()) p.drawImage(0, 0, backdrop);
    // 45 percent black: 0.45 * 255 + 0.5 = 115.25, cut to an alpha of 115.
    p.fillRect(e->rect(), QColor(0, 0, 0, int(0.45 * 255 + 0.5)));
    if (isActiveDisplay && selectionRect) {
        const gfx::Rect& r = *selectionRect;
        // The selection has y upward while Qt paints downward: in a view 1080 high, y = 700 with
        // height 200 starts 180 from the top.
        QRectF hole(r.x, height() - r.y - r.height, r.width, r.height);
        if (backdrop.isNull()) {
            // Source mode replaces pixels, so transparent really erases the dimming; the normal
            // mode would leave it unchanged. That mode is restored before the outline is drawn.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(hole, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // An opaque surface cannot be cut open, so the undimmed picture is drawn again over
            // the same rectangle.
            p.drawImage(hole, backdrop, hole);
        }
        p.setPen(QPen(Qt::white, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(hole);
    }
}

void AreaSelectionSurfaceView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (delegate) delegate->surfaceDidCancel();
        // Escape is consumed here; other keys get the default handling.
        return;
    }
    QWidget::keyPressEvent(e);
}

void AreaSelectionSurfaceView::mousePressEvent(QMouseEvent* e) {
    setCursor(Qt::CrossCursor);
    if (delegate) delegate->surfaceDidPress(displayID, viewPoint(e->position()));
}

void AreaSelectionSurfaceView::mouseMoveEvent(QMouseEvent* e) {
    setCursor(Qt::CrossCursor);
    // Moves without the left button held do not change the selection.
    if (delegate && (e->buttons() & Qt::LeftButton)) delegate->surfaceDidDrag(displayID, viewPoint(e->position()));
}

void AreaSelectionSurfaceView::mouseReleaseEvent(QMouseEvent* e) {
    setCursor(Qt::ArrowCursor);
    if (delegate) delegate->surfaceDidRelease(displayID, viewPoint(e->position()));
}

}  // namespace pelorin
