/*
 * Loads the editor's defaults from the preference store and applies later changes to them. Each
 * update method drops a change that makes no difference, sets the field, notifies listeners and
 * then awaits the write, so the interface does not wait for storage. The three real-valued
 * settings share updateReal, which also limits them to their ranges.
 */
#include "App/core/post_processing/settings/post_processing_settings_controller.h"

#include <algorithm>

namespace pelorin::app {

Task<void> PostProcessingSettingsController::loadPreferences(std::shared_ptr<PreferenceStore> store) {
    // A missing key and an unknown name both end at the default, so a text this code does not know
    // cannot stop the load.
    layout_ = layoutPresetFromName(store->getString("layoutPreset").value_or("")).value_or(LayoutPreset::autoLayout);
    resolution_ = resolutionPresetFromName(store->getString("resolutionPreset").value_or(""))
                      .value_or(ResolutionPreset::autoResolution);
    fit_ = fitModeFromName(store->getString("fitMode").value_or("")).value_or(FitMode::fit);
    // Stored values go through the same limits as updates: a stored gain of 30 loads as 24.
    gain_ = std::clamp(store->getDouble("postAudioGainDb").value_or(0.0), 0.0, 24.0);
    volume_ = std::clamp(store->getDouble("postAudioVolumePercent").value_or(100.0), 0.0, 100.0);
    normalize_ = store->getBool("postAutoNormalizeEnabled").value_or(false);
    loudness_ = std::clamp(store->getDouble("postTargetLoudnessDbfs").value_or(-16.0), -24.0, -6.0);
    // One notification after the last field, so listeners see the complete set and not a
    // half-loaded mixture.
    notifyListeners();
    co_return;
}

Task<void> PostProcessingSettingsController::updateLayoutPreset(LayoutPreset preset) {
    if (preset == layout_) co_return;
    layout_ = preset;
    notifyListeners();
    co_await persistString("layoutPreset", wireText(preset), "Failed to persist layout preset");
}

Task<void> PostProcessingSettingsController::updateResolutionPreset(ResolutionPreset preset) {
    if (preset == resolution_) co_return;
    resolution_ = preset;
    notifyListeners();
    co_await persistString("resolutionPreset", wireText(preset), "Failed to persist resolution preset");
}

Task<void> PostProcessingSettingsController::updateFitMode(FitMode mode) {
    if (mode == fit_) co_return;
    fit_ = mode;
    notifyListeners();
    co_await persistString("fitMode", wireText(mode), "Failed to persist fit mode");
}

// field refers to a member of this controller, while key and failure are taken by value: the
// coroutine needs them after it suspends, when the strings made from the callers' literals would
// be gone.
Task<void> PostProcessingSettingsController::updateReal(double& field, double value, double lo, double hi,
                                                        std::string key, std::string failure) {
    // This must come before the clamp: NaN would pass through it, and an infinity would turn into
    // one of the limits.
    if (!std::isfinite(value)) co_return;
    value = std::clamp(value, lo, hi);
    // Compared after clamping, so with the gain at 24 a request for 30 becomes 24 and causes
    // neither a notification nor a write.
    if (sameReal(value, field)) co_return;
    field = value;
    notifyListeners();
    co_await persistDouble(key, value, failure);
}

Task<void> PostProcessingSettingsController::updatePostAudioGainDb(double db) {
    return updateReal(gain_, db, 0.0, 24.0, "postAudioGainDb", "Failed to persist post audio gain");
}
Task<void> PostProcessingSettingsController::updatePostAudioVolumePercent(double percent) {
    return updateReal(volume_, percent, 0.0, 100.0, "postAudioVolumePercent", "Failed to persist post audio volume");
}
Task<void> PostProcessingSettingsController::updatePostTargetLoudnessDbfs(double dbfs) {
    return updateReal(loudness_, dbfs, -24.0, -6.0, "postTargetLoudnessDbfs", "Failed to persist post target loudness");
}

Task<void> PostProcessingSettingsController::updatePostAutoNormalizeEnabled(bool on) {
    if (on == normalize_) co_return;
    normalize_ = on;
    notifyListeners();
    co_await persistBool("postAutoNormalizeEnabled", on, "Failed to persist post auto-normalize setting");
}

}  // namespace pelorin::app
