/*
 * Carries out zoom edits on the controller's manual list and takes them back. Adding is undone by
 * id, the other edits by putting back the whole list as it was at construction. A command must
 * therefore be built right before it is applied and reverted newest first, or the restored list
 * would lose edits made in between.
 */
#include "App/core/zoom/zoom_edit_commands.h"

#include "App/core/zoom/zoom_editor_controller.h"

namespace pelorin::app {

AddZoomSegmentCommand::AddZoomSegmentCommand(ZoomEditorController& controller, ZoomSegment segment)
    : controller_(controller), segment_(std::move(segment)) {}

void AddZoomSegmentCommand::apply() { controller_.addManualSegment(segment_); }
void AddZoomSegmentCommand::revert() { controller_.removeManualSegment(segment_.id); }

ReplaceZoomSegmentCommand::ReplaceZoomSegmentCommand(ZoomEditorController& controller, ZoomSegment before,
                                                     ZoomSegment after)
    : controller_(controller),
      before_(std::move(before)),
      after_(std::move(after)),
      previousManualSegments_(controller.manualSegments()) {}

void ReplaceZoomSegmentCommand::apply() {
    if (before_.source == "manual") {
        resultId_ = after_.id;
        // The controller finds the entry by id, so `after_` must carry the same id as `before_`.
        controller_.updateManualSegment(after_);
        return;
    }
    // Naming the automatic segment as the base is what hides it from display.
    ZoomSegment override{ZoomEditorController::newSegmentId(), after_.startMs, after_.endMs, "manual", before_.id};
    // Read before the move below, which may leave the id empty.
    resultId_ = override.id;
    controller_.addManualSegment(std::move(override));
}

void ReplaceZoomSegmentCommand::revert() { controller_.restoreManualSegments(previousManualSegments_); }

DeleteZoomSegmentsCommand::DeleteZoomSegmentsCommand(ZoomEditorController& controller,
                                                     std::vector<ZoomSegment> segments)
    : controller_(controller), segments_(std::move(segments)), previousManualSegments_(controller.manualSegments()) {}

void DeleteZoomSegmentsCommand::apply() { controller_.deleteManyNoUndo(segments_); }
void DeleteZoomSegmentsCommand::revert() { controller_.restoreManualSegments(previousManualSegments_); }

}  // namespace pelorin::app
