/*
 * Holds one video's automatic zoom segments and the manual ones laid over them, and derives from
 * both the displayed list and the merged list sent to native. A manual segment hides the automatic
 * one named by its `baseId`. Moves and trims live in a preview that stands in for the edited
 * segment until they are committed as a command. Commands change the manual list, which recomputes
 * the merged list and the selection; `execute` and `undo` then save and send the result. The
 * selection is held as ids, so it has to be checked against the displayed segments whenever those
 * change.
 */
#include "App/core/zoom/zoom_editor_controller.h"

#include "App/core/bridges/native_bridge.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace pelorin::app {

namespace {

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool containsOpt(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
    return id && contains(ids, *id);
}

// The id as last key gives segments with equal bounds a fixed order: 0–500 "a" comes before 0–500
// "b". Range selection and the choice of a first segment rely on that.
bool byStartEndId(const ZoomSegment& a, const ZoomSegment& b) {
    if (a.startMs != b.startMs) return a.startMs < b.startMs;
    if (a.endMs != b.endMs) return a.endMs < b.endMs;
    return a.id < b.id;
}

Task<void> sendAfter(Task<void> previous, QPointer<NativeBridge> bridge, std::string sessionId,
                     std::vector<ZoomSegment> segments) {
    // Waiting for the previous send keeps the lists in the order they were made, so an older one
    // can't overwrite a newer one on the native side.
    co_await previous;
    // The bridge can be destroyed during the wait; the QPointer then reads as null.
    if (!bridge) co_return;
    co_await bridge->previewSetZoomSegments(std::move(sessionId), std::move(segments));
}

// Saves go out unchained over the one channel, so their answers come back in call order and
// the last answer tells how the newest list fared.
Task<void> saveAndReport(QPointer<ZoomEditorController> self, NativeBridge* bridge, std::string videoPath,
                         std::vector<ZoomSegment> segments) {
    const bool saved = co_await bridge->saveManualZoomSegments(std::move(videoPath), std::move(segments));
    // If the controller is gone only the report is dropped; the save itself has already been
    // answered.
    if (self) self->setSaveFailed(!saved);
}

}  // namespace

void ZoomEditorController::setSaveFailed(bool failed) {
    // Each save answer ends up here, so listeners are told only when the outcome flips.
    if (failed == saveFailed_) return;
    saveFailed_ = failed;
    notifyListeners();
}

ZoomEditorController::ZoomEditorController(NativeBridge& bridge, std::string sessionId, std::string videoPath,
                                           int64_t durationMs, QObject* parent)
    : ChangeNotifier(parent),
      bridge_(bridge),
      videoPath_(std::move(videoPath)),
      durationMs_(durationMs),
      sessionId_(std::move(sessionId)) {}

ZoomEditorController::~ZoomEditorController() = default;

std::string ZoomEditorController::newSegmentId() {
    // A UUID has only hex digits and dashes, so it can't collide with an "auto_" id.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// ---- loading

Task<void> ZoomEditorController::init() {
    // Turns null if the controller is destroyed during either load, after which no member may be
    // touched.
    QPointer<ZoomEditorController> self(this);
    auto loadedAuto = co_await bridge_.getZoomSegments(videoPath_);
    if (!self) co_return;
    auto loadedManual = co_await bridge_.getManualZoomSegments(videoPath_);
    if (!self) co_return;
    std::vector<ZoomSegment> autos;
    for (size_t i = 0; i < loadedAuto.size(); ++i) {
        ZoomSegment s = loadedAuto[i];
        // An id without the prefix is replaced by its position: the third segment becomes
        // "auto_2". Overrides find their base by this id, so they match again after a reload only
        // if native lists the segments in the same order.
        if (s.id.rfind("auto_", 0) != 0) s.id = "auto_" + std::to_string(i);
        s.source = "auto";
        s.baseId.reset();
        autos.push_back(std::move(s));
    }
    autoSegments_ = std::move(autos);
    manualSegments_.clear();
    // Commands and deletion branch on the source text, so it is set here whatever was loaded.
    for (auto& s : loadedManual) manualSegments_.push_back(s.withSource("manual"));
    computeEffective();
    reconcileSelection();
    syncToNative();
    notifyListeners();
}

// ---- derived values

std::vector<std::string> ZoomEditorController::hiddenAutoIds() const {
    // An override hides its base even when it has no length itself, which is how the deletion of
    // an automatic segment is remembered.
    std::vector<std::string> hidden;
    for (const auto& m : manualSegments_)
        if (m.baseId) hidden.push_back(*m.baseId);
    return hidden;
}

// Builds the list from the automatic segments that aren't overridden, then the displayable manual
// ones, then the preview in place of the segment being edited. A trim wins if both a trim and a
// move have a preview. The result isn't in time order; use `orderedDisplaySegments` for that.
std::vector<ZoomSegment> ZoomEditorController::displaySegments() const {
    std::optional<std::string> editedId;
    const std::optional<ZoomSegment>* preview = nullptr;
    if (trimmingSegmentId_ && trimPreview_) {
        editedId = trimmingSegmentId_;
        preview = &trimPreview_;
    } else if (movingSegmentId_ && movePreview_) {
        editedId = movingSegmentId_;
        preview = &movePreview_;
    }
    auto hidden = hiddenAutoIds();
    std::vector<ZoomSegment> out;
    // With no edit going on `editedId` is empty, and an empty optional is unequal to any string,
    // so the comparison lets everything through.
    for (const auto& a : autoSegments_)
        if (!contains(hidden, a.id) && a.id != editedId) out.push_back(a);
    for (const auto& m : manualSegments_)
        if (isValidForDisplay(m) && m.id != editedId) out.push_back(m);
    // `preview` is set only when its optional holds a value, so both dereferences are valid.
    if (preview) out.push_back(**preview);
    return out;
}

std::vector<ZoomSegment> ZoomEditorController::orderedDisplaySegments() const {
    auto out = displaySegments();
    std::stable_sort(out.begin(), out.end(), byStartEndId);
    return out;
}

std::optional<ZoomSegment> ZoomEditorController::primarySelectedSegment() const {
    if (!primaryId_) return std::nullopt;
    for (const auto& s : displaySegments())
        if (s.id == *primaryId_) return s;
    return std::nullopt;
}

std::vector<ZoomSegment> ZoomEditorController::selectedSegments() const {
    std::vector<ZoomSegment> out;
    if (selectedIds_.empty()) return out;
    for (const auto& s : orderedDisplaySegments())
        if (isSelected(s.id)) out.push_back(s);
    return out;
}

bool ZoomEditorController::isSelected(const std::string& id) const { return contains(selectedIds_, id); }

std::optional<ZoomSegment> ZoomEditorController::hitTest(int64_t ms, int64_t toleranceMs) const {
    // A negative tolerance counts as zero. With a tolerance of 50, a segment 1000–2000 is hit from
    // 950 to 2050, both included.
    const int64_t tol = std::max<int64_t>(0, toleranceMs);
    auto hits = [&](const ZoomSegment& s) { return s.startMs - tol <= ms && ms <= s.endMs + tol; };
    // Searched from the back so that the manual segment added last wins an overlap; manual
    // segments also win over automatic ones.
    for (auto it = manualSegments_.rbegin(); it != manualSegments_.rend(); ++it)
        if (isValidForDisplay(*it) && hits(*it)) return *it;
    auto hidden = hiddenAutoIds();
    for (const auto& a : autoSegments_)
        if (!contains(hidden, a.id) && hits(a)) return a;
    return std::nullopt;
}

int64_t ZoomEditorController::snapToGrid(int64_t ms) const {
    // The time is first turned into a whole step number, then back at 60 steps a second: steps 1,
    // 2 and 3 give 17, 33 and 50 ms. Computing from the step number keeps rounding errors from
    // adding up along the timeline.
    const double n = std::round(double(ms) / kSnapStepMs);
    const auto snapped = int64_t(std::round(n * 1000.0 / 60.0));
    // The video's end is a valid result even when it lies off the grid. `std::clamp` requires that
    // `durationMs_` isn't negative.
    return std::clamp<int64_t>(snapped, 0, durationMs_);
}

// ---- effective list and selection

void ZoomEditorController::computeEffective() {
    std::vector<ZoomSegment> segs;
    // Taken from the displayed list, so a running move or trim is included through its preview.
    // Zero-length segments, which only hide their base, add nothing.
    for (const auto& s : displaySegments())
        if (s.endMs > s.startMs) segs.push_back(s);
    std::vector<ZoomSegment> merged;
    if (!segs.empty()) {
        // The single pass below needs the segments by start: each one can then only extend the
        // open interval or begin a new one.
        std::stable_sort(segs.begin(), segs.end(),
                         [](const ZoomSegment& a, const ZoomSegment& b) { return a.startMs < b.startMs; });
        int64_t start = segs[0].startMs, end = segs[0].endMs;
        auto pushInterval = [&] {
            // These ids are just positions in this result, so they can name a different interval
            // after the next call.
            merged.push_back({"merged_" + std::to_string(merged.size()), start, end, "effective", std::nullopt});
        };
        for (size_t i = 1; i < segs.size(); ++i) {
            // A segment that starts exactly `kMergeGapMs` after the open interval's end is still
            // merged.
            if (segs[i].startMs > end + kMergeGapMs) {
                pushInterval();
                start = segs[i].startMs;
                end = segs[i].endMs;
            } else {
                // The maximum matters for nested segments: 1000–2000 followed by 1200–1500 must
                // still end at 2000.
                end = std::max(end, segs[i].endMs);
            }
        }
        pushInterval();
    }
    effectiveSegments_ = std::move(merged);
    reconcileSelection();
}

// Afterwards the selected ids are all displayed, and the primary is one of them, or both primary
// and anchor are empty. It doesn't notify; that is left to the callers.
void ZoomEditorController::reconcileSelection() {
    if (selectedIds_.empty() && !primaryId_ && !anchorId_) return;
    std::vector<std::string> visible;
    for (const auto& s : displaySegments()) visible.push_back(s.id);
    std::erase_if(selectedIds_, [&](const std::string& id) { return !contains(visible, id); });
    if (primaryId_ && !contains(visible, *primaryId_)) primaryId_.reset();
    if (anchorId_ && !contains(visible, *anchorId_)) anchorId_.reset();
    if (selectedIds_.empty()) {
        primaryId_.reset();
        anchorId_.reset();
        return;
    }
    // The primary can be displayed without being selected, or be gone; the earliest selected
    // segment then takes its place.
    if (!containsOpt(selectedIds_, primaryId_)) {
        primaryId_.reset();
        for (const auto& s : orderedDisplaySegments())
            if (isSelected(s.id)) {
                primaryId_ = s.id;
                break;
            }
    }
    if (!anchorId_) anchorId_ = primaryId_;
}

// The arguments are taken by value because callers pass members such as `anchorId_`, which are
// overwritten here. A primary outside `ids` becomes the first id, and an anchor outside them
// becomes the primary. The ids aren't compared with the displayed segments.
void ZoomEditorController::setSelection(std::vector<std::string> ids, std::optional<std::string> primary,
                                        std::optional<std::string> anchor) {
    selectedIds_ = std::move(ids);
    if (selectedIds_.empty()) {
        primaryId_.reset();
        anchorId_.reset();
    } else {
        primaryId_ = containsOpt(selectedIds_, primary) ? primary : std::optional(selectedIds_.front());
        anchorId_ = containsOpt(selectedIds_, anchor) ? anchor : primaryId_;
    }
    notifyListeners();
}

// ---- add modes and drafts

void ZoomEditorController::setAddMode(ZoomAddMode mode) {
    // Dropping a draft is a visible change too, so setting the same mode again still notifies if
    // one was open.
    const bool changed = mode != addMode_ || draft_.has_value();
    addMode_ = mode;
    draft_.reset();
    if (changed) notifyListeners();
}

void ZoomEditorController::enterOneShotAddMode() {
    // Entering the mode that is already on does nothing, so an open draft survives.
    if (addMode_ != ZoomAddMode::oneShot) setAddMode(ZoomAddMode::oneShot);
}

void ZoomEditorController::enterStickyAddMode() {
    if (addMode_ != ZoomAddMode::sticky) setAddMode(ZoomAddMode::sticky);
}

void ZoomEditorController::toggleAddMode() {
    if (addMode_ == ZoomAddMode::off) enterOneShotAddMode();
    else exitAddMode();
}

void ZoomEditorController::toggleStickyAddMode() {
    // Leaving sticky mode leads to one-shot mode, not to off.
    if (addMode_ == ZoomAddMode::sticky) enterOneShotAddMode();
    else enterStickyAddMode();
}

void ZoomEditorController::exitAddMode() {
    if (addMode_ != ZoomAddMode::off || draft_) setAddMode(ZoomAddMode::off);
}

void ZoomEditorController::updateDraft(int64_t aMs, int64_t bMs) {
    if (addMode_ == ZoomAddMode::off) return;
    const int64_t a = snapToGrid(aMs), b = snapToGrid(bMs);
    // The ends are sorted so that a drag to the left works: 900 to 400 gives the same draft as 400
    // to 900. The draft is in neither segment list, so it isn't sent to native.
    draft_ = ZoomSegment{"draft", std::min(a, b), std::max(a, b), "manual", std::nullopt};
    notifyListeners();
}

void ZoomEditorController::commitDraft() {
    if (!draft_) return;
    // A draft that is too short is dropped without an undo step, and the add mode stays on for
    // another try.
    if (draft_->endMs - draft_->startMs < kMinDurationMs) {
        draft_.reset();
        notifyListeners();
        return;
    }
    ZoomSegment added{newSegmentId(), draft_->startMs, draft_->endMs, "manual", std::nullopt};
    execute(std::make_unique<AddZoomSegmentCommand>(*this, added));
    draft_.reset();
    // Set directly instead of through `setAddMode`: the new id can't be selected yet, so
    // `selectOnly` below goes on to notify and covers the mode and the draft as well.
    if (addMode_ == ZoomAddMode::oneShot) addMode_ = ZoomAddMode::off;
    selectOnly(added);
}

// ---- move

void ZoomEditorController::beginMoveAt(int64_t ms, const ZoomSegment& segment) {
    // Only a single segment can be moved; with several selected the drag is ignored.
    if (selectedCount() > 1) return;
    if (!isSelected(segment.id) || primaryId_ != segment.id) selectOnly(segment);
    if (selectedCount() != 1) return;
    movingSegmentId_ = segment.id;
    movingSegment_ = segment;
    movePreview_ = segment;
    // Keeps the grabbed point under the pointer: taking 1000–2000 at 1300 stores 300, so a pointer
    // at 1800 asks for a start of 1500.
    moveGrabOffsetMs_ = ms - segment.startMs;
    notifyListeners();
}

void ZoomEditorController::updateMoveTo(int64_t ms) {
    if (!movingSegmentId_ || !movingSegment_) return;
    const int64_t length = movingSegment_->endMs - movingSegment_->startMs;
    // Only the start is snapped; the end follows from the unchanged length.
    int64_t start = std::max<int64_t>(0, snapToGrid(ms - moveGrabOffsetMs_));
    int64_t end = start + length;
    // At the video's end the segment is pushed back whole: in a video of 10000 ms, a length of
    // 1000 starting at 9600 becomes 9000–10000.
    if (end > durationMs_) {
        end = durationMs_;
        start = durationMs_ - length;
    }
    // Built from the segment as it was grabbed, not from the last preview, so repeated updates
    // don't add up.
    ZoomSegment moved = *movingSegment_;
    moved.startMs = start;
    moved.endMs = end;
    movePreview_ = moved;
    computeEffective();
    notifyListeners();
    throttleSync();
}

void ZoomEditorController::commitMove() {
    if (!movingSegmentId_ || !movingSegment_ || !movePreview_) return;
    // A drag that ends where it began leaves no undo step. It goes through the cancel path because
    // native may already hold an intermediate position.
    if (movePreview_->startMs == movingSegment_->startMs && movePreview_->endMs == movingSegment_->endMs) {
        cancelMove();
        return;
    }
    // Copies, because `dropMoveState` clears both optionals before `commitEdit` needs them.
    const ZoomSegment before = *movingSegment_, after = *movePreview_;
    auto command = std::make_unique<MoveZoomSegmentCommand>(*this, before, after);
    // Stays valid after the move below: the undo stack takes over the pointer, and the command
    // itself keeps its address.
    auto* edit = command.get();
    // Runs while the preview is still set. The preview has the committed bounds, so the merged
    // list comes out the same, and its old id stays displayed, which keeps the selection until
    // `commitEdit` switches it to an override.
    execute(std::move(command));
    dropMoveState();
    commitEdit(edit, before, after);
}

void ZoomEditorController::cancelMove() {
    // The preview has to go first, or the recomputed list would still contain the moved position.
    dropMoveState();
    computeEffective();
    syncToNative();
    notifyListeners();
}

void ZoomEditorController::dropMoveState() {
    movingSegmentId_.reset();
    movingSegment_.reset();
    movePreview_.reset();
    // A waiting throttled send is dropped, since commit and cancel both send the final list
    // themselves.
    if (syncTimer_) {
        syncTimer_->stop();
        syncTimer_->deleteLater();
        syncTimer_ = nullptr;
    }
}

// After a committed move or trim the edited segment stays selected, under the new override's
// id when an automatic segment was changed.
void ZoomEditorController::commitEdit(ReplaceZoomSegmentCommand* command, const ZoomSegment& before,
                                      const ZoomSegment& after) {
    // Both paths notify, `setSelection` doing it for the override, so listeners also learn that
    // the drag is over.
    if (before.source != "manual") {
        ZoomSegment shown = after;
        shown.id = command->resultId();
        shown.source = "manual";
        shown.baseId = before.id;
        setSelection({shown.id}, shown.id, shown.id);
        return;
    }
    notifyListeners();
}

// ---- trim

void ZoomEditorController::beginTrimAt(const ZoomSegment& segment, TrimHandle handle) {
    if (selectedCount() > 1) return;
    if (!isSelected(segment.id) || primaryId_ != segment.id) selectOnly(segment);
    if (selectedCount() != 1) return;
    trimmingSegmentId_ = segment.id;
    trimmingSegment_ = segment;
    trimPreview_ = segment;
    trimHandle_ = handle;
    notifyListeners();
}

void ZoomEditorController::updateTrimTo(int64_t ms) {
    if (!trimmingSegmentId_ || !trimmingSegment_ || !trimHandle_) return;
    // Only the dragged edge is snapped; the other keeps its original place.
    const int64_t s = snapToGrid(ms);
    ZoomSegment trimmed = *trimmingSegment_;
    if (*trimHandle_ == TrimHandle::left) {
        const int64_t hi = trimmed.endMs - kMinDurationMs;
        if (hi >= 0) trimmed.startMs = std::clamp<int64_t>(s, 0, hi);  // crossed bounds: unchanged
    } else {
        // The lower bound keeps the minimum length. The check is needed because `std::clamp` is
        // undefined when its lower bound exceeds the upper one.
        const int64_t lo = trimmed.startMs + kMinDurationMs;
        if (lo <= durationMs_) trimmed.endMs = std::clamp<int64_t>(s, lo, durationMs_);
    }
    trimPreview_ = trimmed;
    computeEffective();
    notifyListeners();
    throttleSync();
}

void ZoomEditorController::commitTrim() {
    if (!trimmingSegmentId_ || !trimmingSegment_ || !trimPreview_) return;
    if (trimPreview_->startMs == trimmingSegment_->startMs && trimPreview_->endMs == trimmingSegment_->endMs) {
        cancelTrim();
        return;
    }
    const ZoomSegment before = *trimmingSegment_, after = *trimPreview_;
    auto command = std::make_unique<TrimZoomSegmentCommand>(*this, before, after);
    auto* edit = command.get();
    execute(std::move(command));
    dropTrimState();
    commitEdit(edit, before, after);
}

void ZoomEditorController::cancelTrim() {
    dropTrimState();
    computeEffective();
    syncToNative();
    notifyListeners();
}

void ZoomEditorController::dropTrimState() {
    trimmingSegmentId_.reset();
    trimmingSegment_.reset();
    trimPreview_.reset();
    trimHandle_.reset();
    if (syncTimer_) {
        syncTimer_->stop();
        syncTimer_->deleteLater();
        syncTimer_ = nullptr;
    }
}

// ---- band selection

void ZoomEditorController::beginBandSelection(bool additive) {
    isBandSelecting_ = true;
    bandAdditive_ = additive;
    // A copy of the selection at the start of the drag: when the band shrinks, segments that leave
    // it are deselected while these stay.
    bandBaseIds_ = additive ? selectedIds_ : std::vector<std::string>{};
}

void ZoomEditorController::updateBandSelection(int64_t aMs, int64_t bMs) {
    if (!isBandSelecting_) return;
    const int64_t lo = std::min(aMs, bMs), hi = std::max(aMs, bMs);
    const auto ordered = orderedDisplaySegments();
    std::vector<std::string> set = bandAdditive_ ? bandBaseIds_ : std::vector<std::string>{};
    // Touching edges don't count: a band 2000–3000 leaves out a segment 1000–2000. A band without
    // width still picks a segment it lies inside.
    for (const auto& s : ordered)
        if (s.startMs < hi && s.endMs > lo) set.push_back(s.id);
    std::vector<std::string> ids;
    // Going through the ordered list again puts the ids in time order, removes duplicates and
    // drops base ids that are no longer displayed.
    for (const auto& s : ordered)
        if (contains(set, s.id) && !contains(ids, s.id)) ids.push_back(s.id);
    if (ids.empty()) {
        setSelection({}, std::nullopt, std::nullopt);
        return;
    }
    auto primary = containsOpt(set, primaryId_) ? primaryId_ : std::optional(ids.front());
    auto anchor = containsOpt(set, anchorId_) ? anchorId_ : primary;
    setSelection(std::move(ids), primary, anchor);
}

void ZoomEditorController::endBandSelection() {
    isBandSelecting_ = false;
    bandAdditive_ = false;
    bandBaseIds_.clear();
}

// ---- selection

void ZoomEditorController::selectOnly(const ZoomSegment& segment) {
    if (selectedIds_.size() == 1 && selectedIds_[0] == segment.id && primaryId_ == segment.id) return;
    setSelection({segment.id}, segment.id, segment.id);
}

void ZoomEditorController::toggleSelection(const ZoomSegment& segment) {
    if (isSelected(segment.id)) removeFromSelection(segment.id);
    else addToSelection(segment);
}

void ZoomEditorController::addToSelection(const ZoomSegment& segment) {
    if (isSelected(segment.id)) return;
    selectedIds_.push_back(segment.id);
    // The segment added last also becomes the anchor, so the next range selection starts from it.
    primaryId_ = segment.id;
    anchorId_ = segment.id;
    notifyListeners();
}

void ZoomEditorController::removeFromSelection(const std::string& id) {
    if (!isSelected(id)) return;
    std::erase(selectedIds_, id);
    if (selectedIds_.empty()) {
        primaryId_.reset();
        anchorId_.reset();
    } else {
        // `selectedIds_` is in the order of selection here, so the front need not be the earliest
        // in time.
        if (primaryId_ == id) primaryId_ = selectedIds_.front();
        if (anchorId_ == id) anchorId_ = selectedIds_.front();
    }
    notifyListeners();
}

void ZoomEditorController::selectRangeTo(const ZoomSegment& segment) {
    const auto ordered = orderedDisplaySegments();
    if (ordered.empty()) return clearSelection();
    auto indexOf = [&](const std::string& id) -> std::optional<size_t> {
        for (size_t i = 0; i < ordered.size(); ++i)
            if (ordered[i].id == id) return i;
        return std::nullopt;
    };
    auto anchorAt = anchorId_ ? indexOf(*anchorId_) : std::nullopt;
    auto segmentAt = indexOf(segment.id);
    // Without a displayed anchor there is no range, so this acts as a plain selection.
    if (!anchorAt || !segmentAt) return selectOnly(segment);
    std::vector<std::string> ids;
    for (size_t i = std::min(*anchorAt, *segmentAt); i <= std::max(*anchorAt, *segmentAt); ++i)
        ids.push_back(ordered[i].id);
    // The anchor stays while the clicked segment becomes primary, so ranges pivot around it: with
    // A, B, C, D and anchor B, going to D selects B to D, and then going to A selects A and B.
    setSelection(std::move(ids), segment.id, anchorId_);
}

void ZoomEditorController::clearSelection() {
    if (!selectedIds_.empty()) setSelection({}, std::nullopt, std::nullopt);
}

void ZoomEditorController::selectAllVisible() {
    const auto ordered = orderedDisplaySegments();
    if (ordered.empty()) return clearSelection();
    std::vector<std::string> ids;
    for (const auto& s : ordered) ids.push_back(s.id);
    auto primary = containsOpt(ids, primaryId_) ? primaryId_ : std::optional(ids.front());
    setSelection(std::move(ids), primary, primary);
}

void ZoomEditorController::selectAllAfter(int64_t ms) {
    std::vector<std::string> ids;
    // Decided by the start alone: for 2000, a segment 1500–2500 is left out although it reaches
    // past that time.
    for (const auto& s : orderedDisplaySegments())
        if (s.startMs >= ms) ids.push_back(s.id);
    if (ids.empty()) return clearSelection();
    auto first = ids.front();
    setSelection(std::move(ids), first, first);
}

// ---- edits and history

void ZoomEditorController::deleteSelectedSegments() {
    auto segments = selectedSegments();
    if (segments.empty()) return;
    std::stable_sort(segments.begin(), segments.end(), byStartEndId);
    execute(std::make_unique<DeleteZoomSegmentsCommand>(*this, std::move(segments)));
    clearSelection();
}

void ZoomEditorController::execute(std::unique_ptr<ZoomEditCommand> command) {
    // Applied first because it rebuilds the manual and merged lists that the save and the send
    // below read.
    command->apply();
    undoStack_.push_back(std::move(command));
    persistManualSegments();
    syncToNative();
}

void ZoomEditorController::undo() {
    if (undoStack_.empty()) return;
    // The local owner keeps the command alive while it reverts; it is destroyed on return, so
    // there is no redo.
    auto command = std::move(undoStack_.back());
    undoStack_.pop_back();
    command->revert();
    persistManualSegments();
    syncToNative();
}

bool ZoomEditorController::handleEscapeAction() {
    // Each call cancels one thing only: add mode or draft first, then a trim, a move and last the
    // selection. False means nothing was left to cancel.
    if (draft_ || addMode_ != ZoomAddMode::off) {
        exitAddMode();
        return true;
    }
    if (trimmingSegmentId_) {
        cancelTrim();
        return true;
    }
    if (movingSegmentId_) {
        cancelMove();
        return true;
    }
    if (hasSelection()) {
        clearSelection();
        return true;
    }
    return false;
}

// ---- manual list mutations

void ZoomEditorController::addManualSegment(ZoomSegment segment) {
    manualSegments_.push_back(std::move(segment));
    commitManualMutation();
}

void ZoomEditorController::updateManualSegment(const ZoomSegment& segment) {
    for (auto& m : manualSegments_)
        if (m.id == segment.id) {
            m = segment;
            break;
        }
    commitManualMutation();
}

void ZoomEditorController::removeManualSegment(const std::string& id) {
    std::erase_if(manualSegments_, [&](const ZoomSegment& m) { return m.id == id; });
    commitManualMutation();
}

void ZoomEditorController::restoreManualSegments(std::vector<ZoomSegment> segments) {
    manualSegments_ = std::move(segments);
    commitManualMutation();
}

void ZoomEditorController::deleteManyNoUndo(const std::vector<ZoomSegment>& segments) {
    for (const auto& s : segments) {
        if (s.source == "manual" && !s.baseId) {
            std::erase_if(manualSegments_, [&](const ZoomSegment& m) { return m.id == s.id; });
        } else if (s.source == "manual") {
            for (auto& m : manualSegments_)
                if (m.id == s.id) {
                    // Erasing an override would bring its automatic base back, so it shrinks to
                    // zero length and keeps its id and base.
                    m = ZoomSegment{s.id, s.startMs, s.startMs, "manual", s.baseId};
                    break;
                }
        } else {
            // An automatic segment can't be removed from its own list; an empty override hides it
            // instead. Deleting "auto_2" at 1000–2000 adds a manual 1000–1000 with that base.
            manualSegments_.push_back({newSegmentId(), s.startMs, s.startMs, "manual", s.id});
        }
    }
    commitManualMutation();
}

void ZoomEditorController::commitManualMutation() {
    // Saving and sending are left to `execute` and `undo`, so a deletion of many segments is saved
    // and sent once.
    computeEffective();
    notifyListeners();
}

// ---- native sync and persistence

void ZoomEditorController::syncToNative() {
    // The previous task goes in and the new one takes its place, so each send waits for the one
    // before it. The merged list is passed as a copy, and later edits don't alter a send that is
    // still waiting.
    syncChain_ = sendAfter(syncChain_, QPointer<NativeBridge>(&bridge_), sessionId_, effectiveSegments_);
}

void ZoomEditorController::throttleSync() {
    // Calls during the wait need no timer of their own: the list is read when the timer fires, so
    // the newest position is sent.
    if (syncTimer_) return;
    syncTimer_ = new QTimer(this);
    syncTimer_->setSingleShot(true);
    connect(syncTimer_, &QTimer::timeout, this, [this, timer = syncTimer_] {
        // `deleteLater` instead of `delete`, since the timer is still emitting the signal that
        // runs this.
        timer->deleteLater();
        // A timer that has been dropped or replaced must neither send nor clear its successor.
        if (syncTimer_ != timer) return;
        syncTimer_ = nullptr;
        syncToNative();
    });
    syncTimer_->start(kSyncThrottleMs);
}

void ZoomEditorController::persistManualSegments() {
    // The whole manual list is saved, including zero-length overrides; without them deleted
    // automatic segments would be back at the next load. The task is detached, and its outcome
    // arrives through `setSaveFailed`.
    saveAndReport(this, &bridge_, videoPath_, manualSegments_).detach();
}

}  // namespace pelorin::app
