// ScreenRecorderFacade: construction, the start/stop state machine and the backend reports.
#include "Runner/Capture/ScreenRecorderFacade.h"

#include "Frameworks/Capture/AudioDevices.h"
#include "Frameworks/Capture/CameraDeviceWatcher.h"
#include "Frameworks/Capture/CameraSystem.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/GlobalQueue.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Foundation/ProgramLauncher.h"
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "Runner/Capture/Backends/CaptureBackendFactory.h"
#include "Runner/Capture/Export/LetterboxExporter.h"
#include "Runner/Capture/MicrophoneLevelMonitor.h"
#include "Runner/Capture/ScreenChangeObserver.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"
#include "Runner/Overlays/Indicator/RecordingIndicator.h"
#include "Runner/Overlays/AreaSelection/AreaSelection.h"
#include "Runner/Services/AppPaths.h"

#include <QCoreApplication>

#include <filesystem>

namespace fs = std::filesystem;

namespace pelorin {

using engine::ChannelError;
using engine::EncodableValue;
namespace keys = prefkeys;

namespace {

constexpr const char* kCategory = "Facade";

// The message is present but empty, so message.value_or(...) on such an error yields an empty
// string and not the fallback.
ChannelError codeOnly(const std::string& code) { return ChannelError{code, std::string(), EncodableValue()}; }

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// A value of the argument map taken as one type; absent when missing or of another type.
std::optional<bool> boolArg(const EncodableValue* args, const char* key) {
    // A null argument map reads like a missing key, so callers need only value_or() for their
    // default.
    auto v = args ? args->find(key) : nullptr;
    if (v && v->is<bool>()) return std::get<bool>(*v);
    return std::nullopt;
}
std::optional<int64_t> intArg(const EncodableValue* args, const char* key) {
    auto v = args ? args->find(key) : nullptr;
    return v ? v->asInt() : std::nullopt;
}
std::optional<std::string> stringArg(const EncodableValue* args, const char* key) {
    auto v = args ? args->find(key) : nullptr;
    if (v && v->asString()) return *v->asString();
    return std::nullopt;
}

}  // namespace

std::string stateName(RecorderState state) {
    switch (state) {
        case RecorderState::idle: return "idle";
        case RecorderState::starting: return "starting";
        case RecorderState::recording: return "recording";
        case RecorderState::stopping: return "stopping";
    }
    // Reached only by a value outside the enumerators. The switch has no default branch, which
    // lets the compiler warn when a new state is left out.
    return "idle";
}

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<ScreenRecorderFacade> ScreenRecorderFacade::create() { return create(foundation::UserDefaults::standard()); }

std::shared_ptr<ScreenRecorderFacade> ScreenRecorderFacade::create(foundation::UserDefaults& defaults,
                                                                   std::shared_ptr<capture::CameraSystem> cameras) {
    // Passing no camera system selects the default one; a caller can hand in another.
    if (!cameras) cameras = capture::defaultCameraSystem();
    // Construction takes two steps because weak_from_this() yields nothing until a shared_ptr owns
    // the object. Whatever hands out weak callbacks therefore belongs in initialize() and not in
    // the constructor.
    std::shared_ptr<ScreenRecorderFacade> facade(new ScreenRecorderFacade(defaults, std::move(cameras)));
    facade->initialize();
    return facade;
}

// The camera overlay is built from cameras_, so cameras_ must be declared before camera_ in the
// class: members are initialised in declaration order, whatever the order of this list.
ScreenRecorderFacade::ScreenRecorderFacade(foundation::UserDefaults& defaults, std::shared_ptr<capture::CameraSystem> cameras)
    : prefs_(defaults),
      saveFolder_(defaults),
      cameras_(std::move(cameras)),
      camera_(std::make_unique<CameraOverlay>(cameras_)),
      cursor_(std::make_unique<CursorHighlighter>()),
      indicator_(std::make_unique<RecordingIndicator>()),
      micLevelMonitor_(MicrophoneLevelMonitor::create()),
      exporter_(std::make_unique<LetterboxExporter>()) {}

ScreenRecorderFacade::~ScreenRecorderFacade() {
    // This only asks: request_stop() does not wait for the work that holds the token.
    recoveryStop_.request_stop();
    // A recording call still held is answered; a running export answers its own call.
    const ChannelError gone{"RECORDING_ERROR", "The recorder was shut down", EncodableValue()};
    if (auto reply = std::move(startResult_)) reply->error(gone);
    if (auto reply = std::move(stopResult_)) reply->error(gone);
}

void ScreenRecorderFacade::initialize() {
    // Stored ids that are 0, negative or wider than 32 bits count as unset.
    auto storedID = [this](const char* key) -> std::optional<uint32_t> {
        const int64_t v = prefs_.ud.integerForKey(key);
        // Without the upper bound the cast would wrap: a stored 4294967297 would turn into 1 and
        // select an unrelated display or window.
        if (v <= 0 || v > int64_t(UINT32_MAX)) return std::nullopt;
        return static_cast<uint32_t>(v);
    };
    selectedDisplayID_ = storedID(keys::kSelectedDisplayID);
    selectedAppWindowID_ = storedID(keys::kSelectedAppWindowID);
    launchNewInstance = [] {
        std::vector<std::string> arguments;
        // The first argument is the program's own name, which start() gets separately as the path,
        // so mid(1) passes on the rest.
        for (const QString& a : QCoreApplication::arguments().mid(1)) arguments.push_back(a.toStdString());
        return foundation::ProgramLauncher::start(QCoreApplication::applicationFilePath().toStdString(), arguments);
    };
    terminateApp = [] { QCoreApplication::quit(); };
    capture::AudioDevices::shared()->warmUp();
    // The permission states are read off the main thread now and again as devices change.
    privacy::PrivacyAccess::refreshStates();
    observeSystemChanges();
    camera_->onMovedNormalized = weakly([](ScreenRecorderFacade& self, double x, double y) { self.handleCameraOverlayMoved(x, y); });
    camera_->onWindowChanged = weakly([](ScreenRecorderFacade& self) { self.cameraOverlayWindowChanged(); });
    installInitialBackend();
    refreshMicrophoneLevelMonitor(true);
    scanWorkspaceInBackground();
    recoverAndCleanUpInBackground();
}

void ScreenRecorderFacade::observeSystemChanges() {
    audioDeviceObservation_ = capture::AudioDevices::shared()->observe(weakly([](ScreenRecorderFacade& self, const capture::AudioDeviceChange& change) {
        // Only changes flagged as sources or server are passed on; other audio changes end here.
        if (change.sources || change.server) self.audioDevicesChanged();
    }));
    cameraWatcher_ = std::make_unique<capture::CameraDeviceWatcher>(
        cameras_, weakly([](ScreenRecorderFacade& self, const std::vector<capture::CameraDevice>&) { self.videoDevicesChanged(); }));
    screenObserver_ = std::make_unique<ScreenChangeObserver>(weakly([](ScreenRecorderFacade& self) { self.screenParamsChanged(); }));
}

// Puts a backend in place before the first recording. startCapture() later installs one made for
// the actual target.
void ScreenRecorderFacade::installInitialBackend() { installBackend(std::make_shared<GrabPipelineCaptureBackend>(CapturePipeline::create())); }

// ---------------------------------------------------------------------------------------------
// Device and display changes

void ScreenRecorderFacade::audioDevicesChanged() {
    privacy::PrivacyAccess::refreshStates();
    if (onDevicesChanged) onDevicesChanged();
    refreshMicrophoneLevelMonitor(false);
}

void ScreenRecorderFacade::videoDevicesChanged() {
    privacy::PrivacyAccess::refreshStates();
    if (onVideoDevicesChanged) onVideoDevicesChanged();
}

// Drops choices that point at a display no longer present before it tells the listener, so a
// listener that reads the selection back finds it already cleaned up.
void ScreenRecorderFacade::screenParamsChanged() {
    const auto screens = displaySvc_.screens();
    auto present = [&](uint32_t id) {
        return std::any_of(screens.begin(), screens.end(), [id](const gfx::DisplayInfo& d) { return d.id == id; });
    };
    // Only the choice in memory is dropped here; the id stored in the preferences is not changed
    // by this line.
    if (selectedDisplayID_ && !present(*selectedDisplayID_)) selectedDisplayID_.reset();
    const int64_t areaDisplay = prefs_.ud.integerForKey(keys::kAreaDisplayId);
    // Zero means no area is stored. The range tests stand before the cast so that -1 or 4294967298
    // is cleared as invalid and never compared as a wrapped 32-bit id.
    if (areaDisplay != 0 && (areaDisplay < 0 || areaDisplay > int64_t(UINT32_MAX) || !present(uint32_t(areaDisplay))))
        clearAreaRecordingSelection(nullptr);
    if (onDevicesChanged) onDevicesChanged();
}

void ScreenRecorderFacade::handleCameraOverlayMoved(double x, double y) {
    if (onCameraOverlayMoved) onCameraOverlayMoved(EncodableMap{{"normalizedX", x}, {"normalizedY", y}});
}

// Relaunches at once when idle. In the other states it sets relaunchAfterFinish_, which
// settleRecording() and failStart() read once the recording has ended, so the new instance is not
// started while a movie is still being written or moved.
void ScreenRecorderFacade::relaunchApp() {
    switch (state_) {
        case RecorderState::idle: return relaunchNow();
        case RecorderState::starting:
            // The start finishes, then stops; the relaunch follows the promotion.
            relaunchAfterFinish_ = true;
            pendingStop_ = true;
            return;
        case RecorderState::recording:
            relaunchAfterFinish_ = true;
            // A null reply is allowed: stopRecording() then stops without registering anyone to
            // answer.
            return stopRecording(nullptr);
        case RecorderState::stopping: relaunchAfterFinish_ = true; return;
    }
}

void ScreenRecorderFacade::relaunchNow() {
    // Cleared before the launch is tried, so a failed launch is not repeated at the end of the
    // next recording.
    relaunchAfterFinish_ = false;
    // The new instance is started before this one quits; if that fails, this one keeps running.
    if (!launchNewInstance || !launchNewInstance()) {
        NativeLogger::log("ERROR", kCategory, "Relaunch failed: the new instance could not be started");
        return;
    }
    // Quitting is queued so that the current call chain can finish first; settleRecording() and
    // failStart() still call runAfterRecordingFinished() after this method. The copy of
    // terminateApp lets the block run without the facade.
    foundation::MainQueue::async([quit = terminateApp] {
        if (quit) quit();
    });
}

// ---------------------------------------------------------------------------------------------
// Start

void ScreenRecorderFacade::logRecorderState(std::source_location where) {
    NativeLogger::debug(kCategory, "Recroding state stateAsString: " + stateName(state_),
                        {{"file", std::string(where.file_name())}, {"line", int64_t(where.line())}}, where);
}

// Takes the recorder from idle to starting, gathers everything the capture needs and passes it to
// cameraGateThenStart(). The reply is not answered here on success: it waits in startResult_ until
// handleBackendStarted() answers it. The reply and the state are set before the first check, so
// the failures below can all go through failStart(), which answers the reply and returns to idle.
void ScreenRecorderFacade::startRecording(const EncodableValue* args, Reply reply) {
    if (state_ != RecorderState::idle) {
        // A second start does not disturb the running one. It is answered with the path of the
        // current recording when one is known, and with ALREADY_RECORDING when the path does not
        // exist yet.
        std::optional<std::string> known;
        {
            std::lock_guard lock(filesMutex_);
            known = currentRawURL_;
        }
        if (!known && capture_) known = capture_->recordingURL();
        if (known) return reply->success(EncodableValue(*known));
        return reply->error(codeOnly("ALREADY_RECORDING"));
    }
    // A movie still marked in use from the last recording is let go at the latest here;
    // recordingClosed() may have done so earlier.
    keptMovie_.reset();
    startResult_ = std::move(reply);
    state_ = RecorderState::starting;
    logRecorderState();
    // The state is no longer idle, so this call stops the level meter. Made before the state
    // change, it would start the meter instead.
    refreshMicrophoneLevelMonitor(true);

    // The session id and the three switches hold for this recording only; clearRecordingFields()
    // resets them when it ends or fails to start.
    activeRecordingWorkflowSessionId_ = stringArg(args, "sessionId");
    sessionDisableMicrophone_ = boolArg(args, "disableMicrophone").value_or(false);
    sessionDisableCameraOverlay_ = boolArg(args, "disableCameraOverlay").value_or(false);
    sessionDisableCursorHighlight_ = boolArg(args, "disableCursorHighlight").value_or(false);
    // The 64-bit argument is clamped before it is narrowed: 3000000000 becomes 2147483647 and does
    // not wrap to a negative number. A missing rate counts as 60.
    const int frameRate = static_cast<int>(std::clamp<int64_t>(intArg(args, "frameRate").value_or(60), INT32_MIN, INT32_MAX));
    const bool systemAudio = boolArg(args, "systemAudioEnabled").value_or(false);

    if (!privacy::PrivacyAccess::screenCaptureAccess()) return failStart(codeOnly("SCREEN_RECORDING_PERMISSION"));

    auto target = resolveCaptureTarget();
    if (!target) {
        // An error that is no CaptureTargetError gives TARGET_ERROR. NO_AREA_SELECTED is the
        // remainder of the chain, so a new kind of target error would be reported under that code
        // unless it gets a branch of its own.
        auto kind = targetErrorOf(target.error());
        const char* code = !kind ? "TARGET_ERROR"
                           : *kind == CaptureTargetError::noWindowSelected  ? "NO_WINDOW_SELECTED"
                           : *kind == CaptureTargetError::windowUnavailable ? "WINDOW_NOT_AVAILABLE"
                                                                            : "NO_AREA_SELECTED";
        return failStart(codeOnly(code));
    }

    const std::string recordings = AppPaths::recordingsWorkspace();
    {
        std::error_code ec;
        fs::create_directories(recordings, ec);
        // The second test covers a path that is no directory although no error was set; since ec
        // then has no text, the message is supplied below.
        if (ec || !fs::is_directory(recordings)) {
            const std::string why = ec ? ec.message() : std::string("Not a directory");
            return failStart(ChannelError{"OUTPUT_URL_ERROR", why, EncodableValue()});
        }
    }
    // Called only once target and folder are settled, so a start refused above returns without
    // touching the preview.
    hideAreaPreview();

    const int64_t storedMode = prefs_.ud.integerForKey(keys::kDisplayTargetMode);
    // A stored number that is no known mode is replaced by 0 before it goes into the metadata and
    // is cast to DisplayTargetMode further down.
    const int64_t displayMode = displayTargetModeFromRaw(storedMode) ? storedMode : 0;
    // A window chosen earlier stays selected when the mode changes, so its id is recorded only in
    // single-window mode. Otherwise the metadata of a display recording would name a window that
    // was not its target.
    const std::optional<WindowID> metaWindow =
        displayMode == rawValue(DisplayTargetMode::singleAppWindow) ? selectedAppWindowID_ : std::nullopt;

    if (auto denied = checkStartPermissions(displayMode)) return failStart(*denied);

    // The metadata is fixed from the settings as they are now, but written only when the backend
    // reports its movie. A preference changed in between does not reach the sidecar.
    RecordingMetadataInputs meta;
    meta.displayMode = displayMode;
    meta.displayID = target->displayID;
    meta.cropRect = target->cropRect;
    meta.frameRate = frameRate;
    meta.quality = prefs_.recordingQuality();
    // The session switches outweigh the stored preferences: with the cursor highlight enabled in
    // the preferences and disableCursorHighlight passed as true, the metadata says the cursor is
    // off.
    meta.cursorEnabled = prefs_.ud.boolForKey(keys::kCursorEnabled) && !sessionDisableCursorHighlight_;
    meta.cursorLinked = prefs_.ud.boolForKey(keys::kCursorLinked);
    meta.overlayEnabled = prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_;
    meta.windowID = metaWindow;
    meta.excludedRecorderApp = prefs_.ud.boolForKey(keys::kExcludeRecorderApp);
    pendingMetadata_ = makeRecordingMetadata(meta);

    {
        std::lock_guard lock(filesMutex_);
        // handleBackendStarted() and finishRecording() take their paths from this session, so none
        // may be left over from an earlier recording.
        activeRecordingFileSession_.reset();
    }
    StartRequest request;
    request.target = *target;
    request.frameRate = frameRate;
    request.systemAudio = systemAudio;
    // The output path is made when the function is called, not now, so recordings is copied into
    // it. The weak pointer matters because the facade holds the backend and the backend's
    // configuration holds this function; a strong pointer could keep all of them alive in a
    // circle.
    request.makeOutputURL = std::make_shared<MakeOutputURL>([weak = weak_from_this(), recordings]() -> Result<std::string> {
        auto self = weak.lock();
        if (!self) return Error{"Facade", 1, "The recorder is gone"};
        return self->prepareRecordingFileSession(recordings);
    });

    currentCaptureDisplayID_ = target->displayID;
    NativeLogger::debug("OverlayDbg", "startRecording before prepareCameraOverlayForRecordingStart",
                        overlayDebugSnapshot({{"target.displayID", std::to_string(target->displayID)},
                                              {"displayMode", caseName(static_cast<DisplayTargetMode>(displayMode))}}));
    cameraGateThenStart(std::move(request));
}

// Returns the first missing permission, or nothing when the start may go on. The camera is not
// covered here because its check answers through a callback, in cameraGateThenStart(). The display
// mode has no influence, so the parameter is unnamed.
std::optional<ChannelError> ScreenRecorderFacade::checkStartPermissions(int64_t) {
    using privacy::AuthorizationStatus;
    using privacy::MediaType;
    using privacy::PrivacyAccess;
    if (!sessionDisableMicrophone_) {
        auto mic = prefs_.ud.stringForKey(keys::kAudioDeviceId);
        // A microphone counts as wanted only if an id is stored that is neither empty nor the
        // marker for no device. Anything but authorized then refuses the start, including a
        // permission that was never asked for.
        if (mic && !mic->empty() && *mic != keys::kNoAudioDevice &&
            PrivacyAccess::mediaAuthorizationStatus(MediaType::audio) != AuthorizationStatus::authorized)
            return codeOnly("MICROPHONE_PERMISSION_REQUIRED");
    }
    // Accessibility is needed only when the highlight is on, not switched off for this session,
    // and linked to the recording. A highlight that is enabled but not linked starts without it.
    if (prefs_.ud.boolForKey(keys::kCursorEnabled) && !sessionDisableCursorHighlight_ && prefs_.ud.boolForKey(keys::kCursorLinked) &&
        !PrivacyAccess::accessibilityTrusted())
        return codeOnly("ACCESSIBILITY_PERMISSION_REQUIRED");
    return std::nullopt;
}

// Asks for camera access only when the overlay is enabled, linked to recording and not switched
// off for this session. While the answer is awaited the state stays at starting, so a stop or
// relaunch in that time is only noted in pendingStop_. A refusal fails the whole start.
void ScreenRecorderFacade::cameraGateThenStart(StartRequest request) {
    const bool gate = prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_ &&
                      prefs_.ud.boolForKey(keys::kOverlayLinked);
    if (!gate) return prepareCameraOverlayForRecordingStart(std::move(request));
    // The shared holder lets the callback be copied without copying the request. The request is
    // moved out of it when access is granted, so that callback must not run twice.
    auto shared = std::make_shared<StartRequest>(std::move(request));
    checkCameraAccess(
        [weak = weak_from_this(), shared] {
            auto self = weak.lock();
            if (!self) return;
            NativeLogger::debug("OverlayDbg", "camera permission OK (startRecording)", self->overlayDebugSnapshot());
            self->prepareCameraOverlayForRecordingStart(std::move(*shared));
        },
        [weak = weak_from_this()](const ChannelError& error) {
            auto self = weak.lock();
            if (!self) return;
            NativeLogger::debug("OverlayDbg", "camera permission DENIED (startRecording), failing requested overlay start",
                                self->overlayDebugSnapshot({{"err", error.code}}));
            self->failStart(error);
        });
}

void ScreenRecorderFacade::prepareCameraOverlayForRecordingStart(StartRequest request) {
    NativeLogger::debug("OverlayDbg", "prepareCameraOverlayForRecordingStart ENTER",
                        overlayDebugSnapshot({{"targetDisplayID", std::to_string(request.target.displayID)}}));
    // Tested again because this method is also called when the first test failed, and because the
    // preferences may have changed while camera access was being asked for.
    const bool gate = prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_ &&
                      prefs_.ud.boolForKey(keys::kOverlayLinked);
    if (!gate) {
        NativeLogger::debug("OverlayDbg", "prepareCameraOverlayForRecordingStart SKIP (guard failed)", overlayDebugSnapshot());
        return startCapture(request, std::nullopt);
    }
    NativeLogger::debug("OverlayDbg", "camera auth status before show",
                        overlayDebugSnapshot({{"auth", privacy::statusText(privacy::PrivacyAccess::mediaAuthorizationStatus(
                                                           privacy::MediaType::video))}}));
    // The overlay is placed on the display being recorded. Its highlight stays off for now;
    // handleBackendStarted() applies it once the recording runs.
    configureCameraOverlayFromPreferences(request.target.displayID, /*setPosition=*/true, /*recordingHighlight=*/false);
    const double size = storedOverlaySize();
    NativeLogger::debug("OverlayDbg", "calling camera.show (whileRecording)",
                        overlayDebugSnapshot({{"size", size}, {"position", prefs_.ud.integerForKey(keys::kOverlayPosition)}}));
    auto shared = std::make_shared<StartRequest>(std::move(request));
    camera_->show(size, __FILE__, __LINE__, [weak = weak_from_this(), shared](const std::optional<ChannelError>& error) {
        if (auto self = weak.lock()) self->cameraShownForRecording(std::move(*shared), error);
    });
}

// Continues the start once the overlay has been shown or has failed. Unlike refused access, a
// camera that cannot be shown does not fail the recording: the overlay is hidden and the capture
// starts without its window.
void ScreenRecorderFacade::cameraShownForRecording(StartRequest request, const std::optional<ChannelError>& error) {
    if (error) {
        NativeLogger::debug("OverlayDbg", "camera.show FAILED", overlayDebugSnapshot({{"error", error->message.value_or(error->code)}}));
        camera_->hide();
        return startCapture(request, std::nullopt);
    }
    const auto window = overlayWindowID();
    NativeLogger::debug("OverlayDbg", "camera.show OK",
                        overlayDebugSnapshot({{"overlayWindowID_now", window ? std::to_string(*window) : std::string("nil")}}));
    lastOverlayWindowID_ = window;
    startCapture(request, window);
}

void ScreenRecorderFacade::startCapture(const StartRequest& request, std::optional<WindowID> overlayID) {
    auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
    auto idText = [](std::optional<WindowID> id) { return id ? std::to_string(*id) : std::string("nil"); };
    const bool excludeApp = prefs_.ud.boolForKey(keys::kExcludeRecorderApp);
    NativeLogger::debug("OverlayDbg", "startCapture()",
                        overlayDebugSnapshot({{"overlayID_param", idText(overlayID)},
                                              {"camera.overlayWindowID", idText(overlayWindowID())},
                                              {"prefs.excludeRecorderApp", yes(excludeApp)},
                                              {"systemAudioEnabled", request.systemAudio},
                                              {"sessionDisableMicrophone", yes(sessionDisableMicrophone_)},
                                              {"sessionDisableCameraOverlay", yes(sessionDisableCameraOverlay_)},
                                              {"sessionDisableCursorHighlight", yes(sessionDisableCursorHighlight_)}}));
    // The caller passes a window only for an overlay that was shown for this recording. One that
    // is enabled but not linked arrives here as no id, so its window, if there is one, is looked
    // up and the backend is told of it as well.
    std::optional<WindowID> effective = overlayID;
    if (!effective && prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_) effective = overlayWindowID();
    NativeLogger::debug("OverlayDbg", "startCapture()", overlayDebugSnapshot({{"effectiveOverlayID", idText(effective)}}));

    std::optional<capture::AudioDevice> microphone;
    // The microphone stays empty when the session switched it off or when none is stored, and the
    // capture is then configured without one.
    if (!sessionDisableMicrophone_) {
        auto id = storedMicrophoneID();
        if (id) microphone = capture::AudioDevices::shared()->microphone(*id);
    }
    CaptureStartConfig config;
    config.target = request.target;
    // The capture is always configured as native here; the quality from the preferences goes into
    // the recording metadata.
    config.quality = RecordingQuality::native;
    config.frameRate = request.frameRate;
    config.includeAudioDevice = microphone;
    config.includeSystemAudio = request.systemAudio;
    config.makeOutputURL = request.makeOutputURL;
    config.excludeRecorderApp = excludeApp;
    config.excludeMicFromSystemAudio = prefs_.ud.boolForKey(keys::kExcludeMicFromSystemAudio);
    config.cameraOverlayWindowID = effective;
    // The backend made for this target must be installed before start(), because the call goes
    // through capture_. The call returns no result: the outcome comes back through
    // handleBackendStarted() or handleBackendFinished().
    installBackend(CaptureBackendFactory::make(request.target));
    capture_->start(config);
}

// ---------------------------------------------------------------------------------------------
// Backend reports

void ScreenRecorderFacade::handleBackendStarted(const std::string& url) {
    std::string shown = url;
    {
        std::lock_guard lock(filesMutex_);
        if (activeRecordingFileSession_) shown = activeRecordingFileSession_->finalRawURL;
        currentRawURL_ = shown;
    }
    markMovieInUse(url);
    // Set before the calls below, since the meter reads the state and listeners may ask for it.
    state_ = RecorderState::recording;
    recordingStartedAt_ = std::chrono::steady_clock::now();
    logRecorderState();
    refreshMicrophoneLevelMonitor(true);
    writeRecordingMetadata(url);
    if (onRecordingStateChanged) onRecordingStateChanged(true);
    if (activeRecordingWorkflowSessionId_ && onRecordingStarted) onRecordingStarted(*activeRecordingWorkflowSessionId_);
    showIndicator(/*recording*/ 1);
    if (overlayWindowID() && prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_)
        camera_->setRecordingHighlight(prefs_.ud.boolForKey(keys::kOverlayHighlight));
    syncOverlayIntoCapture();
    updateOverlayVisibility();
    applyCursorHighlight();
    if (startResult_) {
        // The reply is taken off the member before it is answered, so code run by the answer does
        // not find a start still waiting.
        auto reply = std::move(startResult_);
        startResult_.reset();
        reply->success(EncodableValue(shown));
    }
    // Carries out a stop or relaunch that was asked for during the start. The start has been
    // answered as a success by now, and the stop's own reply waits in stopResult_ for
    // settleRecording().
    if (pendingStop_) {
        state_ = RecorderState::stopping;
        logRecorderState();
        capture_->stop();
    }
}

// Writes the metadata prepared by startRecording() to the sidecar path derived from the movie's
// current path. A failure is only logged; the recording goes on without the sidecar.
void ScreenRecorderFacade::writeRecordingMetadata(const std::string& url) {
    if (!pendingMetadata_) {
        NativeLogger::warning(kCategory, "No pending metadata to write");
        return;
    }
    const std::string path = metadataSidecarPath(url);
    auto written = writeRecordingMetadataFile(path, *pendingMetadata_);
    if (!written) {
        NativeLogger::log("ERROR", kCategory, "Failed to write metadata sidecar", {{"error", written.error().description}});
        return;
    }
    NativeLogger::debug(kCategory, "Wrote metadata sidecar", {{"path", fileName(path)}});
}

// Stops according to the state; the reply may be null, as when relaunchApp() calls. In the
// recording state the reply is kept and answered by settleRecording(), after the movie has been
// moved, so that it can carry the final path.
void ScreenRecorderFacade::stopRecording(Reply reply) {
    switch (state_) {
        case RecorderState::idle:
            if (reply) reply->error(codeOnly("NOT_RECORDING"));
            return;
        case RecorderState::starting:
            // There may be no running capture to stop yet. handleBackendStarted() picks this up,
            // or failStart() clears it if the start fails.
            pendingStop_ = true;
            // One stop reply is kept; an earlier one is answered with nothing.
            if (stopResult_ && reply) stopResult_->success();
            if (reply) stopResult_ = std::move(reply);
            return;
        case RecorderState::recording:
            if (reply) stopResult_ = std::move(reply);
            // The state changes before stop() is called, so a backend that reports its end from
            // within that call already finds the recorder stopping.
            state_ = RecorderState::stopping;
            logRecorderState();
            showIndicator(/*stopping*/ 2);
            // A linked overlay leaves the picture when the stop begins.
            updateOverlayVisibility();
            capture_->stop();
            return;
        case RecorderState::stopping:
            // A repeated stop is answered at once and without a path; the path goes to the reply
            // stored by the first one.
            if (reply) reply->success();
            return;
    }
}

void ScreenRecorderFacade::handleBackendFinished(const std::optional<std::string>& url, const std::optional<ChannelError>& error) {
    NativeLogger::info(kCategory, "Backend onFinished called",
                       {{"url", url.value_or("nil")},
                        {"hasError", error.has_value()},
                        {"error", error ? error->message.value_or(error->code) : std::string("nil")}});
    finishRecording(url, error);
}

// Works out which movie file the recording left, has it checked and moved on a worker, and ends on
// the main thread in settleRecording(). Until then the state does not become idle, so a new start
// is not accepted while the move is running.
void ScreenRecorderFacade::finishRecording(const std::optional<std::string>& url, const std::optional<ChannelError>& error) {
    const bool wasStarting = state_ == RecorderState::starting;
    Reply startReply;
    // A backend can finish without ever having reported a start. The start reply is then still
    // waiting and travels along to be answered in settleRecording().
    if (wasStarting) std::swap(startReply, startResult_);

    std::optional<RecordingFileSession> session;
    {
        std::lock_guard lock(filesMutex_);
        session = activeRecordingFileSession_;
    }
    // A recording that reports no movie failed; what its start may have left is judged the same way.
    const bool failed = error || !url;
    std::optional<std::string> movie = url;
    // With no path reported, the in-progress file of the session is used if there is one.
    // symlink_status() looks at the entry itself, so a link counts even if its target is gone.
    if (!movie && session && fs::exists(fs::symlink_status(session->inProgressRawURL))) movie = session->inProgressRawURL;
    // Nothing was left on disk, so there is nothing to check or move and the recording is settled
    // at once.
    if (!movie) return settleRecording(wasStarting, std::move(startReply), std::nullopt, error);
    // The movie is moved on a worker: across file systems that is a whole copy. The facade
    // stays in its state until the move is done, and the movie stays marked in use until then.
    foundation::GlobalQueue::async(
        foundation::GlobalQueue::Priority::userInitiated,
        [weak = weak_from_this(), url = *movie, session, failed, wasStarting, startReply = std::move(startReply), error,
         inUse = std::exchange(movieInUse_, nullptr)]() mutable {
            // What a failure (a full disk) left is cut back to what plays and asked for pictures,
            // here and only here. Only a movie that surely holds none is deleted, with its sidecars.
            const auto pictures =
                failed ? RecordingFiles::cutBackAndAskForPictures(url) : media::MoviePicturesAnswer{media::MoviePictures::some, {}};
            // An unknown answer counts as saved. A recording that did not fail is taken as holding
            // pictures without a check: saved is true and unchecked false. A failed one with the
            // answer unknown has both true, so its movie is promoted like the others and also
            // reported with a failure.
            const bool saved = pictures.pictures != media::MoviePictures::none;
            const bool unchecked = pictures.pictures == media::MoviePictures::unknown;
            // The end timestamp is written before the promotion, while the movie and its metadata
            // are still found under url.
            if (!saved) RecordingFiles::discard(url);
            else RecordingFiles::updateMetadataEndTimestamp(url);
            std::optional<std::string> finalPath;
            if (saved) finalPath = url;
            std::optional<ChannelError> failure = error;
            // An unchecked movie always yields a failure, even if none was reported. The answer
            // must carry its reason in this case, since why is dereferenced.
            if (unchecked) failure = uncheckedMovieFailure(error, *pictures.why);
            bool keptInTemp = false;
            // Without a file session there is no final place to move to, and the movie stays at
            // url.
            if (session && saved) {
                auto promoted = RecordingFiles::promoteArtifacts(*session, url);
                // The returned path is used even when the promotion failed, because it tells where
                // the movie is now.
                finalPath = promoted.moviePath;
                if (promoted.error) {
                    NativeLogger::log("ERROR", kCategory, "Failed to promote recording artifacts",
                                      {{"tempRaw", url}, {"finalRaw", session->finalRawURL}, {"error", promoted.error->description}});
                    // The movie counts as moved if it is neither at the reported path nor at the
                    // in-progress path. If moviePath comes back as finalRawURL together with an
                    // error, the movie itself arrived and something else went wrong.
                    const bool movieMoved = promoted.moviePath != url && promoted.moviePath != session->inProgressRawURL;
                    failure = promotionFailure(failure, movieMoved, *promoted.error);
                    // A path is handed on only if a file is there; keptInTemp then stays false and
                    // the mark is released below.
                    if (!fs::exists(promoted.moviePath)) finalPath.reset();
                    else keptInTemp = !movieMoved;
                }
            }
            // A movie kept in Temp, or one that could not be checked, stays marked while it is shown.
            if (!keptInTemp && !unchecked) inUse.reset();
            // State, fields and replies are handled on the main thread, so the worker only passes
            // its results back.
            foundation::MainQueue::async([weak, wasStarting, startReply = std::move(startReply), finalPath, failure, inUse]() mutable {
                auto self = weak.lock();
                if (!self) return;
                // This must come before settleRecording(), which clears the session id that is
                // stored with the kept movie.
                if (inUse) self->keptMovie_ = KeptMovie{self->activeRecordingWorkflowSessionId_, std::move(inUse)};
                self->settleRecording(wasStarting, std::move(startReply), finalPath, failure);
            });
        });
}

void ScreenRecorderFacade::recordingClosed(const std::string& sessionId) {
    // A kept movie without a session id is released when any session closes, otherwise only by its
    // own: closing "A" leaves a movie kept for "B" marked.
    if (keptMovie_ && (!keptMovie_->sessionId || *keptMovie_->sessionId == sessionId)) keptMovie_.reset();
}

// Marks the file being written as in use. If that fails the recording still goes on, only without
// a mark, and finishRecording() then has none to keep.
void ScreenRecorderFacade::markMovieInUse(const std::string& moviePath) {
    auto marked = foundation::FileInUse::mark(moviePath);
    if (!marked) {
        NativeLogger::warning(kCategory, "Cannot mark the movie in use", {{"path", moviePath}, {"error", marked.error().description}});
        return;
    }
    movieInUse_ = std::make_shared<foundation::FileInUse>(std::move(marked).value());
}

// Decides what a failed promotion means for the outcome. An empty result makes settleRecording()
// report success; the promotion error itself has been logged by then.
std::optional<ChannelError> ScreenRecorderFacade::promotionFailure(const std::optional<ChannelError>& recordingError,
                                                                   bool movieMoved, const Error& promotionError) {
    if (recordingError) return recordingError;  // the first failure is the one told
    if (movieMoved) return std::nullopt;         // it could not be put back: saved where it is
    // A full Recordings disk is told as such (DISK_FULL), with the movie kept where it was.
    ChannelError told = recordingFailure(promotionError);
    told.message = "The recording could not be moved to the Recordings folder: " + promotionError.description;
    return told;
}

// Extends the recording's own failure and does not replace it. With the message "No space left"
// and the reason "timed out", the text becomes "No space left. The movie is kept: whether it holds
// pictures could not be checked (timed out)". Without an earlier error it begins with "The
// recording did not finish".
ChannelError ScreenRecorderFacade::uncheckedMovieFailure(const std::optional<ChannelError>& recordingError, const Error& why) {
    ChannelError told = recordingError.value_or(ChannelError{"RECORDING_ERROR", std::string("The recording did not finish"), {}});
    if (told.code.empty()) told.code = "RECORDING_ERROR";
    const std::string first = told.message && !told.message->empty() ? *told.message : told.code;
    told.message = first + ". The movie is kept: whether it holds pictures could not be checked (" + why.description + ")";
    return told;
}

// Ends a recording that was handed to a backend: it resets the state first, then tells the
// listeners, then answers the replies. Callbacks therefore find an idle recorder and may ask for
// the next recording's state without meeting the old one.
void ScreenRecorderFacade::settleRecording(bool wasStarting, Reply startReply, const std::optional<std::string>& finalPath,
                                           const std::optional<ChannelError>& error) {
    Reply stopReply;
    // Taken off the member at once, so a stop requested from one of the callbacks below cannot mix
    // with this one.
    std::swap(stopReply, stopResult_);
    pendingStop_ = false;
    state_ = RecorderState::idle;
    logRecorderState();
    refreshMicrophoneLevelMonitor(false);
    // clearRecordingFields() drops the session id, but sendFailure() reads it from the member. It
    // is saved here and put back after the state listener has been told.
    const auto sessionId = activeRecordingWorkflowSessionId_;
    clearRecordingFields();
    showIndicator(/*hidden*/ 0);
    updateOverlayVisibility();
    applyCursorHighlight();
    if (onRecordingStateChanged) onRecordingStateChanged(false);

    activeRecordingWorkflowSessionId_ = sessionId;
    if (error) {
        // What was recorded before the failure is kept: its path goes with the failure, so the
        // user is shown the movie instead of believing it lost.
        const ChannelError told = failureToTell(*error, finalPath);
        // The stage tells whether the recording ever ran: "start" if the backend ended before
        // reporting a start, otherwise "finalize".
        sendFailure(wasStarting ? "start" : "finalize", told, finalPath);
        if (startReply) startReply->error(told);
        NativeLogger::log("ERROR", kCategory, "Recording finished with error",
                          {{"error", told.message.value_or("")}, {"keptPath", finalPath.value_or("nil")}});
        if (stopReply) stopReply->error(told);
    } else {
        if (startReply) {
            // Finished before it reported a start: the start still fails, the movie is kept.
            const ChannelError told{"RECORDING_ERROR", std::string("The recording ended before it started"), EncodableValue()};
            // No path goes with this failure; a waiting stop reply still receives it below.
            sendFailure("start", told);
            startReply->error(told);
        } else if (finalPath && sessionId && onRecordingFinalized) {
            // Reached only by a recording that had reported its start, has a movie and was given a
            // session id. Without an id the path is told through the stop reply alone.
            NativeLogger::info(kCategory, "Triggering onRecordingFinalized callback", {{"path", *finalPath}});
            onRecordingFinalized(*sessionId, *finalPath);
        }
        NativeLogger::info(kCategory, "Recording finished successfully", {{"path", finalPath.value_or("nil")}});
        if (stopReply) {
            // With no movie the stop still succeeds, but carries no value.
            if (finalPath) stopReply->success(EncodableValue(*finalPath));
            else stopReply->success();
        }
    }
    activeRecordingWorkflowSessionId_.reset();
    foundation::returnFreedMemory();
    // The relaunch comes after the listeners and replies have been served, since it may end the
    // program.
    if (relaunchAfterFinish_) relaunchNow();
    runAfterRecordingFinished();
}

// Fills in empty parts so that code and message both have text: an empty code becomes
// RECORDING_ERROR, and an empty message repeats the code. A kept path replaces the error's own
// details; without one they are passed through.
ChannelError ScreenRecorderFacade::failureToTell(const ChannelError& error, const std::optional<std::string>& keptPath) {
    const std::string code = error.code.empty() ? std::string("RECORDING_ERROR") : error.code;
    const std::string message = error.message && !error.message->empty() ? *error.message : code;
    return ChannelError{code, message, keptPath ? EncodableValue(EncodableMap{{"path", *keptPath}}) : error.details};
}

// Does nothing without a listener or a session id. The id comes from the member, so this has to
// run before the id is cleared.
void ScreenRecorderFacade::sendFailure(const std::string& stage, const ChannelError& told,
                                       const std::optional<std::string>& keptPath) {
    if (!activeRecordingWorkflowSessionId_ || !onRecordingFailed) return;
    EncodableMap failure{{"type", "recordingFailed"},
                         {"sessionId", *activeRecordingWorkflowSessionId_},
                         {"stage", stage},
                         {"code", told.code},
                         {"error", told.message.value_or("")}};
    // The key is present only when a movie was kept, so its absence tells the listener that there
    // is no path to show.
    if (keptPath) failure.emplace_back(EncodableValue("path"), EncodableValue(*keptPath));
    onRecordingFailed(failure);
}

// Resets what belongs to one recording. The state, the pending stop and relaunch flags, the
// waiting replies and keptMovie_ are left alone; the callers deal with those.
void ScreenRecorderFacade::clearRecordingFields() {
    recordingStartedAt_.reset();
    {
        std::lock_guard lock(filesMutex_);
        currentRawURL_.reset();
        activeRecordingFileSession_.reset();
    }
    // After a normal finish the worker has already taken the mark; this releases one left by a
    // recording without a movie file.
    movieInUse_.reset();
    pendingMetadata_.reset();
    currentCaptureDisplayID_.reset();
    sessionDisableMicrophone_ = sessionDisableCameraOverlay_ = sessionDisableCursorHighlight_ = false;
    activeRecordingWorkflowSessionId_.reset();
}

// Ends a start that was refused or failed before a capture ran, and must be called with the
// session id still set, since the failure report needs it. The fields are cleared and the state is
// idle before the replies are answered.
void ScreenRecorderFacade::failStart(const ChannelError& error) {
    sendFailure("start", error);
    state_ = RecorderState::idle;
    logRecorderState();
    refreshMicrophoneLevelMonitor(false);
    clearRecordingFields();
    if (startResult_) {
        auto reply = std::move(startResult_);
        startResult_.reset();
        reply->error(error);
    }
    // A stop requested during the failed start gets the same error, as there is no recording left
    // for it to end.
    if (pendingStop_) {
        pendingStop_ = false;
        if (stopResult_) {
            auto reply = std::move(stopResult_);
            stopResult_.reset();
            reply->error(error);
        }
    }
    if (relaunchAfterFinish_) relaunchNow();
    runAfterRecordingFinished();
}

// ---------------------------------------------------------------------------------------------
// Microphone meter and indicator

std::optional<std::string> ScreenRecorderFacade::storedMicrophoneID() const {
    auto id = prefs_.ud.stringForKey(keys::kAudioDeviceId);
    // A missing id, an empty one and the marker for no device all mean that no microphone is
    // chosen.
    if (!id || id->empty() || *id == keys::kNoAudioDevice) return std::nullopt;
    return id;
}

// Runs the level meter only while the recorder is idle and a microphone is chosen, so it must be
// called again after each change of state or device. A device change while idle can call start()
// on a meter that is already running.
void ScreenRecorderFacade::refreshMicrophoneLevelMonitor(bool emitSilence) {
    auto id = prefs_.ud.stringForKey(keys::kAudioDeviceId);
    if (state_ == RecorderState::idle && id && !id->empty() && *id != keys::kNoAudioDevice) {
        micLevelMonitor_->start(*id, weakly([](ScreenRecorderFacade& self, const MicrophoneLevelSample& s) {
            self.forwardMicrophoneLevel(s);
        }));
        return;
    }
    // When idle without a microphone, silence is always requested, whatever the caller passed. In
    // the other states emitSilence decides.
    micLevelMonitor_->stop(state_ == RecorderState::idle ? true : emitSilence);
}

void ScreenRecorderFacade::forwardMicrophoneLevel(const MicrophoneLevelSample& sample) {
    if (onMicrophoneLevel) onMicrophoneLevel(sample);
}

void ScreenRecorderFacade::handleIndicatorStopTapped() {
    if (onIndicatorStopTapped) onIndicatorStopTapped();
}

// Takes 1 for recording and 2 for stopping; other values hide the indicator. The stop handler is
// passed only while recording, so a tap during stopping has none to call.
void ScreenRecorderFacade::showIndicator(int state) {
    const bool pinned = prefs_.ud.boolForKey(keys::kIndicatorPinned);
    // The indicator belongs to the facade, so it gets a weak pointer back and not an owning one.
    // The text is worked out at each call, which keeps it current.
    std::function<std::string()> elapsed = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->elapsedTimeText() : std::string("00:00:00");
    };
    switch (state) {
        case 1:
            indicator_->setState(IndicatorState::recording, pinned,
                                 weakly([](ScreenRecorderFacade& self) { self.handleIndicatorStopTapped(); }), elapsed);
            break;
        case 2: indicator_->setState(IndicatorState::stopping, pinned, nullptr, elapsed); break;
        default: indicator_->setState(IndicatorState::hidden, pinned, nullptr, nullptr); break;
    }
}

}  // namespace pelorin
