#pragma once
// TimelineBar: the entry point the home screen places under the preview. It follows the
// shared player and passes only its duration, position and duration-known flag on to the
// VideoTimeline, when one of them changed; seeks and peeks go to the player unawaited.
// Threads and ownership: main thread; borrows the player, owns the timeline.
#include "App/app/home/timeline/video_timeline.h"

#include <QWidget>

#include <functional>
#include <tuple>

namespace pelorin::app {

class TimelineBar : public QWidget {
    Q_OBJECT
public:
    TimelineBar(PlayerController& player, std::function<void()> onClosePreview, QWidget* parent = nullptr);

    VideoTimeline* timeline() const { return timeline_; }

private:
    void select();

    PlayerController& player_;
    VideoTimeline* timeline_;
    std::tuple<int64_t, int64_t, bool> selected_;
};

}  // namespace pelorin::app
