// ScreenRecorderFacade: capture target, backend installation, file session, workspace passes,
// save folder and capture diagnostics.
#include "Runner/Capture/ScreenRecorderFacade.h"

#include "Frameworks/Foundation/GlobalQueue.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Capture/Backends/CaptureBackendFactory.h"
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/ExportLeftovers.h"
#include "Runner/Services/InterruptedRecordings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>
#include <typeinfo>

namespace fs = std::filesystem;

namespace pelorin {

namespace keys = prefkeys;

namespace {

constexpr const char* kTargetErrorDomain = "CaptureTarget";

// The code is the enum value plus 1, so no target error carries code 0, and the value itself
// indexes kText. A value of 1 gives code 2 and "Window not available". A new enumerator needs a
// text at the same position here and a wider range in targetErrorOf.
Error targetError(CaptureTargetError e) {
    static const char* kText[] = {"No window selected", "Window not available", "No area selected"};
    return Error{kTargetErrorDomain, static_cast<int>(e) + 1, kText[static_cast<int>(e)]};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Target

std::optional<CaptureTargetError> ScreenRecorderFacade::targetErrorOf(const Error& error) {
    // Undoes targetError's numbering: code 2 becomes enum value 1. The domain is compared first
    // because other domains may use the same small codes, and the range check keeps the cast on
    // values targetError can produce.
    if (error.domain != kTargetErrorDomain || error.code < 1 || error.code > 3) return std::nullopt;
    return static_cast<CaptureTargetError>(error.code - 1);
}

// Turns the stored mode and selection into one concrete target at the moment of the call. A stored
// mode that displayTargetModeFromRaw doesn't know counts as explicitID. The window and area modes
// return an error when their selection is missing, while the display modes fall back to the
// display of the app's window.
Result<CaptureTarget> ScreenRecorderFacade::resolveCaptureTarget() {
    const auto mode = displayTargetModeFromRaw(prefs_.ud.integerForKey(keys::kDisplayTargetMode)).value_or(DisplayTargetMode::explicitID);
    CaptureTarget t;
    switch (mode) {
        case DisplayTargetMode::explicitID:
            t.mode = DisplayTargetMode::explicitID;
            t.displayID = selectedDisplayID_.value_or(displaySvc_.appWindowDisplayID());
            return t;
        case DisplayTargetMode::appWindow:
            t.mode = DisplayTargetMode::appWindow;
            t.displayID = displaySvc_.appWindowDisplayID();
            return t;
        case DisplayTargetMode::singleAppWindow: {
            if (!selectedAppWindowID_) return targetError(CaptureTargetError::noWindowSelected);
            // The window is looked up afresh, since a selected id may outlive its window. Display
            // and crop come from this one answer, so they belong together.
            auto window = displaySvc_.captureTarget(*selectedAppWindowID_);
            if (!window) return targetError(CaptureTargetError::windowUnavailable);
            t.mode = DisplayTargetMode::singleAppWindow;
            t.displayID = window->displayID;
            t.cropRect = window->rect;
            t.windowID = selectedAppWindowID_;
            return t;
        }
        case DisplayTargetMode::areaRecording: {
            auto rect = prefs_.areaRect();
            if (!rect) return targetError(CaptureTargetError::noAreaSelected);
            // The rect alone is not enough: without a usable display id the area counts as not
            // selected. The id is read as 64 bits and checked before the cast, because 4294967296
            // would otherwise be cut to 0 in 32 bits.
            const int64_t display = prefs_.ud.integerForKey(keys::kAreaDisplayId);
            // 0, negative or wider than 32 bits: no area display stored.
            if (display <= 0 || display > int64_t(UINT32_MAX)) return targetError(CaptureTargetError::noAreaSelected);
            t.mode = DisplayTargetMode::areaRecording;
            t.displayID = static_cast<DisplayID>(display);
            t.cropRect = rect;
            return t;
        }
        // Both mouse modes pick the display under the pointer once, now, and the target reports
        // mouseAtStart for either of them.
        case DisplayTargetMode::mouseAtStart:
        case DisplayTargetMode::followMouse:
            t.mode = DisplayTargetMode::mouseAtStart;
            t.displayID = displaySvc_.displayIDUnderMouse().value_or(displaySvc_.appWindowDisplayID());
            return t;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Backend

void ScreenRecorderFacade::installBackend(std::shared_ptr<CaptureBackend> backend) {
    // The backend must not be null, as the callbacks are set through capture_ right after the
    // move. The lambdas capture nothing and get the facade as self from weakly, so the backend,
    // which the facade owns a share of, holds no owning pointer back through them.
    capture_ = std::move(backend);
    capture_->onMicrophoneLevel = weakly([](ScreenRecorderFacade& self, const MicrophoneLevelSample& s) { self.forwardMicrophoneLevel(s); });
    capture_->onStarted = weakly([](ScreenRecorderFacade& self, const std::string& url) { self.handleBackendStarted(url); });
    capture_->onFinished = weakly([](ScreenRecorderFacade& self, const std::optional<std::string>& url,
                                     const std::optional<engine::ChannelError>& error) { self.handleBackendFinished(url, error); });
}

// Tells the running backend which camera window to composite, or passes an empty id when the
// overlay is switched off in the preferences or for this session. The first debug record is
// written in every state; the rest happens only while recording.
void ScreenRecorderFacade::syncOverlayIntoCapture() {
    const auto window = overlayWindowID();
    NativeLogger::debug("OverlayDbg", "syncOverlayIntoCapture()",
                        overlayDebugSnapshot({{"camera.overlayWindowID", window ? std::to_string(*window) : std::string("nil")},
                                              {"prefs.excludeRecorderApp",
                                               std::string(prefs_.ud.boolForKey(keys::kExcludeRecorderApp) ? "true" : "false")}}));
    if (state_ != RecorderState::recording) return;
    std::optional<WindowID> id;
    if (prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_) id = window;
    NativeLogger::debug("OverlayDbg", "syncOverlayIntoCapture()",
                        overlayDebugSnapshot({{"id", id ? std::to_string(*id) : std::string("nil")}}));
    // Remembered so that cameraOverlayWindowChanged can tell whether the backend already has this
    // window. It has to change together with each updateOverlay call made here.
    lastOverlayWindowID_ = id;
    capture_->updateOverlay(id);
}

void ScreenRecorderFacade::cameraOverlayWindowChanged() {
    // Later on the main queue: a rebuild removes the old window and maps the new one first, and
    // the visibility rule may announce the new window itself meanwhile.
    foundation::MainQueue::async(weakly([](ScreenRecorderFacade& self) {
        // The state is checked when the task runs, not when it is posted, because the recording
        // may have ended in between.
        if (self.state_ != RecorderState::recording) return;
        // The same rule as in syncOverlayIntoCapture; the two must stay alike. If they differed,
        // the comparison below would announce an unchanged window again or miss a change.
        std::optional<WindowID> id;
        if (self.prefs_.ud.boolForKey(keys::kOverlayEnabled) && !self.sessionDisableCameraOverlay_) id = self.overlayWindowID();
        // If the backend was last told window 7 and the overlay is still window 7, nothing is
        // sent. A rebuild that gives window 9 goes on to the sync.
        if (id == self.lastOverlayWindowID_) return;
        self.syncOverlayIntoCapture();
    }));
}

// Nothing is passed to the backend here; captureDiagnostics reports the stored value as
// captureFps.
void ScreenRecorderFacade::setCaptureFrameRate(int fps) { captureFPS_ = fps; }

// ---------------------------------------------------------------------------------------------
// Files and workspace

Result<std::string> ScreenRecorderFacade::prepareRecordingFileSession(const std::string& recordingsFolder) {
    // The lock covers both the check and the creation, so two concurrent callers can't each create
    // a session.
    std::lock_guard lock(filesMutex_);
    // Repeated calls give the same in-progress path while a session is active, even if the folder
    // or the name preferences have changed since.
    if (activeRecordingFileSession_) return activeRecordingFileSession_->inProgressRawURL;
    RecordingFiles::NameInputs in;
    in.nameTemplate = prefs_.ud.stringForKey(keys::kFileNameTemplate);
    in.appName = RecordingFiles::sanitizedAppName();
    in.quality = prefs_.recordingQuality();
    auto session = RecordingFiles::makeRecordingFileSession(recordingsFolder, in);
    // A failure leaves the members untouched, so the next call tries again from the start.
    if (!session) return session.error();
    activeRecordingFileSession_ = session.value();
    // The two paths differ on purpose: currentRawURL_ holds where the recording ends up, while the
    // caller gets the in-progress path to write to.
    currentRawURL_ = session->finalRawURL;
    NativeLogger::debug("Facade", "Prepared recording file session",
                        {{"tempRaw", fs::path(session->inProgressRawURL).filename().string()},
                         {"finalRaw", fs::path(session->finalRawURL).filename().string()}});
    return session->inProgressRawURL;
}

// The task captures nothing of the facade and builds its own RecordingStore, so it can outlive the
// facade.
void ScreenRecorderFacade::scanWorkspaceInBackground() {
    foundation::GlobalQueue::async(foundation::GlobalQueue::Priority::utility, [] { RecordingStore().logWorkspaceScan(); });
}

// Runs the recovery and cleanup passes one after another on a utility thread, then hands the
// recovered paths to the main queue, where recovered_ and the waiting replies are handled. The
// facade must already be owned by a shared_ptr: otherwise weak_from_this() is empty and the result
// is dropped.
void ScreenRecorderFacade::recoverAndCleanUpInBackground() {
    // Files of earlier runs only: anything this process writes is newer than now.
    const auto startedAt = std::chrono::system_clock::now();
    // The facade going (the process quits) stops the pass: the exit waits for the pool's work.
    foundation::GlobalQueue::async(foundation::GlobalQueue::Priority::utility,
                                   [weak = weak_from_this(), startedAt, stop = recoveryStop_.get_token()] {
        // Recovery comes before the removal of stale in-progress files, as both work on the same
        // two folders and a removed file can't be recovered. Only this step gets the stop token.
        auto recovered = recoverInterruptedRecordings(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace(), startedAt,
                                                      kRecoveryLockPatience, stop);
        recoverCursorJournals(AppPaths::recordingsWorkspace(), startedAt);
        removeStaleInProgressFiles(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace());
        removeExportLeftovers(AppPaths::exportRecords(), startedAt);
        foundation::MainQueue::async([weak, recovered = std::move(recovered)] {
            auto self = weak.lock();
            if (!self) return;
            // Set before the waiters are answered: recoveredRecordings would otherwise put each
            // reply back on the list.
            self->recovered_ = recovered;
            // The exchange empties the member first, so the loop walks its own list and each reply
            // is taken once.
            for (auto& reply : std::exchange(self->recoveredWaiters_, {})) self->recoveredRecordings(reply);
        });
    });
}

// Answers at once when the recovery result is in, otherwise keeps the reply until
// recoverAndCleanUpInBackground delivers it. An empty result still counts as an answer and sends
// an empty list.
void ScreenRecorderFacade::recoveredRecordings(Reply reply) {
    if (!recovered_) {
        recoveredWaiters_.push_back(std::move(reply));
        return;
    }
    engine::EncodableList paths;
    for (const auto& p : *recovered_) paths.emplace_back(p);
    reply->success(engine::EncodableValue(std::move(paths)));
}

std::string ScreenRecorderFacade::saveFolderURL() { return saveFolder_.folderURL(); }

// ---------------------------------------------------------------------------------------------
// Diagnostics

std::string ScreenRecorderFacade::captureBackendName() const {
    if (!capture_) return "";
    if (dynamic_cast<const CompositingCaptureBackend*>(capture_.get())) return CompositingCaptureBackend::kDiagnosticName;
    if (dynamic_cast<const GrabPipelineCaptureBackend*>(capture_.get())) return GrabPipelineCaptureBackend::kDiagnosticName;
    // typeid on a reference to a polymorphic object names its dynamic type, so this gives the
    // derived class. The text of name() depends on the compiler.
    const auto& backend = *capture_;
    return typeid(backend).name();  // a backend of the tests
}

std::optional<int64_t> ScreenRecorderFacade::freeDiskBytes(const std::string& path) {
    std::error_code ec;
    std::string asked = path;
    // A folder not created yet is measured through its parent: for a missing /a/b the space of /a
    // is read. Only one level is climbed; if the parent is missing too, statvfs fails and the
    // result is empty.
    if (!fs::exists(asked, ec)) asked = fs::path(path).parent_path().string();
    struct statvfs st {};
    if (::statvfs(asked.c_str(), &st) != 0) {
        NativeLogger::warning("Facade", "Failed to read disk space", {{"path", asked}, {"error", std::string(std::strerror(errno))}});
        return std::nullopt;
    }
    // f_bavail counts blocks open to unprivileged processes, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. The product is unsigned and capped at INT64_MAX, so the cast can't
    // turn negative.
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

void ScreenRecorderFacade::captureDiagnostics(Reply reply) {
    EncodableMap map{{"backend", captureBackendName()}, {"captureFps", captureFPS_}};
    // A volume that can't be read leaves its key out instead of reporting 0, which would look like
    // a full disk.
    if (auto free = freeDiskBytes(AppPaths::recordingsWorkspace())) map.emplace_back("recordingsFreeBytes", engine::EncodableValue(int64_t(*free)));
    if (auto free = freeDiskBytes(saveFolderURL())) map.emplace_back("saveFolderFreeBytes", engine::EncodableValue(int64_t(*free)));
    reply->success(engine::EncodableValue(std::move(map)));
}

}  // namespace pelorin
