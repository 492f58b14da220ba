#pragma once
// Process-wide X set-up that must happen before any other X or Qt call.

namespace pelorin::gfx {

// Makes Xlib and its extension libraries safe for several threads; the first call of main,
// before any thread exists. libXext's generic-event record and libXi's record of displays are
// shared by every connection of the process, and each library frees its record, without a
// lock, when the last connection that uses it closes: a thread closing its last such connection
// would free what another thread is writing into. So one connection that uses both is opened
// here and held for the process's life. Calls after the first do nothing more.
void initializeXThreads();

// True when the X display named by $DISPLAY can be opened.
bool canOpenDisplay();

}  // namespace pelorin::gfx
