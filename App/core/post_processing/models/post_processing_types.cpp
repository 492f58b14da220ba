/*
 * Maps the layout, resolution and fit enums to their wire texts and back. One table per enum
 * serves both directions, so a text written by wireText is read back by the matching FromName
 * function. The two templates do the lookup, and the public functions only choose the table.
 */
#include "App/core/post_processing/models/post_processing_types.h"

#include <array>
#include <utility>

namespace pelorin::app {

namespace {
constexpr std::array<std::pair<LayoutPreset, const char*>, 5> kLayouts{{{LayoutPreset::autoLayout, "auto"},
                                                                        {LayoutPreset::classic43, "classic43"},
                                                                        {LayoutPreset::square11, "square11"},
                                                                        {LayoutPreset::youtube169, "youtube169"},
                                                                        {LayoutPreset::reel916, "reel916"}}};
// The array size is spelled out, so a new preset needs both a row and a larger count. "auto" also
// appears in kLayouts; the tables are separate, so the two do not clash.
constexpr std::array<std::pair<ResolutionPreset, const char*>, 6> kResolutions{
    {{ResolutionPreset::autoResolution, "auto"}, {ResolutionPreset::p1080, "p1080"}, {ResolutionPreset::p1440, "p1440"},
     {ResolutionPreset::p2160, "p2160"}, {ResolutionPreset::p4320, "p4320"}, {ResolutionPreset::custom, "custom"}}};
constexpr std::array<std::pair<FitMode, const char*>, 2> kFits{{{FitMode::fit, "fit"}, {FitMode::fill, "fill"}}};

template <class E, size_t N>
std::string textOf(const std::array<std::pair<E, const char*>, N>& table, E v) {
    for (const auto& [m, t] : table)
        if (m == v) return t;
    // A value without a row takes the first row's text, which makes row order matter: for layouts
    // and resolutions that is "auto", for fits "fit".
    return table[0].second;
}
template <class E, size_t N>
std::optional<E> memberOf(const std::array<std::pair<E, const char*>, N>& table, const std::string& name) {
    // The comparison is exact and case-sensitive: "p1080" is found, "P1080" gives none.
    for (const auto& [m, t] : table)
        if (name == t) return m;
    return std::nullopt;
}
}  // namespace

std::string wireText(LayoutPreset v) { return textOf(kLayouts, v); }
std::string wireText(ResolutionPreset v) { return textOf(kResolutions, v); }
std::string wireText(FitMode v) { return textOf(kFits, v); }
std::optional<LayoutPreset> layoutPresetFromName(const std::string& n) { return memberOf(kLayouts, n); }
std::optional<ResolutionPreset> resolutionPresetFromName(const std::string& n) { return memberOf(kResolutions, n); }
std::optional<FitMode> fitModeFromName(const std::string& n) { return memberOf(kFits, n); }

}  // namespace pelorin::app
