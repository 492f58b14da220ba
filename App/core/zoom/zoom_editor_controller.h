#pragma once
// ZoomEditorController: the zoom segments of the one recording open in the preview. Holds the
// automatic segments, the user's manual segments (added ones, overrides of automatic ones and
// tombstones of deleted ones), the selection, the add modes with their draft, the live move and
// trim previews, band selection and an undo history (no redo). Derives the display list the
// zoom track draws and the merged effective list; saves the manual list and sends the
// effective list to the native preview through NativeBridge.
//
// Threads and ownership: UI thread only, including the 33 ms sync throttle timer. Made and
// disposed by the player controller; owns its commands. Native preview updates are chained so
// each starts after the previous one completed; saves go out unchained and are not awaited.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/zoom/zoom_edit_commands.h"
#include "App/core/zoom/zoom_segment.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

class NativeBridge;

enum class ZoomAddMode { off, oneShot, sticky };
enum class TrimHandle { left, right };

class ZoomEditorController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int64_t kMinDurationMs = 33;  // one frame at 30 fps, rounded
    static constexpr double kSnapStepMs = 1000.0 / 60.0;
    static constexpr int64_t kMergeGapMs = 120;
    static constexpr int kSyncThrottleMs = 33;

    ZoomEditorController(NativeBridge& bridge, std::string sessionId, std::string videoPath, int64_t durationMs,
                         QObject* parent = nullptr);
    ~ZoomEditorController() override;

    Task<void> init();

    // State.
    const std::string& videoPath() const { return videoPath_; }
    const std::string& sessionId() const { return sessionId_; }
    int64_t durationMs() const { return durationMs_; }
    const std::vector<ZoomSegment>& autoSegments() const { return autoSegments_; }
    const std::vector<ZoomSegment>& manualSegments() const { return manualSegments_; }
    const std::vector<ZoomSegment>& effectiveSegments() const { return effectiveSegments_; }
    const std::optional<ZoomSegment>& draft() const { return draft_; }
    ZoomAddMode addMode() const { return addMode_; }
    const std::optional<std::string>& movingSegmentId() const { return movingSegmentId_; }
    const std::optional<ZoomSegment>& movePreview() const { return movePreview_; }
    const std::optional<std::string>& trimmingSegmentId() const { return trimmingSegmentId_; }
    const std::optional<ZoomSegment>& trimPreview() const { return trimPreview_; }
    std::optional<TrimHandle> trimHandle() const { return trimHandle_; }
    const std::optional<std::string>& primaryId() const { return primaryId_; }
    const std::optional<std::string>& anchorId() const { return anchorId_; }
    bool isBandSelecting() const { return isBandSelecting_; }
    // The last save of the manual list was refused; the list stays in memory and the next
    // edit saves it whole again. Shown by the zoom track so no failed save goes unnoticed.
    bool saveFailed() const { return saveFailed_; }

    // Derived values, rebuilt on every read.
    std::vector<ZoomSegment> displaySegments() const;
    std::vector<ZoomSegment> orderedDisplaySegments() const;
    std::vector<std::string> selectedSegmentIds() const { return selectedIds_; }
    std::optional<ZoomSegment> primarySelectedSegment() const;
    std::vector<ZoomSegment> selectedSegments() const;
    int selectedCount() const { return int(selectedIds_.size()); }
    bool hasSelection() const { return selectedCount() > 0; }
    bool hasMultiSelection() const { return selectedCount() > 1; }
    bool canSingleEdit() const { return selectedCount() == 1; }
    bool canUndo() const { return !undoStack_.empty(); }
    bool isSelected(const std::string& id) const;

    std::optional<ZoomSegment> hitTest(int64_t ms, int64_t toleranceMs) const;
    int64_t snapToGrid(int64_t ms) const;

    // Add modes and drafts.
    void toggleAddMode();
    void enterOneShotAddMode();
    void toggleStickyAddMode();
    void enterStickyAddMode();
    void exitAddMode();
    void updateDraft(int64_t aMs, int64_t bMs);
    void commitDraft();

    // Move and trim.
    void beginMoveAt(int64_t ms, const ZoomSegment& segment);
    void updateMoveTo(int64_t ms);
    void commitMove();
    void cancelMove();
    void beginTrimAt(const ZoomSegment& segment, TrimHandle handle);
    void updateTrimTo(int64_t ms);
    void commitTrim();
    void cancelTrim();

    // Band selection.
    void beginBandSelection(bool additive);
    void updateBandSelection(int64_t aMs, int64_t bMs);
    void endBandSelection();

    // Selection.
    void selectOnly(const ZoomSegment& segment);
    void toggleSelection(const ZoomSegment& segment);
    void addToSelection(const ZoomSegment& segment);
    void removeFromSelection(const std::string& id);
    void selectRangeTo(const ZoomSegment& segment);
    void clearSelection();
    void selectAllVisible();
    void selectAllAfter(int64_t ms);

    // Edits.
    void deleteSelectedSegments();
    void execute(std::unique_ptr<ZoomEditCommand> command);
    void undo();

    bool handleEscapeAction();

    // Mutations of the manual list, used by the edit commands; each recomputes and notifies.
    void addManualSegment(ZoomSegment segment);
    void updateManualSegment(const ZoomSegment& segment);
    void removeManualSegment(const std::string& id);
    void restoreManualSegments(std::vector<ZoomSegment> segments);
    void deleteManyNoUndo(const std::vector<ZoomSegment>& segments);

    static std::string newSegmentId();
    void setSaveFailed(bool failed);

    // The native preview update chain's last call (tests wait for it).
    const Task<void>& syncChain() const { return syncChain_; }

private:
    bool isValidForDisplay(const ZoomSegment& s) const { return s.endMs - s.startMs >= kMinDurationMs; }
    std::vector<std::string> hiddenAutoIds() const;
    void computeEffective();
    void reconcileSelection();
    void setSelection(std::vector<std::string> ids, std::optional<std::string> primary,
                      std::optional<std::string> anchor);
    void setAddMode(ZoomAddMode mode);
    void commitManualMutation();
    void commitEdit(ReplaceZoomSegmentCommand* command, const ZoomSegment& before, const ZoomSegment& after);
    void dropMoveState();
    void dropTrimState();
    void syncToNative();
    void throttleSync();
    void persistManualSegments();

    NativeBridge& bridge_;
    std::string videoPath_;
    int64_t durationMs_;
    std::string sessionId_;
    std::vector<ZoomSegment> autoSegments_;
    std::vector<ZoomSegment> manualSegments_;
    std::vector<ZoomSegment> effectiveSegments_;
    std::optional<ZoomSegment> draft_;
    ZoomAddMode addMode_ = ZoomAddMode::off;
    std::optional<std::string> movingSegmentId_;
    std::optional<ZoomSegment> movingSegment_;
    std::optional<ZoomSegment> movePreview_;
    int64_t moveGrabOffsetMs_ = 0;
    QTimer* syncTimer_ = nullptr;
    std::optional<std::string> trimmingSegmentId_;
    std::optional<ZoomSegment> trimmingSegment_;
    std::optional<ZoomSegment> trimPreview_;
    std::optional<TrimHandle> trimHandle_;
    std::vector<std::string> selectedIds_;
    std::optional<std::string> primaryId_;
    std::optional<std::string> anchorId_;
    std::vector<std::string> bandBaseIds_;
    bool bandAdditive_ = false;
    bool isBandSelecting_ = false;
    bool saveFailed_ = false;
    std::vector<std::unique_ptr<ZoomEditCommand>> undoStack_;
    Task<void> syncChain_ = Task<void>::ready();
};

}  // namespace pelorin::app
