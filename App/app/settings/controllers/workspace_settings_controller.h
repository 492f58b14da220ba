#pragma once
// Folder behaviour after a stop or an export, the pre-recording action bar, the close warning,
// the UI's copy of the save-folder path (the folder itself belongs to the native side), and
// the channel actions on the save folder, files and today's log file.
#include "App/app/settings/controllers/settings_sub_controller.h"
#include "App/core/bridges/native_bridge.h"

#include <optional>
#include <string>

namespace pelorin::app {

class WorkspaceSettingsController : public SettingsSubController {
    Q_OBJECT
public:
    WorkspaceSettingsController(NativeBridge& bridge, StoreOpener openStore, QObject* parent = nullptr)
        : SettingsSubController(std::move(openStore), parent), bridge_(bridge) {}

    NativeBridge& bridge() const { return bridge_; }
    bool openFolderAfterStop() const { return openFolderAfterStop_; }
    bool openFolderAfterExport() const { return openFolderAfterExport_; }
    bool warnBeforeClosingUnexportedRecording() const { return warnBeforeClosing_; }
    bool showPreRecordingActionBar() const { return showActionBar_; }
    const std::optional<std::string>& saveFolderPath() const { return saveFolderPath_; }
    bool saveFolderOpenedThisRun() const { return openedThisRun_; }

    Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) override;
    Task<void> updateOpenFolderAfterStop(bool on);
    Task<void> updateOpenFolderAfterExport(bool on);
    Task<void> updateWarnBeforeClosingUnexportedRecording(bool on);
    Task<void> updateShowPreRecordingActionBar(bool on);

    Task<std::optional<std::string>> chooseSaveFolderPath();
    Task<void> chooseSaveFolder();
    Task<void> resetSaveFolder();
    // True when the folder was shown; a failure is logged.
    Task<bool> openSaveFolder();
    Task<bool> openSaveFolderOncePerSession();
    // True when the file was shown in its folder; a failure is logged.
    Task<bool> revealFile(std::string path);
    Task<std::optional<std::string>> getTodayLogFilePath();
    // Fail with an error whose text is a code ("LOG_FILE_UNAVAILABLE", "LOG_FILE_NOT_FOUND").
    Task<Status> copyTodayLogFilePathToClipboard();
    Task<Status> revealTodayLogFile();
    Task<void> revealLogsFolder();

private:
    Task<void> updateFlag(bool& field, bool on, std::string key, std::string failure);
    Task<void> loadSaveFolder(std::shared_ptr<PreferenceStore> store);
    Task<bool> cacheSaveFolderPath(std::optional<std::string> path);
    Task<bool> openSaveFolderNative();

    NativeBridge& bridge_;
    bool openFolderAfterStop_ = false;
    bool openFolderAfterExport_ = true;
    bool warnBeforeClosing_ = true;
    bool showActionBar_ = true;
    std::optional<std::string> saveFolderPath_;
    bool openedThisRun_ = false;
};

}  // namespace pelorin::app
