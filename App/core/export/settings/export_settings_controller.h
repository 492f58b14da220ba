/*
 * Keeps the chosen export settings as text and offers each one as an enum too, parsed afresh on
 * each call. Loading replaces all three and notifies once, while an update changes one and
 * persists it.
 */
#pragma once
// The export format, codec and bitrate, held as wire texts ("mov", "hevc", "auto").
#include "App/app/settings/controllers/settings_sub_controller.h"
#include "App/core/export/models/export_settings_types.h"

namespace pelorin::app {

class ExportSettingsController : public SettingsSubController {
    Q_OBJECT
public:
    using SettingsSubController::SettingsSubController;

    const std::string& exportFormat() const { return format_; }
    const std::string& exportCodec() const { return codec_; }
    const std::string& exportBitrate() const { return bitrate_; }
    // The parser's fallback is never needed here, because format_ is only assigned wireText
    // results.
    ExportFormat exportFormatType() const { return exportFormatFromWire(format_); }
    ExportCodec exportCodecType() const { return exportCodecFromWire(codec_); }
    ExportBitratePreset exportBitrateType() const { return exportBitratePresetFromWire(bitrate_); }

    Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) override;
    Task<void> updateExportFormat(std::string text);
    Task<void> updateExportCodec(std::string text);
    Task<void> updateExportBitrate(std::string text);

private:
    // The field is passed by reference to one of the members below, and the key must match the one
    // loadPreferences reads.
    Task<void> updateText(std::string& field, std::string candidate, std::string key, std::string failure);

    // These starting values equal the parsers' defaults, so loading from an empty store leaves
    // them as they are.
    std::string format_ = "mov";
    std::string codec_ = "hevc";
    std::string bitrate_ = "auto";
};

}  // namespace pelorin::app
