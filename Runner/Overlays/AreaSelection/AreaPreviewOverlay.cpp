/*
 * Shows an area outline on one display through a single shared overlay and takes it down again, at
 * once or after a delay. A flash fills the shared slot if it is empty, shows the area and may
 * queue a hide stamped with a fresh token; the queued task acts only if that token is still the
 * current one. The window is created on the first show and reused until it is closed.
 */
#include "Runner/Overlays/AreaSelection/AreaPreviewOverlay.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/AreaSelection/AreaPreviewView.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "Runner/Overlays/OverlayWindow.h"

#include <QUuid>
#include <chrono>
#include <cmath>

namespace pelorin {

namespace {

std::unique_ptr<AreaPreviewOverlay>& sharedSlot() {
    static std::unique_ptr<AreaPreviewOverlay> slot;
    return slot;
}

// Empty means that no queued hide may take effect.
std::optional<QUuid>& areaPreviewToken() {
    static std::optional<QUuid> token;
    return token;
}

}  // namespace

AreaPreviewOverlay* AreaPreviewOverlay::shared() { return sharedSlot().get(); }

void AreaPreviewOverlay::flash(DisplayID displayID, const gfx::Rect& rect, double durationSeconds) {
    if (!sharedSlot()) sharedSlot() = std::make_unique<AreaPreviewOverlay>();
    sharedSlot()->show(displayID, rect);
    // Written as a negation so that NaN, like zero and negative values, schedules nothing.
    if (!(durationSeconds > 0)) return;
    QUuid token = QUuid::createUuid();
    areaPreviewToken() = token;
    auto delay = std::chrono::milliseconds(std::llround(durationSeconds * 1000));
    // A 2-second flash at 0 s and another at 1 s queue hides for 2 s and 3 s: the first finds the
    // second's token and does nothing, the second closes the overlay.
    foundation::MainQueue::asyncAfter(delay, [token] {
        if (areaPreviewToken() == token) hideAreaPreview();
    });
}

void hideAreaPreview() {
    areaPreviewToken().reset();
    if (auto& slot = sharedSlot()) {
        slot->close();
        slot.reset();
    }
}

AreaPreviewOverlay::AreaPreviewOverlay() = default;

AreaPreviewOverlay::~AreaPreviewOverlay() { close(); }

QWidget* AreaPreviewOverlay::previewWindow() const { return window_.get(); }

void AreaPreviewOverlay::show(DisplayID displayID, const gfx::Rect& rect) {
    auto screen = OverlayScreens::withID(displayID);
    if (!screen) screen = OverlayScreens::main();
    if (!screen) {
        // Nothing to cover: nothing is shown.
        NativeLogger::warning("AreaPreview", "No screen to outline the area on");
        return;
    }
    if (!window_) {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName(QStringLiteral("area_preview_window"));
        window_->setWindowTitle(QStringLiteral("Pelorin Area"));
        prepareOverlayWindow(window_.get(), OverlayWindowStyle{OverlayLevel::screenSaver, true, false});
        view_ = new AreaPreviewView(window_.get());
        window_->setGeometry(OverlayScreens::toQt(screen->frame));
        view_->setGeometry(0, 0, window_->width(), window_->height());
        orderFront(window_.get());
    }
    // Runs for a reused window too, which moves it when the area lies on another display.
    window_->setGeometry(OverlayScreens::toQt(screen->frame));
    view_->setGeometry(0, 0, window_->width(), window_->height());
    window_->update();
    view_->setAreaRect(rect);
    // Keeps the id that was asked for, even when the main screen stood in for it.
    currentDisplayID_ = displayID;
    currentRect_ = rect;
}

// May be called repeatedly: hideAreaPreview closes, then the destructor closes again. The stacker
// lets go of the window before it is destroyed, and the view, a child of the window, dies with it.
void AreaPreviewOverlay::close() {
    if (window_) {
        orderOut(window_.get());
        WindowStacker::shared().untrack(window_.get());
    }
    window_.reset();
    view_ = nullptr;
    currentDisplayID_.reset();
    currentRect_.reset();
}

}  // namespace pelorin
