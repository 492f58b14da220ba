/*
 * Declares the controller that keeps the editor's defaults in memory. Getters answer from the
 * fields at once, while loading and updating are tasks that change the fields and notify
 * listeners.
 */
#pragma once
// The editor's defaults: layout, resolution, fit and the audio gain, volume, normalisation
// and loudness target (reals clamped to their ranges; changes under 0.001 are ignored).
#include "App/app/settings/controllers/settings_sub_controller.h"
#include "App/core/post_processing/models/post_processing_types.h"

namespace pelorin::app {

class PostProcessingSettingsController : public SettingsSubController {
    Q_OBJECT
public:
    using SettingsSubController::SettingsSubController;

    LayoutPreset layoutPreset() const { return layout_; }
    ResolutionPreset resolutionPreset() const { return resolution_; }
    FitMode fitMode() const { return fit_; }
    double postAudioGainDb() const { return gain_; }
    double postAudioVolumePercent() const { return volume_; }
    bool postAutoNormalizeEnabled() const { return normalize_; }
    double postTargetLoudnessDbfs() const { return loudness_; }

    // Replaces all seven fields, using the default for whatever the store lacks.
    Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) override;
    Task<void> updateLayoutPreset(LayoutPreset preset);
    Task<void> updateResolutionPreset(ResolutionPreset preset);
    Task<void> updateFitMode(FitMode mode);
    Task<void> updatePostAudioGainDb(double db);
    Task<void> updatePostAudioVolumePercent(double percent);
    Task<void> updatePostAutoNormalizeEnabled(bool on);
    Task<void> updatePostTargetLoudnessDbfs(double dbfs);

private:
    // Common path of the three real-valued updates: field is the member to change, lo and hi its
    // inclusive limits, and key and failure the preference key and the message for a failed write.
    Task<void> updateReal(double& field, double value, double lo, double hi, std::string key, std::string failure);

    // These initial values equal the fallbacks in loadPreferences, so a controller not yet loaded
    // reads the same as one loaded from an empty store. Change both together.
    LayoutPreset layout_ = LayoutPreset::autoLayout;
    ResolutionPreset resolution_ = ResolutionPreset::autoResolution;
    FitMode fit_ = FitMode::fit;
    double gain_ = 0.0;
    double volume_ = 100.0;
    bool normalize_ = false;
    double loudness_ = -16.0;
};

}  // namespace pelorin::app
