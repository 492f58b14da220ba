#pragma once
// ZoomTrack: the lane of the timeline where zoom segments are drawn and edited with the
// pointer. A press selects (Shift extends a range, Ctrl toggles), a drag moves the segment,
// a drag near an edge of the one selected segment trims it, a drag on empty space draws a
// selection band (Ctrl adds to the selection), and in an add mode a drag draws a new segment.
// A double click selects a segment and seeks to its start. A drag the pointer system takes
// away (the track hidden, the window deactivated, the grab lost, the button found up without
// a release) is cancelled: a move or trim goes back, a band ends, a draft stays. Every edit is a call into the
// ZoomEditorController; the track keeps gesture state only.
// Threads and ownership: main thread; borrows the controller (guarded).
#include "App/app/home/timeline/zoom_track_painter.h"
#include "App/core/zoom/zoom_editor_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

class ZoomTrack : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLaneHeight = 34;
    static constexpr int kLaneMargin = 2;
    static constexpr double kHandleReachPx = 10;
    static constexpr int kDragSlopPx = 2;

    struct Inputs {
        std::vector<ZoomSegment> segments;
        int64_t durationMs = 0;
        int64_t positionMs = 0;
        std::function<void(int64_t)> onSeek;
        ZoomEditorController* controller = nullptr;
        std::function<void()> onRequestFocus;
        std::optional<std::vector<std::string>> selectedSegmentIds;
        std::optional<std::string> primarySelectedId;
        std::optional<bool> canSingleEdit;
    };
    enum class DragMode { none, addDraft, move, trimLeft, trimRight, bandSelect };

    explicit ZoomTrack(Inputs inputs, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    // The playhead alone (the player's tick): repaints only when the painting changes.
    void setPositionMs(int64_t positionMs);

    DragMode dragMode() const { return dragMode_; }
    Qt::CursorShape cursorShape() const { return cursorShape_; }
    const ZoomTrackPainter& painter() const { return painter_; }
    int64_t timeOfX(double x) const;
    int64_t toleranceMs() const;
    double xOfTime(int64_t ms) const;
    // The lane the painter draws into, in widget coordinates.
    QRectF laneRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    ZoomEditorController* controller() const { return controller_; }
    bool clicksHandled() const { return controller_ && controller_->addMode() == ZoomAddMode::off; }
    std::optional<TrimHandle> hitHandleForSelectedSegment(const ZoomSegment& segment, double x) const;
    void pressStart(double x, Qt::KeyboardModifiers modifiers);
    void dragUpdate(double x);
    void dragEnd();
    void dragCancel();
    void resetDrag();
    void click(double x, Qt::KeyboardModifiers modifiers);
    void updateCursorFor(std::optional<double> x);
    void setCursorShape(Qt::CursorShape shape);
    void rebuildPainter(bool newSegments = false);
    void requestFocus();

    Inputs inputs_;
    QPointer<ZoomEditorController> controller_;
    ZoomTrackPainter painter_;
    Qt::CursorShape cursorShape_ = Qt::PointingHandCursor;
    DragMode dragMode_ = DragMode::none;
    bool dragStarted_ = false;
    bool pressed_ = false;
    bool moved_ = false;
    bool pressSelected_ = false;
    double pressX_ = 0;
    std::optional<double> bandStartX_;
    std::optional<double> bandEndX_;
    std::optional<QPointF> lastHoverPosition_;
    std::optional<int64_t> draftPressMs_;
};

}  // namespace pelorin::app
