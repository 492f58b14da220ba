#pragma once
// ScreenRecorderFacade: the one native recording orchestrator. It owns the preference and
// save-folder stores, the display service, the camera overlay, cursor highlighter and recording
// indicator, the recording store and the idle microphone meter; it starts and stops recordings
// on a capture backend made per recording, names and promotes their files, writes the metadata
// sidecar, answers the settings, overlay and permission calls of the channel, exports finished
// recordings and feeds the inline preview, and reports back through ten callbacks that the
// host installs.
//
// Threads and ownership:
// - Main thread: every public operation, every callback, the backend reports (onStarted,
//   onFinished, levels), device and screen notifications (brought to the main thread by their
//   sources) and the area-selection and camera completions.
// - The backend's thread (the display backend's capture queue) runs the output-location
//   function, which writes the recording's file pair; those fields are behind `filesMutex_`.
// - The global utility queue runs the start-up workspace scan, the recovery of interrupted
//   recordings and the stale in-progress clean-up; they touch only the file system and the
//   logger. The facade going stops the recovery (its wait for another start's pass at once), so
//   a quit is not held up by it.
// - The global user-initiated queue finishes a recording's files: a failed recording's movie is
//   cut back and asked for pictures there (the one place that does), then the movie and its
//   sidecars are promoted; the outcome comes back to the main thread.
// - The global queue also reads a movie's header or cursor sidecar for the export, the preview's
//   composition and the automatic zoom segments, and, before an export's answer, syncs the
//   export and removes the recording it replaces; what it read comes back to the main thread.
// - The exporter, made with the facade, runs an export on threads of its own and reports its
//   progress and its end on the main thread; an export that ends after the facade is gone
//   still answers its call.
// - The memory trim after a recording settles and after the last export ends runs on the trim
//   queue of Foundation's ProcessMemory, not here, and waits while a recording runs.
// - Functions handed to other objects (backend callbacks, level function, indicator actions,
//   camera and area completions, timers) hold the facade weakly and do nothing once it is gone.
// The facade is made with create() and lives for the process; channel replies are answered
// exactly once. Log categories "Facade", "OverlayDbg", "CameraOverlay", "CaptureFactory".
#include "Engine/MethodChannel.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"
#include "Runner/Capture/EditArguments.h"
#include "Runner/Capture/Export/CompositionParams.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Platform/DisplayService.h"
#include "Runner/Preferences/PreferencesStore.h"
#include "Runner/Services/RecordingStore.h"
#include "Runner/Services/SaveFolderStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <vector>

class QColor;

namespace pelorin {
namespace foundation {
class FileInUse;
}

class CameraOverlay;
class CursorHighlighter;
class RecordingIndicator;
class MicrophoneLevelMonitor;
class LetterboxExporter;
class ScreenChangeObserver;
namespace capture { class CameraSystem; class CameraDeviceWatcher; }

// What an export tells the UI just before its answer, which stays the path.
struct ExportNotices {
    // The recording's pictures end at `end` seconds while its header says `declared`: what it
    // holds was exported.
    std::function<void(double end, double declared)> cutShort;
    // The export could not be synced to the disk, so the recording it was to replace was kept.
    std::function<void()> notSynced;
};

enum class CaptureTargetError { noWindowSelected, windowUnavailable, noAreaSelected };
// Why a microphone choice was refused; the channel answers it as "UNKNOWN_AUDIO_DEVICE".
enum class AudioSourceError { unknownDevice = 1 };

class ScreenRecorderFacade : public std::enable_shared_from_this<ScreenRecorderFacade> {
public:
    using EncodableMap = engine::EncodableMap;
    using Reply = engine::ChannelReply;

    // The application's facade on the standard user defaults.
    static std::shared_ptr<ScreenRecorderFacade> create();
    // On another defaults store and, when given, another camera system (tests).
    static std::shared_ptr<ScreenRecorderFacade> create(foundation::UserDefaults& defaults,
                                                        std::shared_ptr<capture::CameraSystem> cameras = nullptr);
    ~ScreenRecorderFacade();
    ScreenRecorderFacade(const ScreenRecorderFacade&) = delete;
    ScreenRecorderFacade& operator=(const ScreenRecorderFacade&) = delete;

    // --- The callbacks the host installs (main thread) ---
    std::function<void()> onDevicesChanged;
    std::function<void()> onVideoDevicesChanged;
    std::function<void()> onIndicatorStopTapped;
    std::function<void(bool recording)> onRecordingStateChanged;
    std::function<void(const std::string& sessionId)> onRecordingStarted;
    std::function<void(const std::string& sessionId, const std::string& path)> onRecordingFinalized;
    std::function<void(const EncodableMap& failure)> onRecordingFailed;
    std::function<void()> onAreaSelectionCleared;
    std::function<void(const MicrophoneLevelSample&)> onMicrophoneLevel;
    std::function<void(const EncodableMap& position)> onCameraOverlayMoved;

    // --- Start and stop ---
    // args: the call's argument map, or nullptr when it carried none.
    void startRecording(const engine::EncodableValue* args, Reply reply);
    void stopRecording(Reply reply);
    // The UI closed the recording of `sessionId`: a movie of it kept in Temp loses its mark.
    void recordingClosed(const std::string& sessionId);
    void handleBackendStarted(const std::string& url);
    void handleBackendFinished(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    void forwardMicrophoneLevel(const MicrophoneLevelSample& sample);
    void handleIndicatorStopTapped();
    void refreshMicrophoneLevelMonitor(bool emitSilence);
    void failStart(const engine::ChannelError& error);
    void logRecorderState(std::source_location where = std::source_location::current());

    // --- Target and backend ---
    Result<CaptureTarget> resolveCaptureTarget();
    static std::optional<CaptureTargetError> targetErrorOf(const Error& error);
    void installBackend(std::shared_ptr<CaptureBackend> backend);
    void syncOverlayIntoCapture();
    // The overlay's window was rebuilt (another camera, the colour key) or removed: a running
    // capture is told the new id once the window is up, unless it already has it.
    void cameraOverlayWindowChanged();
    void setCaptureFrameRate(int fps);

    // --- Construction, device and display changes ---
    void audioDevicesChanged();  // a microphone came or went
    void videoDevicesChanged();  // a camera came or went
    void screenParamsChanged();
    void handleCameraOverlayMoved(double x, double y);
    // Starts our own executable again and quits. While a recording runs it is stopped and
    // promoted first; when the new process cannot be started the running one stays.
    void relaunchApp();

    // --- Settings ---
    void setAudioSource(const std::optional<std::string>& id, Reply reply);
    // The microphone choice without a reply: the stored id, none for no microphone, or
    // AudioSourceError::unknownDevice (nothing changed) when no connected microphone has the id.
    Result<std::optional<std::string>> selectAudioDevice(const std::optional<std::string>& id);
    void getAudioSources(Reply reply);
    void getVideoSources(Reply reply);
    void setVideoSource(const std::optional<std::string>& id, Reply reply);
    void setRecordingQuality(const std::optional<std::string>& quality, Reply reply);
    void setExcludeRecorderApp(bool exclude, Reply reply);
    void getExcludeRecorderApp(Reply reply);
    void setExcludeMicFromSystemAudio(bool exclude, Reply reply);
    void getExcludeMicFromSystemAudio(Reply reply);
    void setDisplay(std::optional<double> id, Reply reply);
    void getAppWindows(Reply reply);
    void setAppWindowTarget(std::optional<double> windowId, Reply reply);
    void setDisplayTargetMode(double mode, Reply reply);
    void pickAreaRecordingRegion(std::function<void(const engine::EncodableValue&)> completion);
    void applyAreaSelection(const std::optional<std::pair<DisplayID, gfx::Rect>>& result,
                            const std::function<void(const engine::EncodableValue&)>& completion);
    void revealAreaRecordingRegion(Reply reply);
    void clearAreaRecordingSelection(Reply reply = nullptr);
    void setFileNameTemplate(const std::optional<std::string>& tmpl, Reply reply);
    std::string getSaveFolder();
    void openSaveFolder();
    void setRecordingIndicatorPinned(bool pinned, Reply reply);
    std::string elapsedTimeText();

    // --- Camera overlay and cursor highlight ---
    void showCameraOverlay(std::optional<double> size, Reply reply);
    void hideCameraOverlay(Reply reply);
    void setCameraOverlaySize(std::optional<double> size, Reply reply);
    void setCameraOverlayFrame(double x, double y, double w, double h, Reply reply);
    void setOverlayEnabled(bool enabled, Reply reply);
    void setOverlayLinkedToRecording(bool linked, Reply reply);
    void setCameraOverlayShape(int64_t shape, Reply reply);
    void setCameraOverlayShadow(int64_t shadow, Reply reply);
    void setCameraOverlayBorder(int64_t border, Reply reply);
    void setCameraOverlayRoundness(double roundness, Reply reply);
    void setCameraOverlayOpacity(double opacity, Reply reply);
    void setOverlayMirror(bool mirrored, Reply reply);
    void setCameraOverlayPosition(int64_t position, Reply reply);
    void setCameraOverlayCustomPosition(double normalizedX, double normalizedY, Reply reply);
    void setCameraOverlayHighlight(bool enabled, Reply reply);
    void setCameraOverlayHighlightStrength(double strength, Reply reply);
    void setCameraOverlayBorderWidth(double width, Reply reply);
    void setCameraOverlayBorderColor(const QColor& color, Reply reply);
    void setChromaKeyEnabled(bool enabled);
    void setChromaKeyStrength(double strength);
    void setChromaKeyColor(const QColor& color, Reply reply);
    void setCursorHighlightEnabled(bool enabled, Reply reply);
    void setCursorHighlightLinkedToRecording(bool linked, Reply reply);
    void updateOverlayVisibility(std::source_location where = std::source_location::current());
    void applyCursorHighlight();
    EncodableMap overlayDebugSnapshot(const EncodableMap& extra = {});

    // --- Files, workspace, save folder, diagnostics ---
    Result<std::string> prepareRecordingFileSession(const std::string& recordingsFolder);
    void scanWorkspaceInBackground();
    // Recovers interrupted recordings, then removes stale in-progress and export files, on a
    // background queue (InterruptedRecordings.h, RecordingStore.h).
    void recoverAndCleanUpInBackground();
    // Asks that pass to end at its next step (the destructor asks too).
    void stopRecoveryPass() { recoveryStop_.request_stop(); }
    // Answers the movies recovered at start-up (a list of paths) once that pass has ended.
    void recoveredRecordings(Reply reply);
    std::string saveFolderURL();
    void captureDiagnostics(Reply reply);
    std::string captureBackendName() const;
    static std::optional<int64_t> freeDiskBytes(const std::string& path);

    // --- Export and preview requests ---
    // Exports the recording into a free name in the chosen folder; answers once: the final
    // path, or EXPORT_INPUT_MISSING / EXPORT_ERROR. `progress` gets 0...1 while it runs. When
    // the recording is to go after the export, the export is synced to the disk before the
    // answer. `notices` hear what the UI is told before the answer.
    void exportVideo(const ExportVideoArguments& args, std::function<void(double)> progress, Reply reply,
                     ExportNotices notices = {});
    // Cancels the running export (and one still being prepared); its call answers "Export cancelled".
    void cancelExport();
    // Answers the path at once; the composition follows into the preview (or its pending slot).
    void processVideo(const ProcessVideoArguments& args, Reply reply);
    static void pushPreviewParams(const CompositionParams& params);
    // Always answers with no value; changes the mix only of a view showing that session.
    void previewSetAudioMix(const std::optional<std::string>& sessionId, double gainDb, double volumePercent, Reply reply);
    // Answers the automatic zoom segments of a recording; an empty list on any failure.
    void getZoomSegments(const std::string& videoPath, Reply reply);
    // The first video track's displayed size, 1920 x 1080 without one (or without a readable file).
    static gfx::Size sourceVideoSize(const std::string& path);
    static gfx::Size resolveTargetSize(const std::string& layoutPreset, const std::string& resolutionPreset,
                                       gfx::Size source);
    // The composition "processVideo" pushes into the preview.
    static CompositionParams previewParams(const ProcessVideoArguments& args, gfx::Size target);
    bool isExporting() const { return exportsInFlight_ > 0; }

    // --- Quitting ---
    // True while a recording or an export must end before the process may quit.
    bool hasWorkToFinishBeforeQuit() const;
    // Finishes a running recording (the movie is kept) and cancels a running export (its
    // partial file is removed), then calls `done` on the main thread; at once when idle.
    void finishWorkBeforeQuit(std::function<void()> done);

    // --- Read access for the host and tests ---
    RecorderState state() const { return state_; }
    PreferencesStore& prefs() { return prefs_; }
    CameraOverlay& camera() { return *camera_; }
    CursorHighlighter& cursor() { return *cursor_; }
    RecordingIndicator& indicator() { return *indicator_; }
    const std::shared_ptr<CaptureBackend>& capture() const { return capture_; }
    std::optional<DisplayID> selectedDisplayID() const { return selectedDisplayID_; }
    std::optional<WindowID> selectedAppWindowID() const { return selectedAppWindowID_; }
    int captureFPS() const { return captureFPS_; }

    // Relaunch steps, replaceable in tests: start the new process (false when it fails), quit.
    std::function<bool()> launchNewInstance;
    std::function<void()> terminateApp;

private:
    ScreenRecorderFacade(foundation::UserDefaults& defaults, std::shared_ptr<capture::CameraSystem> cameras);
    void initialize();
    void observeSystemChanges();
    void installInitialBackend();

    // The start, in steps.
    struct StartRequest {
        CaptureTarget target;
        int frameRate = 60;
        bool systemAudio = false;
        std::shared_ptr<MakeOutputURL> makeOutputURL;
    };
    std::optional<engine::ChannelError> checkStartPermissions(int64_t displayMode);
    void cameraGateThenStart(StartRequest request);
    void prepareCameraOverlayForRecordingStart(StartRequest request);
    void cameraShownForRecording(StartRequest request, const std::optional<engine::ChannelError>& error);
    void startCapture(const StartRequest& request, std::optional<WindowID> overlayWindowID);
    void writeRecordingMetadata(const std::string& url);
    void finishRecording(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);
    // After the movie's promotion (if any): back to idle, the events and the replies.
    void settleRecording(bool wasStarting, Reply startReply, const std::optional<std::string>& finalPath,
                         const std::optional<engine::ChannelError>& error);
    // The failure to tell for a movie kept because it could not be checked for pictures.
    static engine::ChannelError uncheckedMovieFailure(const std::optional<engine::ChannelError>& recordingError, const Error& why);
    void markMovieInUse(const std::string& moviePath);
    // The failure to tell when the promotion failed: none when the movie itself moved (and could
    // not be put back); DISK_FULL when the Recordings disk is full.
    static std::optional<engine::ChannelError> promotionFailure(const std::optional<engine::ChannelError>& recordingError,
                                                                bool movieMoved, const Error& promotionError);
    // A recording's failure as both its answers and its "recordingFailed" event tell it: the
    // error's code (RECORDING_ERROR when it has none), its message (else the code) and, as the
    // details, the path of the movie kept despite the failure.
    static engine::ChannelError failureToTell(const engine::ChannelError& error, const std::optional<std::string>& keptPath);
    // The failure event of `told`; `keptPath` adds "path".
    void sendFailure(const std::string& stage, const engine::ChannelError& told,
                     const std::optional<std::string>& keptPath = std::nullopt);
    void clearRecordingFields();
    void relaunchNow();
    void runAfterRecordingFinished();

    // The export, in steps.
    void startExport(const ExportVideoArguments& args, gfx::Size source, uint64_t generation,
                     std::function<void(double)> progress, Reply reply, ExportNotices notices);
    void exportSettled();
    void pushProcessedParams(const ProcessVideoArguments& args, gfx::Size source, uint64_t generation);

    // Camera access, then `granted` or `denied(CAMERA_PERMISSION_DENIED)` on the main thread.
    void checkCameraAccess(std::function<void()> granted, std::function<void(const engine::ChannelError&)> denied);
    void cameraAccessDecided(bool granted, std::function<void()> onGranted,
                             std::function<void(const engine::ChannelError&)> onDenied);
    void showAuthorizedCameraOverlay(std::optional<double> size, Reply reply);
    void cameraShownInVisibilityUpdate();
    void configureCameraOverlayFromPreferences(std::optional<DisplayID> targetDisplay, bool setPosition,
                                               bool recordingHighlight);
    void updateCameraStyleFromPreferences(std::optional<int64_t> shape = std::nullopt);
    double storedOverlaySize() const;
    std::optional<WindowID> overlayWindowID() const;
    std::optional<std::string> storedMicrophoneID() const;
    void showIndicator(int state);

    template <class F>
    auto weakly(F f) {
        return [weak = weak_from_this(), f = std::move(f)](auto&&... args) {
            if (auto self = weak.lock()) f(*self, std::forward<decltype(args)>(args)...);
        };
    }

    PreferencesStore prefs_;
    SaveFolderStore saveFolder_;
    std::shared_ptr<capture::CameraSystem> cameras_;
    DisplayService displaySvc_;
    int captureFPS_ = 30;
    std::unique_ptr<CameraOverlay> camera_;
    std::unique_ptr<CursorHighlighter> cursor_;
    std::unique_ptr<RecordingIndicator> indicator_;
    RecordingStore recordingStore_;
    std::shared_ptr<MicrophoneLevelMonitor> micLevelMonitor_;
    std::shared_ptr<CaptureBackend> capture_;
    std::optional<RecordingMetadata> pendingMetadata_;
    // Written by the output-location function on the backend's thread.
    mutable std::mutex filesMutex_;
    std::optional<std::string> currentRawURL_;
    std::optional<RecordingFileSession> activeRecordingFileSession_;
    // From the start until the movie is promoted: start-up recovery of another process leaves it alone.
    std::shared_ptr<foundation::FileInUse> movieInUse_;
    // A movie kept in Temp after a failed move stays marked while the UI offers it: until the UI
    // closes that recording or a new one starts.
    struct KeptMovie {
        std::optional<std::string> sessionId;
        std::shared_ptr<foundation::FileInUse> inUse;
    };
    std::optional<KeptMovie> keptMovie_;
    RecorderState state_ = RecorderState::idle;
    Reply startResult_;
    Reply stopResult_;
    bool pendingStop_ = false;
    // Monotonic: a step of the system time does not move the indicator's elapsed time.
    std::optional<std::chrono::steady_clock::time_point> recordingStartedAt_;
    std::optional<DisplayID> selectedDisplayID_;
    std::optional<WindowID> selectedAppWindowID_;
    std::optional<DisplayID> currentCaptureDisplayID_;
    std::optional<WindowID> lastOverlayWindowID_;
    bool sessionDisableMicrophone_ = false;
    bool sessionDisableCameraOverlay_ = false;
    bool sessionDisableCursorHighlight_ = false;
    std::optional<std::string> activeRecordingWorkflowSessionId_;
    bool relaunchAfterFinish_ = false;
    std::vector<std::function<void()>> afterRecordingFinished_;
    std::optional<std::vector<std::string>> recovered_;  // set when the start-up pass has ended
    std::vector<Reply> recoveredWaiters_;
    std::stop_source recoveryStop_;  // asked when the facade goes: the start-up pass then ends

    std::unique_ptr<LetterboxExporter> exporter_;
    int exportsInFlight_ = 0;            // exportVideo calls not answered yet
    uint64_t exportGeneration_ = 0;      // moves on each cancel: exports still being prepared stop
    uint64_t processGeneration_ = 0;     // the newest processVideo wins
    std::vector<std::function<void()>> afterExportsSettled_;

    std::shared_ptr<void> audioDeviceObservation_;
    std::unique_ptr<capture::CameraDeviceWatcher> cameraWatcher_;
    std::unique_ptr<ScreenChangeObserver> screenObserver_;
};

std::string stateName(RecorderState state);

}  // namespace pelorin
