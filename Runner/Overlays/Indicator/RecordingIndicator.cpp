/*
 * Shows, places and removes the recording panel in answer to setState(). A visible state creates
 * the panel if there is none, hands the callbacks and the state to its view, then positions it and
 * clamps it to a screen; the hidden state destroys it. What outlives a panel is pinned_ and
 * lastFrame_, from which the next one is placed.
 */
#include "Runner/Overlays/Indicator/RecordingIndicator.h"

#include "Runner/Overlays/Indicator/RecordingIndicatorView.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "Runner/Overlays/OverlayWindow.h"

namespace pelorin {

namespace {

constexpr double kRightMargin = 24;
constexpr double kTopMargin = 36;

gfx::Rect mainVisibleFrame() {
    // Without a main screen a 1280 x 800 area stands in, so that placement still has numbers to
    // work with.
    if (auto m = OverlayScreens::main()) return m->visibleFrame;
    return {0, 0, 1280, 800};
}

}  // namespace

RecordingIndicator::RecordingIndicator() = default;
RecordingIndicator::~RecordingIndicator() {
    // Untracked while the pointer is still valid; the panel itself goes when the members are
    // destroyed.
    if (panel_) WindowStacker::shared().untrack(panel_.get());
}

QWidget* RecordingIndicator::panel() const { return panel_.get(); }

IndicatorState RecordingIndicator::state() const {
    return panel_ ? panel_->view()->state() : IndicatorState::hidden;
}

std::optional<gfx::Rect> RecordingIndicator::panelFrame() const {
    if (!panel_) return std::nullopt;
    return OverlayScreens::fromQt(panel_->geometry());
}

void RecordingIndicator::setState(IndicatorState state, bool pinned, StopAction stopAction,
                                  ElapsedProvider elapsedProvider) {
    // Stored before the hidden check because hide() reads it to decide whether to remember the
    // frame.
    pinned_ = pinned;
    if (state == IndicatorState::hidden) {
        hide();
        return;
    }
    ensurePanel();
    if (RecordingIndicatorView* v = panel_ ? panel_->view() : nullptr) {
        // Both callbacks go in before the state: entering the recording state asks elapsedProvider
        // for a text at once.
        v->onStopTapped = std::move(stopAction);
        v->elapsedProvider = std::move(elapsedProvider);
        v->setState(state);
    }
    applyPinning();
    keepOnScreen();
}

void RecordingIndicator::hide() {
    if (panel_) {
        RecordingIndicatorView* v = panel_->view();
        v->stopTicking();
        v->setElapsedText(QStringLiteral("00:00:00"));
        // A pinned panel's corner is not remembered, which keeps an earlier free position intact.
        // This has to come before the reset, after which panelFrame() is empty.
        if (!pinned_) lastFrame_ = panelFrame();
        orderOut(panel_.get());
        WindowStacker::shared().untrack(panel_.get());
    }
    panel_.reset();
}

void RecordingIndicator::ensurePanel() {
    if (panel_) return;
    gfx::Point origin;
    if (lastFrame_) {
        origin = {lastFrame_->x, lastFrame_->y};
    } else {
        gfx::Rect v = mainVisibleFrame();
        // The y axis points up, so the top margin is subtracted from maxY: in a 1280 x 800 area at
        // the origin the panel lands at x = 1116, y = 722.
        origin = {v.maxX() - kWidth - kRightMargin, v.maxY() - kHeight - kTopMargin};
    }
    panel_ = std::make_unique<RecordingIndicatorPanel>();
    panel_->setGeometry(OverlayScreens::toQt(gfx::Rect{origin.x, origin.y, kWidth, kHeight}));
    applyPinning();
    orderFront(panel_.get());
}

void RecordingIndicator::applyPinning() {
    if (!panel_) return;
    gfx::Rect f = *panelFrame();
    if (pinned_) {
        gfx::Rect v = mainVisibleFrame();
        gfx::Rect to{v.maxX() - f.width - kRightMargin, v.maxY() - f.height - kTopMargin, f.width, f.height};
        panel_->move(OverlayScreens::toQt(to).topLeft());
        panel_->view()->movable = false;
    } else {
        if (lastFrame_)
            panel_->move(OverlayScreens::toQt(gfx::Rect{lastFrame_->x, lastFrame_->y, f.width, f.height}).topLeft());
        panel_->view()->movable = true;
    }
}

void RecordingIndicator::keepOnScreen() {
    if (!panel_) return;
    gfx::Rect f = *panelFrame();
    auto screen = OverlayScreens::forFrame(f);
    if (!screen) screen = OverlayScreens::main();
    if (!screen) return;
    const gfx::Rect& v = screen->visibleFrame;
    double x = f.x, y = f.y;
    // The left and bottom limits are checked last and win when the panel is larger than the area.
    // For example, x = 1200 in an area ending at 1280 becomes 1140.
    if (f.maxX() > v.maxX()) x = v.maxX() - f.width;
    if (x < v.minX()) x = v.minX();
    if (f.maxY() > v.maxY()) y = v.maxY() - f.height;
    if (y < v.minY()) y = v.minY();
    panel_->setGeometry(OverlayScreens::toQt(gfx::Rect{x, y, f.width, f.height}));
    panel_->update();
}

}  // namespace pelorin
