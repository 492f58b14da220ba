#pragma once
// The home screen's use cases, called by every entry point: the hero and toolbar buttons, the
// shortcuts and the menu, the recording options and the native bar, indicator and tray menu.
// Record toggle with its permission preflight, export entry, closing the preview, settings,
// native bar actions and selections, the pre-recording bar state and the start-up restore.
//
// Threads and ownership: main thread; works on the HomeScope it is given (not owned). The
// `context` of an operation is the screen it was started from: once that widget is gone,
// nothing further is shown or started.
#include "App/app/home/actions/home_scope.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/bridge_result.h"
#include "App/core/devices/display_target_mode.h"
#include "App/core/permissions/permission_models.h"
#include "Engine/EncodableValue.h"
#include "Frameworks/Foundation/Result.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

struct RecordingStartOverrides;

// The export's state as the toolbar and the export entry read it.
struct HomeExportState {
    bool isExporting = false;
    bool inBackground = false;
    std::optional<double> progress;
    bool cancelRequested = false;
    bool operator==(const HomeExportState&) const = default;
};

// What the screens of the preview, export and permission dialogs add to the actions (the home
// page's parts fill every one). A hook left empty, as in tests, gets a plain default.
struct HomeActionHooks {
    // Asks how to go on when permissions are missing; none when the dialog was dismissed.
    std::function<Task<std::optional<StartRecordingPermissionDecision>>(QWidget* context,
                                                                        const RecordingStartPreflight& preflight)>
        askStartPermission;
    // The running export, and whether the last one was cancelled by the user.
    std::function<HomeExportState()> exportState;
    std::function<bool()> lastExportCancelled;
    // Brings the export progress modal back to the foreground.
    std::function<void()> showExportProgressModal;
    // Runs the export dialog and the export: the exported file's path, or none.
    std::function<Task<BridgeResult<std::optional<std::string>>>(QWidget* context)> exportCurrentRecording;
    std::function<void(double)> updateExportProgress;
    // Asks before a recording that was never exported is closed; true to close.
    std::function<Task<bool>(QWidget* context)> confirmCloseUnexported;
    // Opens the settings view; `closed` runs when it is closed. False when it could not open.
    std::function<bool(QWidget* context, std::function<void()> closed)> openSettingsRoute;
};

class HomeActions {
public:
    explicit HomeActions(HomeScope scope, HomeActionHooks hooks = {});

    HomeScope& scope() { return scope_; }
    HomeExportState exportState() const { return hooks_.exportState ? hooks_.exportState() : HomeExportState{}; }
    HomeActionHooks& hooks() { return hooks_; }

    Task<void> toggleRecording(QWidget* context);
    Task<void> exportFromUi(QWidget* context);
    Task<void> closePreview(QWidget* context);
    Task<void> openSettings(QWidget* context);
    // A pane that could not be opened is noticed.
    Task<void> openSystemSettings(std::string pane);
    // Show a saved file in its folder, or the save folder; when nothing could be shown, the
    // notice says so.
    Task<void> revealSavedFile(std::string path);
    Task<void> openSaveFolder();
    void clearToolbarErrors();
    Task<void> setDisplayTargetMode(DisplayTargetMode mode);
    // Fails (after marking the UI state hydrated) when a step failed.
    Task<Status> hydrateStartupPrefs();
    Task<BridgeStatus> applyInitialFileTemplate();
    void updateNativeBarState();
    void handleNativeBarAction(QWidget* context, const std::string& type,
                               const std::optional<engine::EncodableMap>& payload);
    void handleNativeSelectionChanged(const std::string& type, const engine::EncodableValue& id);
    void handleExportProgress(double progress);
    // Heard just before an export's answer: the recording's pictures end before its header says;
    // the finished notice says so.
    void handleExportInputCutShort(double end, double declared);
    // Heard just before an export's answer: the export could not be synced to the disk, so the
    // recording was kept; the finished notice warns of it.
    void handleExportNotSynced();
    Task<void> handleRecordingFinalized(QWidget* context, std::string path);
    // Tells the user where the recordings recovered at start-up (cut short by a kill or a crash
    // in an earlier run, or not moved into Recordings when that failed) are now; nothing when
    // there are none.
    Task<void> announceRecoveredRecordings(QWidget* context);

    // The state map sent as "setPreRecordingBarState".
    engine::EncodableMap preRecordingBarState() const;
    // Whether the bar state may be sent: the UI state and both device controllers loaded.
    bool barStateReady() const;

private:
    Task<std::optional<RecordingStartOverrides>> resolveRecordingStartOverrides(QPointer<QWidget> context);
    Task<BridgeStatus> grantMissingRecordingPermissions(RecordingStartPreflight preflight);
    void showSavedFileNotice(const std::string& path, const char* prefixId, std::vector<HomeUiNoticeText> notes,
                             HomeUiNoticeTone tone = HomeUiNoticeTone::success);
    void setTargetModeHere(DisplayTargetMode mode);
    void postChannelError(const BridgeError& error);
    void noticeFolderNotOpened();

    HomeScope scope_;
    HomeActionHooks hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<std::pair<double, double>> exportCutShort_;  // end, declared (seconds)
    bool exportNotSynced_ = false;

public:
    ~HomeActions() { *alive_ = false; }
};

}  // namespace pelorin::app
