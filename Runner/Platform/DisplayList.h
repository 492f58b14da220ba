#pragma once
// The display entries that "getDisplays" answers and the bar's display list shows: one per
// screen of the list, in the list's order, named by the screen's position in the full list; a
// screen without a display number is left out but still counts for the names after it.
// Threads and ownership: plain functions; main thread (they read the X screen list).
#include "Engine/EncodableValue.h"
#include "Frameworks/Graphics/Displays.h"

#include <vector>

namespace pelorin {

class DisplayService;

engine::EncodableList displayList(const DisplayService& service, const std::vector<gfx::DisplayInfo>& screens);
// Over the system's current screen list.
engine::EncodableList displayList(const DisplayService& service);

}  // namespace pelorin
