#pragma once
// PostProcessingController: the edit state of the recording open in the preview (background,
// padding, corners, cursor, zoom intensity, audio level). Sends it to the native preview as
// "processVideo", pushes live audio changes as "updateAudioPreview" (debounced during drags),
// turns the cursor off when the player reports the cursor data missing, and runs the export
// (dialog, native "exportVideo", progress, cancel, background, trace). Canvas aspect,
// resolution and fit mode are the editor defaults held by PostProcessingSettingsController.
//
// Threads and ownership: UI thread only; one per process. Holds references to the bridge, the
// player and the settings, which outlive it. Recompositions may overlap: only the newest
// request's answer is used, and processing ends when the last one has answered.
#include "App/app/home/post_processing/support/audio_debouncer.h"
#include "App/app/home/post_processing/support/export_trace.h"
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/export/models/export_dialog_types.h"
#include "App/core/post_processing/models/post_processing_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;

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

    // ---- export
    // Opens the export dialog over `context` and answers with its result (none: closed).
    using ExportDialogOpener =
        std::function<Task<std::optional<ExportFileDialogResult>>(QWidget* context, ExportFileDialogInput input)>;
    // The exported file's path; none when nothing was exported (already exporting, no
    // recording, dialog closed, cancelled, or no path answered); the error of a failed export.
    using ExportResult = BridgeResult<std::optional<std::string>>;
    Task<ExportResult> exportCurrentRecording(QWidget* context);
    Task<void> cancelExport();
    void sendExportToBackground();
    void showExportProgressModal();
    void updateProgress(double reported);
    void setExportDialogOpener(ExportDialogOpener opener) { exportDialog_ = std::move(opener); }

    bool isExporting() const { return isExporting_; }
    bool exportCancelRequested() const { return exportCancelRequested_; }
    bool exportInBackground() const { return exportInBackground_; }
    bool lastExportCancelled() const { return lastExportCancelled_; }
    std::optional<double> exportProgress() const { return exportProgress_; }
    const ExportTrace& exportTrace() const { return exportTrace_; }
    PelorinTelemetry& telemetry() const { return telemetry_; }
    // Whether the open recording carries sound, as the native preview reported when it became
    // ready (assumed true until then).
    bool recordingHasAudio() const { return recordingHasAudio_; }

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
    // The edit state's keys shared by the recomposition and the export requests.
    void appendEditState(engine::EncodableMap& m) const;
    PostProcessingSettingsController& defaults() const;
    void reset();
    engine::EncodableValue processingArgs() const;
    void handleWarningCode(const QString& code);
    void schedulePreviewAudioMix();
    void pushPreviewAudioMix();
    void handleWorkflowEvent(const ChannelEvent& event);
    ExportFileDialogInput exportDialogInput(QWidget* context);
    Task<void> storeExportChoices(const ExportFileDialogResult& choice);
    engine::EncodableValue exportArgs(const ExportFileDialogResult& choice) const;
    Task<void> reportExportFailure(const BridgeError& error, const engine::EncodableValue& args);
    void endExport(crashreport::SpanStatus status);

    NativeBridge& bridge_;
    SettingsController& settings_;
    PlayerController& player_;
    PelorinTelemetry& telemetry_;
    QMetaObject::Connection playerForward_;
    QMetaObject::Connection warningSubscription_;
    QMetaObject::Connection workflowSubscription_;
    int inFlight_ = 0;
    uint64_t latestRequest_ = 0;
    bool hasExported_ = false;
    bool recordingHasAudio_ = true;
    bool isExporting_ = false;
    bool exportCancelRequested_ = false;
    bool exportInBackground_ = false;
    bool lastExportCancelled_ = false;
    std::optional<double> exportProgress_;
    ExportTrace exportTrace_;
    CaptureDiagnostics exportDiagnostics_;
    ExportDialogOpener exportDialog_;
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
