/*
 * Loads the three export choices from the store and applies changes to them. Each incoming text
 * passes through its parser and back through wireText, so a field only ever holds a known wire
 * text. Updates share one path that skips unchanged values, notifies listeners and then persists.
 */
#include "App/core/export/settings/export_settings_controller.h"

namespace pelorin::app {

Task<void> ExportSettingsController::loadPreferences(std::shared_ptr<PreferenceStore> store) {
    // A missing or unknown stored text becomes the parser's default, here "mov"; the store itself
    // is not rewritten.
    format_ = wireText(exportFormatFromWire(store->getString("exportFormat")));
    codec_ = wireText(exportCodecFromWire(store->getString("exportCodec")));
    bitrate_ = wireText(exportBitratePresetFromWire(store->getString("exportBitrate")));
    notifyListeners();
    co_return;
}

// The texts are taken by value so that they live in the coroutine frame across the co_await.
Task<void> ExportSettingsController::updateText(std::string& field, std::string candidate, std::string key,
                                                std::string failure) {
    // An unchanged value causes neither a notification nor a write.
    if (candidate == field) co_return;
    field = candidate;
    // Listeners see the new value before persisting starts, so they don't wait for the store.
    notifyListeners();
    co_await persistString(key, candidate, failure);
}

Task<void> ExportSettingsController::updateExportFormat(std::string text) {
    // The current format is the fallback, so an unknown text such as "avi" yields the value
    // already held and updateText stops there. "MP4" is stored as "mp4".
    return updateText(format_, wireText(exportFormatFromWire(text, exportFormatType())), "exportFormat",
                      "Failed to persist export format");
}
Task<void> ExportSettingsController::updateExportCodec(std::string text) {
    return updateText(codec_, wireText(exportCodecFromWire(text, exportCodecType())), "exportCodec",
                      "Failed to persist export codec");
}
Task<void> ExportSettingsController::updateExportBitrate(std::string text) {
    return updateText(bitrate_, wireText(exportBitratePresetFromWire(text, exportBitrateType())), "exportBitrate",
                      "Failed to persist export bitrate");
}

}  // namespace pelorin::app
