#pragma once
// What a recording captures; stored and sent to the native side as the member's index.
#include <optional>

namespace pelorin::app {

enum class DisplayTargetMode {
    explicitId = 0,
    appWindow = 1,
    singleAppWindow = 2,
    areaRecording = 3,
    mouseAtStart = 4,
    followMouse = 5,
};

// The mode of a stored or received index; indexes outside 0..5 are none.
inline std::optional<DisplayTargetMode> displayTargetModeFromIndex(long long index) {
    if (index < 0 || index > 5) return std::nullopt;
    return static_cast<DisplayTargetMode>(index);
}

}  // namespace pelorin::app
