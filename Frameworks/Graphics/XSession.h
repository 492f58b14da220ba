#pragma once
// Process-wide X set-up that must happen before any other X or Qt call.

namespace pelorin::gfx {

// Makes Xlib safe for several threads; the first call of main.
void initializeXThreads();

// True when the X display named by $DISPLAY can be opened.
bool canOpenDisplay();

}  // namespace pelorin::gfx
