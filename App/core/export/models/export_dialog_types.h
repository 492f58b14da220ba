#pragma once
// What the export dialog is opened with and what it answers.
#include "App/app/infrastructure/async/task.h"
#include "App/core/export/models/export_settings_types.h"
#include "App/core/post_processing/models/post_processing_types.h"

#include <functional>
#include <optional>
#include <string>

namespace pelorin::app {

struct ExportFileDialogInput {
    std::string initialFileName;
    std::string folderLabel;  // shown until a folder is chosen
    ResolutionPreset initialResolution = ResolutionPreset::autoResolution;
    ExportFormat initialFormat = ExportFormat::mov;
    ExportCodec initialCodec = ExportCodec::hevc;
    ExportBitratePreset initialBitrate = ExportBitratePreset::autoBitrate;
    // Asks for a folder; none when cancelled or failed.
    std::function<Task<std::optional<std::string>>()> chooseFolder;
};

struct ExportFileDialogResult {
    std::string filename;  // trimmed, never empty
    std::optional<std::string> directoryOverride;
    ResolutionPreset resolutionPreset = ResolutionPreset::autoResolution;
    ExportFormat format = ExportFormat::mov;
    ExportCodec codec = ExportCodec::hevc;
    ExportBitratePreset bitrate = ExportBitratePreset::autoBitrate;
};

}  // namespace pelorin::app
