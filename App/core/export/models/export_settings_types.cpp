/*
 * Each enum has one table pairing its members with their wire texts, and both directions read that
 * same table. The public functions only pick the table; the two templates do the linear search. A
 * new member therefore needs a row here, or it can be neither written nor read back.
 */
#include "App/core/export/models/export_settings_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace pelorin::app {

namespace {
// The first row doubles as what textOf answers for a value without a row, so row order matters.
constexpr std::array<std::pair<ExportFormat, const char*>, 3> kFormats{
    {{ExportFormat::mov, "mov"}, {ExportFormat::mp4, "mp4"}, {ExportFormat::gif, "gif"}}};
constexpr std::array<std::pair<ExportCodec, const char*>, 2> kCodecs{{{ExportCodec::hevc, "hevc"}, {ExportCodec::h264, "h264"}}};
constexpr std::array<std::pair<ExportBitratePreset, const char*>, 4> kBitrates{
    {{ExportBitratePreset::autoBitrate, "auto"}, {ExportBitratePreset::low, "low"},
     {ExportBitratePreset::medium, "medium"}, {ExportBitratePreset::high, "high"}}};

// Trims both ends, then lower-cases, so " MP4 " becomes "mp4". Text of spaces only is emptied by
// the first erase, and the second then has an empty range.
std::string normalised(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() turns the reverse iterator into the position just past the last non-space character,
    // so that character is kept.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

template <class E, size_t N>
E parse(const std::array<std::pair<E, const char*>, N>& table, const std::optional<std::string>& text, E fallback) {
    // Absent text, empty text and unknown words all end in the caller's fallback; no failure is
    // reported.
    if (!text) return fallback;
    std::string t = normalised(*text);
    for (const auto& [m, w] : table)
        if (t == w) return m;
    return fallback;
}
template <class E, size_t N>
std::string textOf(const std::array<std::pair<E, const char*>, N>& table, E v) {
    for (const auto& [m, t] : table)
        if (m == v) return t;
    // Reached only by a value that has no row, such as an integer cast outside the enum.
    return table[0].second;
}
}  // namespace

std::string wireText(ExportFormat v) { return textOf(kFormats, v); }
std::string wireText(ExportCodec v) { return textOf(kCodecs, v); }
std::string wireText(ExportBitratePreset v) { return textOf(kBitrates, v); }

ExportFormat exportFormatFromWire(const std::optional<std::string>& t, ExportFormat f) { return parse(kFormats, t, f); }
ExportCodec exportCodecFromWire(const std::optional<std::string>& t, ExportCodec f) { return parse(kCodecs, t, f); }
ExportBitratePreset exportBitratePresetFromWire(const std::optional<std::string>& t, ExportBitratePreset f) {
    return parse(kBitrates, t, f);
}

}  // namespace pelorin::app
