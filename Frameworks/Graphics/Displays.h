#pragma once
// The display list of the X screen, from RandR 1.5 monitors (XRRGetMonitors, active monitors).
//
// A display id is the monitor's first RandR output id; a monitor without outputs (as
// `xrandr --setmonitor NAME geometry none` makes) uses its name atom. Ids stay stable while the
// X server runs. A server without RandR 1.5 gives one display covering the screen whose id is
// the root window id.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Coordinates.h"
#include "Frameworks/Graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::gfx {

class XConnection;

struct DisplayInfo {
    uint32_t id = 0;          // 0 is never a real display id ("no number")
    std::string name;         // the RandR monitor name ("DP-1", or the name given to --setmonitor)
    Rect frame;               // X root pixels
    bool primary = false;
    double scale = 1.0;       // pixels per point: pointScale()
    std::vector<uint32_t> outputs;  // RandR output ids (empty for a monitor made with "none")
};

// The monitors in RandR's order. Error when the connection is lost or RandR fails.
Result<std::vector<DisplayInfo>> queryDisplays(XConnection& conn);

// The primary monitor; else the first one that contains the root's origin (0, 0); else the first
// one; nullopt for an empty list.
std::optional<DisplayInfo> mainDisplay(const std::vector<DisplayInfo>& displays);
// The display with that id.
std::optional<DisplayInfo> displayWithID(const std::vector<DisplayInfo>& displays, uint32_t id);
// The first display whose frame (root pixels) contains the point: left and top edges belong to a
// display, right and bottom edges do not.
std::optional<DisplayInfo> displayContaining(const std::vector<DisplayInfo>& displays, Point rootPixel);

// The coordinate space of a display list: the main display's frame and pointScale().
// Without displays the primary frame is empty (origin 0,0).
CoordinateSpace coordinateSpaceFor(const std::vector<DisplayInfo>& displays);

// Convenience on the calling thread's own connection (XConnection::forCurrentThread()).
Result<std::vector<DisplayInfo>> currentDisplays();
// The main display's id (as mainDisplay()), 0 when X gives no display.
uint32_t mainDisplayID();

}  // namespace pelorin::gfx
