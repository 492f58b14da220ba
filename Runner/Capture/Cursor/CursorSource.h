#pragma once
// Where the cursor recorder reads the screen from: the display layout, the pointer and the cursor
// image. The shipped source reads X (its own connection, opened on the recorder's queue thread);
// tests inject fakes through the same interface. Every call comes from the recorder's queue.
#include "Frameworks/Graphics/Coordinates.h"
#include "Frameworks/Graphics/CursorImage.h"
#include "Frameworks/Graphics/Displays.h"

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class CursorSource {
public:
    struct Layout {
        std::vector<gfx::DisplayInfo> displays;
        gfx::CoordinateSpace space;
    };

    virtual ~CursorSource() = default;
    // The displays and the coordinate space; absent when they cannot be read.
    virtual std::optional<Layout> readLayout() = 0;
    // The pointer in X root pixels; absent when it cannot be read (that tick records nothing).
    virtual std::optional<gfx::Point> pointerRootPixels() = 0;
    // The cursor image shown now; nullptr when it cannot be read (the last sprite is kept). The
    // same image (same serial) may be handed out again while the cursor has not changed.
    virtual std::shared_ptr<const gfx::CursorImage> currentCursor() = 0;
    // Whether input can be observed and synthesised (X: XTest present); only logged.
    virtual bool accessibilityTrusted() = 0;
};

// The X implementation: RandR monitors, XQueryPointer, the XFixes cursor image refetched only
// when XFixes reports a cursor change. Reconnects after a lost connection.
std::shared_ptr<CursorSource> makeXCursorSource();

}  // namespace pelorin
