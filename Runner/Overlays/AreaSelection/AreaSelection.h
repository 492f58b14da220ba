#pragma once
// Area selection: every display is dimmed by a window with a crosshair pointer; the user drags a
// rectangle on one display (it cannot leave the display where the press happened); releasing
// completes with that display and the rectangle, Escape cancels. One selection at a time:
// starting another first ends the running one without a result. A selection whose windows are
// closed, or whose display goes away, completes without a result as well.
//
// Threads and ownership: main thread only. The running coordinator lives in a process-wide slot
// until it finishes; the completion is called exactly once, on the main thread.
// Spaces: the result's rectangle is display-local points (origin top-left of the display, y down).
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"
#include "Runner/Overlays/AreaSelection/AreaPreviewOverlay.h"

#include <functional>
#include <optional>

namespace pelorin {

struct AreaSelectionResult {
    DisplayID displayID = 0;
    gfx::Rect rect;  // display-local points
    bool operator==(const AreaSelectionResult&) const = default;
};

using AreaSelectionCompletion = std::function<void(std::optional<AreaSelectionResult>)>;

// Starts a selection across all displays; `displayID`'s window takes keyboard focus.
void selectArea(DisplayID displayID, AreaSelectionCompletion completion);

// True while a selection runs.
bool isAreaSelectionRunning();

}  // namespace pelorin
