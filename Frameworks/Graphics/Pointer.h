#pragma once
// The pointer: its location (XQueryPointer) and, through XTest, moving it and clicking.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Geometry.h"

namespace pelorin::gfx {

class XConnection;

// Pointer location in X root pixels. Error when the connection is lost or the pointer is on
// another X screen.
Result<Point> queryPointer(XConnection& conn);

// True when the XTest extension is present.
bool hasXTest(XConnection& conn);
// Moves the pointer to a root-pixel location (XTestFakeMotionEvent) and syncs.
Status movePointer(XConnection& conn, Point rootPixel);
// Presses and releases a mouse button (1 = left) at the current location and syncs.
Status click(XConnection& conn, int button = 1);

}  // namespace pelorin::gfx
