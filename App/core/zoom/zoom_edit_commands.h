#pragma once
// Undoable zoom edits. Each command holds its controller and changes the manual list only
// through the controller's mutation operations; move, trim and delete keep a copy of the
// manual list taken when they were made, which `revert` restores.
// Threads and ownership: UI thread; the controller owns its commands in its undo stack.
#include "App/core/zoom/zoom_segment.h"

#include <string>
#include <vector>

namespace pelorin::app {

class ZoomEditorController;

class ZoomEditCommand {
public:
    virtual ~ZoomEditCommand() = default;
    virtual void apply() = 0;
    virtual void revert() = 0;
};

class AddZoomSegmentCommand : public ZoomEditCommand {
public:
    AddZoomSegmentCommand(ZoomEditorController& controller, ZoomSegment segment);
    void apply() override;
    void revert() override;

private:
    ZoomEditorController& controller_;
    ZoomSegment segment_;
};

// Move and trim change one segment's bounds the same way: a manual segment is replaced in
// place, an automatic one gets an override appended.
class ReplaceZoomSegmentCommand : public ZoomEditCommand {
public:
    ReplaceZoomSegmentCommand(ZoomEditorController& controller, ZoomSegment before, ZoomSegment after);
    void apply() override;
    void revert() override;
    // The id the edited segment shows under after `apply` (a new override's id for an
    // automatic segment).
    const std::string& resultId() const { return resultId_; }

private:
    ZoomEditorController& controller_;
    ZoomSegment before_;
    ZoomSegment after_;
    std::vector<ZoomSegment> previousManualSegments_;
    std::string resultId_;
};

class MoveZoomSegmentCommand : public ReplaceZoomSegmentCommand {
    using ReplaceZoomSegmentCommand::ReplaceZoomSegmentCommand;
};

class TrimZoomSegmentCommand : public ReplaceZoomSegmentCommand {
    using ReplaceZoomSegmentCommand::ReplaceZoomSegmentCommand;
};

class DeleteZoomSegmentsCommand : public ZoomEditCommand {
public:
    DeleteZoomSegmentsCommand(ZoomEditorController& controller, std::vector<ZoomSegment> segments);
    void apply() override;
    void revert() override;

private:
    ZoomEditorController& controller_;
    std::vector<ZoomSegment> segments_;
    std::vector<ZoomSegment> previousManualSegments_;
};

}  // namespace pelorin::app
