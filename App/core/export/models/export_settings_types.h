#pragma once
// Export choices and their wire texts, and the parsers that read them back: trimmed,
// lower-cased, the first member whose text matches, else the fallback. GIF is a real export
// format, so the format parser knows "mov", "mp4" and "gif".
#include <optional>
#include <string>

namespace pelorin::app {

enum class ExportFormat { mov, mp4, gif };
enum class ExportCodec { hevc, h264 };
enum class ExportBitratePreset { autoBitrate, low, medium, high };

std::string wireText(ExportFormat v);
std::string wireText(ExportCodec v);
std::string wireText(ExportBitratePreset v);

ExportFormat exportFormatFromWire(const std::optional<std::string>& text, ExportFormat fallback = ExportFormat::mov);
ExportCodec exportCodecFromWire(const std::optional<std::string>& text, ExportCodec fallback = ExportCodec::hevc);
ExportBitratePreset exportBitratePresetFromWire(const std::optional<std::string>& text,
                                                ExportBitratePreset fallback = ExportBitratePreset::autoBitrate);

}  // namespace pelorin::app
