#pragma once
// The editor's layout choices and their wire texts (each member's wire text is its name).
#include <optional>
#include <string>

namespace pelorin::app {

enum class LayoutPreset { autoLayout, classic43, square11, youtube169, reel916 };
enum class ResolutionPreset { autoResolution, p1080, p1440, p2160, p4320, custom };
enum class FitMode { fit, fill };

std::string wireText(LayoutPreset v);
std::string wireText(ResolutionPreset v);
std::string wireText(FitMode v);
// Exact matches of the member names ("auto", "classic43", ...); anything else gives nothing.
std::optional<LayoutPreset> layoutPresetFromName(const std::string& name);
std::optional<ResolutionPreset> resolutionPresetFromName(const std::string& name);
std::optional<FitMode> fitModeFromName(const std::string& name);

}  // namespace pelorin::app
