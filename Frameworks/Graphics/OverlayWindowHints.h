#pragma once
// Window-manager hints and facts for the floating overlay windows, on the calling thread's own
// X connection (never the toolkit's).
//
// - Sticky on every desktop, skipped by the taskbar and the pager, kept above: the EWMH state
//   is written on the window (read by a window manager when it maps it) and, for a window that
//   is already mapped under a window manager, asked for with client messages to the root.
// - Whether a compositing manager runs (owner of _NET_WM_CM_S<screen>): without one, windows
//   have no per-pixel transparency and the overlays cut their shapes with masks.
// - Whether a window manager runs (_NET_SUPPORTING_WM_CHECK).
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <vector>

namespace pelorin::gfx {

struct OverlayHints {
    bool sticky = true;          // every desktop (_NET_WM_DESKTOP 0xFFFFFFFF, _NET_WM_STATE_STICKY)
    bool skipTaskbar = true;     // _NET_WM_STATE_SKIP_TASKBAR
    bool skipPager = true;       // _NET_WM_STATE_SKIP_PAGER
    bool above = true;           // _NET_WM_STATE_ABOVE
};

// Applies the hints to a top-level window (an X window id).
Status applyOverlayHints(uint32_t window, const OverlayHints& hints);

// True when a compositing manager owns the screen's _NET_WM_CM selection.
bool compositingManagerRunning();
// True when an EWMH window manager runs.
bool windowManagerRunning();

// The X stacking order of the root's children, bottom to top (tests check the levels).
std::vector<uint32_t> stackingOrder();

}  // namespace pelorin::gfx
