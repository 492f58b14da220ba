/*
 * Paints the zoom lane and turns mouse gestures on it into calls on the zoom editor. A press picks
 * a DragMode, moves feed the matching update call, and the release commits; a press whose release
 * never arrives goes to dragCancel() instead. The edits themselves live in the controller, while
 * this side keeps gesture state such as the band's pixel ends. Positions are converted to
 * milliseconds from the widget's width and the duration in inputs_ before they reach the
 * controller. What is to be shown goes through rebuildPainter(), which decides whether to repaint.
 */
#include "App/app/home/timeline/zoom_track.h"

#include "App/ui/theme/theme_host.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelorin::app {

ZoomTrack::ZoomTrack(Inputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName("timeline_zoom_track");
    setAccessibleName("Zoom track");
    setMouseTracking(true);
    setCursor(cursorShape_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setInputs(std::move(inputs));
}

void ZoomTrack::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    controller_ = inputs_.controller;
    const int height = inputs_.durationMs < 1 ? 0 : kLaneHeight + 2 * kLaneMargin;
    // A duration below 1 folds the track to zero height. The minimum is checked too, because a
    // height that happens to match is not yet a fixed one.
    if (this->height() != height || minimumHeight() != height) setFixedHeight(height);
    // painter_ points at inputs_.segments, whose contents were just replaced in place, so
    // comparing the old and new painter could not reveal the change; the flag forces the repaint.
    rebuildPainter(/*newSegments=*/true);
}

void ZoomTrack::setPositionMs(int64_t positionMs) {
    if (inputs_.positionMs == positionMs) return;
    inputs_.positionMs = positionMs;
    rebuildPainter();
}

QRectF ZoomTrack::laneRect() const { return QRectF(0, kLaneMargin, width(), kLaneHeight); }

// A width of 800 and a duration of 60000 map x 200 to 15000. The clamp keeps a drag outside the
// widget within 0 and 60000, and the minimum width of 1 avoids a division by zero.
int64_t ZoomTrack::timeOfX(double x) const {
    const double w = std::max(1.0, double(width()));
    return std::llround(std::clamp(x / w, 0.0, 1.0) * double(inputs_.durationMs));
}

// Ten pixels expressed as time: 750 ms for 60000 ms over a width of 800. It is at least 1, as a 30
// ms clip would otherwise round 0.375 down to 0.
int64_t ZoomTrack::toleranceMs() const {
    const double w = std::max(1.0, double(width()));
    return std::max<int64_t>(1, std::llround(10.0 / w * double(inputs_.durationMs)));
}

double ZoomTrack::xOfTime(int64_t ms) const {
    return inputs_.durationMs > 0 ? double(ms) / double(inputs_.durationMs) * width() : 0.0;
}

// The painting as the inputs, the controller and the band give it; repaints only on a change.
void ZoomTrack::rebuildPainter(bool newSegments) {
    ZoomTrackPainter next;
    next.segments = &inputs_.segments;
    next.draft = controller_ ? controller_->draft() : std::nullopt;
    next.durationMs = inputs_.durationMs;
    next.positionMs = inputs_.positionMs;
    const auto& theme = ui::themeOf(this);
    const auto tokens = ui::appTokensOf(this);
    next.accentColor = theme.colorScheme.primary;
    next.laneColor = tokens.trackBorder;
    next.outlineColor = tokens.mutedForeground;
    // A selection handed in with the inputs outranks the controller's, which is only the fallback;
    // the same holds for the primary id.
    std::vector<std::string> selected =
        inputs_.selectedSegmentIds ? *inputs_.selectedSegmentIds
                                   : (controller_ ? controller_->selectedSegmentIds() : std::vector<std::string>{});
    next.selectedSegmentIds = std::set<std::string>(selected.begin(), selected.end());
    next.primarySelectedId = inputs_.primarySelectedId ? inputs_.primarySelectedId
                                                       : (controller_ ? controller_->primaryId() : std::nullopt);
    if (dragMode_ == DragMode::bandSelect && bandStartX_ && bandEndX_) {
        next.bandStartMs = timeOfX(*bandStartX_);
        next.bandEndMs = timeOfX(*bandEndX_);
    }
    // The inputs hold one list; new inputs stand for a new list object.
    const bool repaint = newSegments || next.shouldRepaint(painter_);
    painter_ = std::move(next);
    if (repaint) update();
}

void ZoomTrack::paintEvent(QPaintEvent*) {
    if (inputs_.durationMs < 1) return;
    QPainter p(this);
    const QRectF lane = laneRect();
    // The lane's own box: the track surface with a 1 px border, radius 8.
    const auto tokens = ui::appTokensOf(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tokens.border, 1));
    p.setBrush(tokens.trackSurface);
    p.drawRoundedRect(lane.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.translate(lane.topLeft());
    painter_.paint(p, lane.size());
}

std::optional<TrimHandle> ZoomTrack::hitHandleForSelectedSegment(const ZoomSegment& segment, double x) const {
    // Handles exist only on a sole selected segment. The left edge is tested first, so on a
    // segment so short that both edges are in reach, the left one wins.
    if (!controller_ || controller_->selectedCount() != 1) return std::nullopt;
    const auto primary = controller_->primarySelectedSegment();
    if (!primary || primary->id != segment.id) return std::nullopt;
    if (std::abs(x - xOfTime(segment.startMs)) <= kHandleReachPx) return TrimHandle::left;
    if (std::abs(x - xOfTime(segment.endMs)) <= kHandleReachPx) return TrimHandle::right;
    return std::nullopt;
}

void ZoomTrack::requestFocus() {
    if (inputs_.onRequestFocus) inputs_.onRequestFocus();
}

// ---- pointer

void ZoomTrack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || inputs_.durationMs < 1) return QWidget::mousePressEvent(event);
    pressed_ = true;
    moved_ = false;
    pressSelected_ = false;
    pressX_ = event->position().x();
    pressStart(pressX_, event->modifiers());
    event->accept();
}

void ZoomTrack::pressStart(double x, Qt::KeyboardModifiers modifiers) {
    const int64_t ms = timeOfX(x);
    const int64_t tolerance = toleranceMs();
    dragMode_ = DragMode::none;
    dragStarted_ = false;
    const bool range = modifiers & Qt::ShiftModifier;
    const bool toggle = modifiers & Qt::ControlModifier;
    requestFocus();
    auto* c = controller();
    // Add mode comes before the hit test, so a draft can begin on top of an existing segment. It
    // starts with zero length at draftPressMs_, the end that stays put while the other follows the
    // pointer.
    if (c && c->addMode() != ZoomAddMode::off) {
        dragMode_ = DragMode::addDraft;
        dragStarted_ = true;
        setCursorShape(Qt::CrossCursor);
        draftPressMs_ = ms;
        c->updateDraft(ms, ms);
        return;
    }
    if (!c) return;
    const auto hit = c->hitTest(ms, tolerance);
    if (!hit) {
        dragMode_ = DragMode::bandSelect;
        dragStarted_ = true;
        bandStartX_ = bandEndX_ = x;
        setCursorShape(Qt::CrossCursor);
        c->beginBandSelection(toggle);
        rebuildPainter();
        return;
    }
    if (range || toggle) {
        pressSelected_ = true;  // the release's click must not undo it
        return range ? c->selectRangeTo(*hit) : c->toggleSelection(*hit);
    }
    // With several segments selected a plain press changes nothing yet; if the pointer does not
    // move, click() reduces the selection to the one under it on release.
    if (c->hasMultiSelection()) return;
    const auto primary = c->primarySelectedSegment();
    // Selecting comes before the handle test, which accepts only the sole selected segment; this
    // way one press can both select a segment and start trimming it.
    if (!primary || primary->id != hit->id) c->selectOnly(*hit);
    if (c->selectedCount() != 1) return;
    dragStarted_ = true;
    const auto handle = hitHandleForSelectedSegment(*hit, x);
    if (handle == TrimHandle::left) {
        dragMode_ = DragMode::trimLeft;
        setCursorShape(Qt::SizeHorCursor);
        c->beginTrimAt(*hit, TrimHandle::left);
    } else if (handle == TrimHandle::right) {
        dragMode_ = DragMode::trimRight;
        setCursorShape(Qt::SizeHorCursor);
        c->beginTrimAt(*hit, TrimHandle::right);
    } else {
        dragMode_ = DragMode::move;
        setCursorShape(Qt::ClosedHandCursor);
        c->beginMoveAt(ms, *hit);
    }
}

void ZoomTrack::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (pressed_ && !(event->buttons() & Qt::LeftButton)) dragCancel();  // the release never came
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!moved_ && std::abs(x - pressX_) < kDragSlopPx) return;
        moved_ = true;
        dragUpdate(x);
        return;
    }
    lastHoverPosition_ = event->position();
    updateCursorFor(x);
}

void ZoomTrack::dragUpdate(double x) {
    auto* c = controller();
    if (!c) return;
    const int64_t ms = timeOfX(x);
    switch (dragMode_) {
    case DragMode::bandSelect:
        // The band's pixel ends are kept in this widget and the painter reads them from here, so
        // this case must refresh the painter itself.
        bandEndX_ = x;
        c->updateBandSelection(timeOfX(bandStartX_.value_or(x)), ms);
        rebuildPainter();
        break;
    case DragMode::trimLeft:
    case DragMode::trimRight: c->updateTrimTo(ms); break;
    case DragMode::move: c->updateMoveTo(ms); break;
    case DragMode::addDraft: c->updateDraft(draftPressMs_.value_or(ms), ms); break;
    case DragMode::none: break;
    }
}

void ZoomTrack::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    // Cleared first, so that a later hide or loss of the mouse finds no press to cancel.
    pressed_ = false;
    const double x = event->position().x();
    if (moved_ || dragMode_ == DragMode::addDraft || dragMode_ == DragMode::move || dragMode_ == DragMode::trimLeft ||
        dragMode_ == DragMode::trimRight) {
        // A drag, or a press that began an edit gesture: it ends (an unmoved move or trim
        // records nothing; an unmoved draft is too short and is dropped).
        dragEnd();
    } else {
        // A click: a band that never moved is given up, then the click decides.
        if (dragMode_ == DragMode::bandSelect && controller()) controller()->endBandSelection();
        // resetDrag() clears dragStarted_, which a band press has set; with it still set click()
        // would return without doing anything.
        resetDrag();
        if (!pressSelected_) click(x, event->modifiers());
    }
    event->accept();
}

void ZoomTrack::dragEnd() {
    auto* c = controller();
    // Copied because resetDrag() clears dragMode_. The painter is rebuilt after the reset, as it
    // keeps a band for as long as the mode is bandSelect.
    const DragMode mode = dragMode_;
    if (c) {
        switch (mode) {
        case DragMode::bandSelect:
            if (bandStartX_ && bandEndX_ && isVisible()) c->updateBandSelection(timeOfX(*bandStartX_), timeOfX(*bandEndX_));
            c->endBandSelection();
            break;
        case DragMode::trimLeft:
        case DragMode::trimRight: c->commitTrim(); break;
        case DragMode::move: c->commitMove(); break;
        case DragMode::addDraft: c->commitDraft(); break;
        case DragMode::none: break;
        }
    }
    resetDrag();
    if (mode == DragMode::bandSelect) rebuildPainter();
}

// Does nothing without a running press, so the several events that lead here can follow one
// another or a normal release.
void ZoomTrack::dragCancel() {
    if (!pressed_) return;
    pressed_ = false;
    if (auto* c = controller()) {
        switch (dragMode_) {
        case DragMode::trimLeft:
        case DragMode::trimRight: c->cancelTrim(); break;
        case DragMode::move: c->cancelMove(); break;
        case DragMode::bandSelect: c->endBandSelection(); break;
        case DragMode::addDraft:
        case DragMode::none: break;
        }
    }
    const bool band = dragMode_ == DragMode::bandSelect;
    resetDrag();
    if (band) rebuildPainter();
}

bool ZoomTrack::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse: dragCancel(); break;
    default: break;
    }
    return QWidget::event(event);
}

void ZoomTrack::resetDrag() {
    // The mode goes first, because updateCursorFor() would otherwise keep showing the cursor of
    // the finished drag.
    dragMode_ = DragMode::none;
    dragStarted_ = false;
    bandStartX_.reset();
    bandEndX_.reset();
    draftPressMs_.reset();
    if (lastHoverPosition_ && rect().contains(lastHoverPosition_->toPoint())) updateCursorFor(lastHoverPosition_->x());
    else setCursorShape(Qt::PointingHandCursor);
}

void ZoomTrack::click(double x, Qt::KeyboardModifiers modifiers) {
    if (!clicksHandled()) return;
    if (dragStarted_) {
        dragStarted_ = false;
        return;
    }
    requestFocus();
    auto* c = controller();
    const auto hit = c->hitTest(timeOfX(x), toleranceMs());
    const bool range = modifiers & Qt::ShiftModifier;
    const bool toggle = modifiers & Qt::ControlModifier;
    // Shift outranks Ctrl. A click on empty space clears the selection, but with either modifier
    // held it leaves the selection alone.
    if (hit) {
        if (range) c->selectRangeTo(*hit);
        else if (toggle) c->toggleSelection(*hit);
        else c->selectOnly(*hit);
    } else if (!range && !toggle) {
        c->clearSelection();
    }
}

void ZoomTrack::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt's base handler passes the event to mousePressEvent(), so a double click that is turned
    // away here counts as another press.
    if (event->button() != Qt::LeftButton || !clicksHandled()) return QWidget::mouseDoubleClickEvent(event);
    requestFocus();
    auto* c = controller();
    if (const auto hit = c->hitTest(timeOfX(event->position().x()), toleranceMs())) {
        c->selectOnly(*hit);
        // Seeks to the segment's start, not to the pointer: a double click at 15000 in a segment
        // from 12000 to 18000 goes to 12000.
        if (inputs_.onSeek) inputs_.onSeek(hit->startMs);
    }
    event->accept();
}

void ZoomTrack::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    lastHoverPosition_.reset();
    if (dragMode_ == DragMode::none) setCursorShape(Qt::PointingHandCursor);
}

// ---- cursor

void ZoomTrack::updateCursorFor(std::optional<double> x) {
    // Checked in order of precedence: no controller, a running drag, add mode, then what lies
    // under x. The open hand and the sizing cursor show only over the primary segment while single
    // editing is possible, where a press would start a move or a trim.
    auto* c = controller();
    if (!c) return setCursorShape(Qt::PointingHandCursor);
    switch (dragMode_) {
    case DragMode::bandSelect: return setCursorShape(Qt::CrossCursor);
    case DragMode::move: return setCursorShape(Qt::ClosedHandCursor);
    case DragMode::trimLeft:
    case DragMode::trimRight: return setCursorShape(Qt::SizeHorCursor);
    default: break;
    }
    if (c->addMode() != ZoomAddMode::off) return setCursorShape(Qt::CrossCursor);
    if (!x) return setCursorShape(Qt::PointingHandCursor);
    const auto hit = c->hitTest(timeOfX(*x), toleranceMs());
    const bool canSingleEdit = inputs_.canSingleEdit.value_or(c->selectedCount() == 1);
    const auto primary = c->primarySelectedSegment();
    if (!hit || !canSingleEdit || !primary || primary->id != hit->id) return setCursorShape(Qt::PointingHandCursor);
    setCursorShape(hitHandleForSelectedSegment(*hit, *x) ? Qt::SizeHorCursor : Qt::OpenHandCursor);
}

void ZoomTrack::setCursorShape(Qt::CursorShape shape) {
    if (cursorShape_ == shape) return;
    cursorShape_ = shape;
    setCursor(shape);
    update();
}

}  // namespace pelorin::app
