/*
 * Converts overlay settings between enums and the forms they are exchanged in: a mode as two
 * booleans or a name, a position as a name, a shape as an integer and a border as a colour.
 * overlayModePair and overlayModeOf undo each other for the three modes. The name and pair
 * functions end in a fallback for a value outside the enum.
 */
#pragma once
// The camera overlay's and cursor highlight's look and modes; wire values are the indexes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pelorin::app {

// Travels as an (enabled, linked) pair.
enum class OverlayMode { off, whileRecording, alwaysOn };
// The numbers are the wire values: renumbering a shape changes what an id already sent or stored
// means.
enum class OverlayShape { circle = 0, roundedRect = 1, square = 2, hexagon = 3, star = 4, squircle = 5 };
enum class OverlayShadow { none = 0, light = 1, medium = 2, strong = 3 };
enum class OverlayBorder { none = 0, white = 1, black = 2, green = 3, cyan = 4, custom = 5 };
enum class OverlayPosition { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };

inline std::pair<bool, bool> overlayModePair(OverlayMode m) {
    switch (m) {
    // off still reports linked as true; overlayModeOf ignores that half when enabled is false, so
    // (false, true) and (false, false) both read as off.
    case OverlayMode::off: return {false, true};
    case OverlayMode::whileRecording: return {true, true};
    case OverlayMode::alwaysOn: return {true, false};
    }
    return {false, true};
}

inline OverlayMode overlayModeOf(bool enabled, bool linked) {
    if (!enabled) return OverlayMode::off;
    return linked ? OverlayMode::whileRecording : OverlayMode::alwaysOn;
}

inline std::string overlayModeName(OverlayMode m) {
    switch (m) {
    case OverlayMode::off: return "off";
    case OverlayMode::whileRecording: return "whileRecording";
    case OverlayMode::alwaysOn: return "alwaysOn";
    }
    return "off";
}

inline std::string overlayPositionName(OverlayPosition p) {
    switch (p) {
    case OverlayPosition::topLeft: return "topLeft";
    case OverlayPosition::topRight: return "topRight";
    case OverlayPosition::bottomLeft: return "bottomLeft";
    case OverlayPosition::bottomRight: return "bottomRight";
    }
    return "bottomRight";
}

// Unknown shape ids read as squircle.
inline OverlayShape overlayShapeFromWire(int64_t v) {
    // The bound 5 is the highest shape value and must grow with the enum; until then a new shape 6
    // would read as squircle.
    return v >= 0 && v <= 5 ? static_cast<OverlayShape>(v) : OverlayShape::squircle;
}

// The preset colour of a border (ARGB), or none for none and custom.
inline std::optional<uint32_t> overlayBorderPresetColor(OverlayBorder b) {
    switch (b) {
    case OverlayBorder::white: return 0xFFFFFFFFu;
    case OverlayBorder::black: return 0xFF000000u;
    case OverlayBorder::green: return 0xFF00CC66u;
    case OverlayBorder::cyan: return 0xFF00E5FFu;
    default: return std::nullopt;
    }
}

}  // namespace pelorin::app
