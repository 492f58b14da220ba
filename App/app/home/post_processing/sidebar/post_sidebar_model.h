#pragma once
// What the post-processing sidebar shows and what its controls call, as handed down by its
// container. `hasAudio` says whether the open recording carries sound.
#include "App/core/post_processing/models/post_processing_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelorin::app {

struct PostSidebarValues {
    bool isEditingLocked = false;
    LayoutPreset layoutPreset = LayoutPreset::autoLayout;
    ResolutionPreset resolutionPreset = ResolutionPreset::autoResolution;
    FitMode fitMode = FitMode::fit;
    double padding = 0;
    double cornerRadius = 0;
    std::optional<uint32_t> backgroundColor;
    std::optional<std::string> backgroundImagePath;
    bool showCursor = true;
    double cursorSize = 1.0;
    double zoomFactor = 1.5;
    bool enabled = false;
    bool cursorAvailable = true;
    bool hasAudio = true;
    double audioGainDb = 0;
    double audioVolumePercent = 100;
    bool autoNormalize = false;
    double targetLoudnessDbfs = -16;

    bool operator==(const PostSidebarValues&) const = default;
};

struct PostSidebarCallbacks {
    std::function<void(LayoutPreset)> setLayoutPreset;
    std::function<void(ResolutionPreset)> setResolutionPreset;
    std::function<void(FitMode)> setFitMode;
    std::function<void(double)> setPadding;
    std::function<void()> paddingReleased;
    std::function<void(double)> setCornerRadius;
    std::function<void()> cornerRadiusReleased;
    std::function<void(std::optional<uint32_t>)> setBackgroundColor;
    std::function<void(std::optional<std::string>)> setBackgroundImagePath;
    std::function<void(bool)> setShowCursor;
    std::function<void(double)> setCursorSize;
    std::function<void()> cursorSizeReleased;
    std::function<void(double)> setZoomFactor;
    std::function<void()> zoomReleased;
    // Runs the image picker and calls back with the chosen path (none: cancelled).
    std::function<void(std::function<void(std::optional<std::string>)>)> pickImage;
    std::function<void(double)> setAudioGain;
    std::function<void(double)> audioGainReleased;
    std::function<void(double)> setAudioVolume;
    std::function<void(double)> audioVolumeReleased;
    std::function<void(bool)> setNormalizeOnExport;
    std::function<void(double)> setTargetLoudness;
};

// A section of the sidebar: built once, then shown the newest values.
class PostSidebarSection {
public:
    virtual ~PostSidebarSection() = default;
    virtual void showValues(const PostSidebarValues& values) = 0;
};

}  // namespace pelorin::app
