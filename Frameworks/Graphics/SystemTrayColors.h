#pragma once
// The colour a system tray (the XEmbed tray manager that owns _NET_SYSTEM_TRAY_S<screen>) asks
// its icons to draw symbols in: the "normal" entry of its _NET_SYSTEM_TRAY_COLORS property.
// Read on the calling thread's own X connection.
#include <cstdint>
#include <optional>

namespace pelorin::gfx {

struct RgbColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const RgbColor&) const = default;
};

// None when no tray runs or it advertises no colours.
std::optional<RgbColor> systemTrayForeground();

}  // namespace pelorin::gfx
