/*
 * Connects the player to the timeline widget in both directions. Seeks and peeks from the timeline
 * go to the player as calls whose results are not awaited; the player's changed signal leads back
 * through select(), which passes on times that differ from the last ones. The tuple starts with
 * the same values as the timeline's inputs, so the first signal causes no needless update.
 */
#include "App/app/home/timeline/timeline_bar.h"

#include <QVBoxLayout>

namespace pelorin::app {

TimelineBar::TimelineBar(PlayerController& player, std::function<void()> onClosePreview, QWidget* parent)
    : QWidget(parent), player_(player),
      selected_{player.durationMs(), player.positionMs(), player.hasDuration()} {
    setObjectName("timeline_bar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VideoTimeline::Inputs inputs;
    inputs.durationMs = player.durationMs();
    inputs.positionMs = player.positionMs();
    inputs.hasDuration = player.hasDuration();
    inputs.onSeek = [this](int64_t ms) { player_.seekTo(ms).detach(); };
    inputs.onPeek = [this](int64_t ms) { player_.previewPeekTo(ms).detach(); };
    inputs.onPeekEnd = [this] { player_.previewPeekEnd().detach(); };
    inputs.onClosePreview = std::move(onClosePreview);
    timeline_ = new VideoTimeline(player_, std::move(inputs), this);
    layout->addWidget(timeline_);
    // Connected last, because select() uses timeline_.
    connect(&player_, &PlayerController::changed, this, &TimelineBar::select);
}

void TimelineBar::select() {
    const std::tuple<int64_t, int64_t, bool> now{player_.durationMs(), player_.positionMs(), player_.hasDuration()};
    // The signal may fire for other player state too; comparing all three values here keeps that
    // from reaching the timeline.
    if (now == selected_) return;
    selected_ = now;
    timeline_->setTimes(std::get<0>(now), std::get<1>(now), std::get<2>(now));
}

}  // namespace pelorin::app
