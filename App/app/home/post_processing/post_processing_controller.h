#pragma once
// PostProcessingController: the edit state of the recording open in the preview (background,
// padding, corners, cursor, zoom intensity, audio level). Sends it to the native preview as
// "processVideo", pushes live audio changes as "updateAudioPreview" (debounced during drags),
// and turns the cursor off when the player reports the cursor data missing. Canvas aspect,
// resolution and fit mode are the editor defaults held by PostProcessingSettingsController.
//
// Threads and ownership: UI thread only; one per process. Holds references to the bridge, the
// player and the settings, which outlive it. Recompositions may overlap: only the newest
// request's answer is used, and processing ends when the last one has answered.
#include "App/app/home/post_processing/support/audio_debouncer.h"
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/post_processing/models/post_processing_types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::app {

class PlayerController;
class SettingsController;
class PelorinTelemetry;
class PostProcessingSettingsController;

class PostProcessingController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kAudioDebounceMs = 150;

    PostProcessingController(NativeBridge& bridge, PlayerController& player, SettingsController& settings,
                             PelorinTelemetry& telemetry, QObject* parent = nullptr);

    void attachToRecording(std::string sessionId, std::string recordingPath);
    void detachRecording();
    Task<void> prepareInitialPreview(std::string sessionId);
    Task<void> applyProcessing();

    void setLayoutPreset(LayoutPreset preset);
    void setResolutionPreset(ResolutionPreset preset);
    void setFitMode(FitMode mode);
    void setPadding(double value);
    void setRadius(double value);
    void setCursorSize(double value);
    void setZoomFactor(double value);
    void setShowCursor(bool show);
    void setBackgroundColor(std::optional<uint32_t> argb);
    void setBackgroundImagePath(std::optional<std::string> path);
    Task<std::optional<std::string>> pickImage();
    void setAudioGainDb(double db);
    void setAudioGainDbEnd(double db);
    void setAudioVolumePercent(double percent);
    void setAudioVolumePercentEnd(double percent);
    void togglePlayback();
    void dispose() override;

    bool hasError() const;
    bool isProcessing() const { return inFlight_ > 0; }
    double padding() const { return padding_; }
    double cornerRadius() const { return cornerRadius_; }
    std::optional<uint32_t> backgroundColor() const { return backgroundColor_; }
    const std::optional<std::string>& backgroundImagePath() const { return backgroundImagePath_; }
    double cursorSize() const { return cursorSize_; }
    double zoomFactor() const { return zoomFactor_; }
    bool showCursor() const { return showCursor_; }
    bool cursorAvailable() const { return cursorAvailable_; }
    const std::optional<std::string>& processedPath() const { return processedPath_; }
    const std::optional<std::string>& recordingPath() const { return recordingPath_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    double audioGainDb() const { return audioGainDb_; }
    double audioVolumePercent() const { return audioVolumePercent_; }
    bool hasExported() const { return hasExported_; }

private:
    PostProcessingSettingsController& defaults() const;
    void reset();
    engine::EncodableValue processingArgs() const;
    void handleWarningCode(const QString& code);
    void schedulePreviewAudioMix();
    void pushPreviewAudioMix();

    NativeBridge& bridge_;
    SettingsController& settings_;
    PlayerController& player_;
    PelorinTelemetry& telemetry_;
    QMetaObject::Connection playerForward_;
    QMetaObject::Connection warningSubscription_;
    int inFlight_ = 0;
    uint64_t latestRequest_ = 0;
    bool hasExported_ = false;
    double padding_ = 0;
    double cornerRadius_ = 0;
    std::optional<uint32_t> backgroundColor_;
    std::optional<std::string> backgroundImagePath_;
    double cursorSize_ = 1.0;
    double zoomFactor_ = 1.5;
    bool showCursor_ = true;
    std::optional<std::string> processedPath_;
    std::optional<std::string> recordingPath_;
    std::optional<std::string> sessionId_;
    bool cursorAvailable_ = true;
    double audioGainDb_ = 0;
    double audioVolumePercent_ = 100;
    AudioDebouncer audioDebouncer_{kAudioDebounceMs};
};

}  // namespace pelorin::app
