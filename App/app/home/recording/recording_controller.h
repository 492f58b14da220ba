#pragma once
// The UI's one owner of the recording workflow: makes the session id, sends the start, stop,
// preview-open and preview-close calls, follows the native workflow events, runs the elapsed
// ticker and the auto-stop timer, and keeps the workflow's last error.
//
// Threads and ownership: UI thread only; one instance per process (tests make their own). It
// owns its timers (from the UiClock) and its subscription to NativeBridge::workflowEvent.
// Asynchronous operations yield at their awaits; each checks, after resuming, that the
// controller still lives and that its session is still the current one. Every native call has
// a time-out, so no busy phase waits forever on a call that never answers.
#include "App/app/home/recording/recording_workflow_state.h"
#include "App/app/home/ui_clock.h"
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/native_bridge.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::app {

class SettingsController;
class PelorinTelemetry;

struct RecordingStartOverrides {
    bool disableMicrophone = false;
    bool disableCameraOverlay = false;
    bool disableCursorHighlight = false;
};

class RecordingController : public ChangeNotifier {
    Q_OBJECT
public:
    RecordingController(NativeBridge& bridge, SettingsController& settings, UiClock& clock, PelorinTelemetry& telemetry,
                        QObject* parent = nullptr);
    RecordingController(NativeBridge& bridge, SettingsController& settings);
    ~RecordingController() override;

    const RecordingWorkflowState& state() const { return state_; }
    WorkflowPhase phase() const { return state_.phase; }
    bool isRecording() const { return phase() == WorkflowPhase::recording; }
    bool isExporting() const { return phase() == WorkflowPhase::exporting; }
    bool isBusyTransitioning() const;
    bool showPreviewShell() const;
    bool showPreviewSurface() const;
    bool showPreviewLoadingOverlay() const;
    bool showPreviewControls() const { return phase() == WorkflowPhase::previewReady; }
    // The recording options are locked from the start call until idle or the preview is
    // ready; a countdown before the start call leaves them open.
    bool recordingOptionsLocked() const;
    std::chrono::milliseconds elapsed() const { return elapsed_; }
    QString formattedElapsed() const;
    // Time left until auto-stop, while recording with auto-stop on.
    std::optional<QString> countdownText() const;

    void beginRecordingStartIntent();
    void cancelPendingStartIntent();
    Task<void> startRecording(RecordingStartOverrides overrides = {});
    Task<void> stopRecording(bool triggeredByAutoStop = false);
    void clearError();
    // Drops the notice that the preview shows what a failed recording kept.
    void dismissKeptAfterError();
    Task<void> handlePreviewHostMounted();
    Task<void> closePreview();
    void enterExporting();
    void finishExporting();
    void dispose() override;

    // hh:mm:ss, each part at least two digits.
    static QString formatDuration(std::chrono::milliseconds d);
    // "rec_<micros>_<counter>_<8 hex digits>".
    static std::string makeSessionId(qint64 epochMicros, int counter, std::uint32_t random);

    // How long a native call may go unanswered before it counts as failed.
    static constexpr int kCallTimeoutMs = 30000;
    void setCallTimeoutMs(int ms) { callTimeoutMs_ = ms; }

private:
    void handleWorkflowEvent(const ChannelEvent& event);
    bool isStaleSession(const std::optional<std::string>& eventSessionId) const;
    void onRecordingStarted();
    void onRecordingFinalized(const ChannelEvent& event);
    // A failure with `keptPath` (the movie recorded up to the failure) opens that movie.
    void onRecordingFailed(const std::optional<std::string>& code, const std::optional<std::string>& stage,
                           const std::optional<std::string>& error,
                           const std::optional<std::string>& keptPath = std::nullopt);
    void openRecordingInPreview(const std::string& path, std::optional<std::string> keptAfterError);
    void onPreviewEvent(const ChannelEvent& event, WorkflowPhase into);
    void onPreviewFailed(const ChannelEvent& event);
    void onPreviewClosed(const ChannelEvent& event);
    void onSettingsChanged();

    Task<void> beginPreviewClose(bool withNativeCall);
    void restoreAfterStopFailure(const RecordingWorkflowState& previous, std::optional<qint64> startedAt,
                                 std::string code, std::optional<std::string> message);
    void transitionToIdle(std::optional<std::string> errorCode = std::nullopt,
                          std::optional<std::string> errorMessage = std::nullopt);
    void setState(RecordingWorkflowState next);
    void clearRequestFlags();

    void startElapsedTicker();
    void stopElapsedTicker();
    // Arms the auto-stop for what is left of its duration, counted from the recording's start.
    void armAutoStop(bool stopWhenDue);
    void disarmAutoStop() { autoStopTimer_.reset(); }

    NativeBridge& bridge_;
    SettingsController& settings_;
    UiClock& clock_;
    PelorinTelemetry& telemetry_;
    QMetaObject::Connection eventsConnection_;
    QMetaObject::Connection settingsConnection_;
    RecordingWorkflowState state_;
    std::optional<qint64> startedAt_;  // UiClock::steadyMs at the start
    std::chrono::milliseconds sinceStart() const;
    std::chrono::milliseconds elapsed_{0};
    std::unique_ptr<UiTimer> elapsedTimer_;
    std::unique_ptr<UiTimer> autoStopTimer_;
    int sessionCounter_ = 0;
    bool startRequested_ = false;
    std::optional<std::string> previewOpenSessionId_;
    bool previewOpenRequested_ = false;
    int callTimeoutMs_ = kCallTimeoutMs;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
