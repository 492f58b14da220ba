#pragma once
// ScrubArea: the timeline's 58 px scrub bar over the time ruler: the track, the progress
// fill, the hover marker and the playhead. A tap or a horizontal drag seeks; hovering peeks at
// the frame under the pointer without moving the playhead; leaving ends the peek. Without a
// known duration it only paints.
// Threads and ownership: main thread; the callbacks are the timeline's.
#include "App/app/home/timeline/ruler_painter.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin::app {

class ScrubArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 58;
    static constexpr int kTrackHeight = 18;
    static constexpr int kTrackTop = 35;
    static constexpr int kDragSlopPx = 2;

    struct Callbacks {
        std::function<void(int64_t)> onSeek;
        std::function<void(int64_t)> onPeek;
        std::function<void()> onPeekEnd;
    };

    explicit ScrubArea(Callbacks callbacks, QWidget* parent = nullptr);

    void setTimes(int64_t durationMs, int64_t positionMs, bool hasDuration);

    int64_t totalMs() const;
    double progress() const;
    double playheadX() const;
    bool isScrubbing() const { return isScrubbing_; }
    const std::optional<int64_t>& hoverMs() const { return hoverMs_; }
    const RulerPainter& ruler() const { return ruler_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double fractionOf(double x) const;
    void seekToPercent(double fraction);
    void updateFromDx(double x) { seekToPercent(fractionOf(x)); }
    void setHover(std::optional<int64_t> ms);
    void refreshRuler();

    Callbacks callbacks_;
    int64_t durationMs_ = 0;
    int64_t positionMs_ = 0;
    bool hasDuration_ = false;
    bool isScrubbing_ = false;
    std::optional<int64_t> hoverMs_;
    bool pressed_ = false;
    bool dragging_ = false;
    double pressX_ = 0;
    RulerPainter ruler_;
};

}  // namespace pelorin::app
