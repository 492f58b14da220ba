/*
 * Holds the workspace preferences and a copy of the save-folder path, and passes folder, file and
 * log requests to the native side. The plain flags share updateFlag; the action bar flag has its
 * own path because the native side must hear of it too. The save-folder path is read from the
 * store or, failing that, asked for over the bridge, and a choice or reset stores the native reply
 * through cacheSaveFolderPath. Coroutines that use members after a wait first check their copy of
 * alive_.
 */
#include "App/app/settings/controllers/workspace_settings_controller.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelorin::app {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {
const char* kCat = "Settings";

// The code travels as the error's text, where other errors carry a readable description.
Status codeFailure(const std::string& code) { return Error{"Settings", 1, code}; }

EncodableValue pathArgs(const std::string& path) {
    EncodableMap m;
    m.emplace_back("path", path);
    return EncodableValue(std::move(m));
}

// A reply of another type counts as no text, so callers treat it like a missing path.
std::optional<std::string> textReply(const EncodableValue& v) {
    if (auto s = v.asString()) return *s;
    return std::nullopt;
}
}  // namespace

Task<void> WorkspaceSettingsController::loadPreferences(std::shared_ptr<PreferenceStore> store) {
    // The fallbacks equal the members' initial values, so an empty store leaves the flags as
    // constructed.
    openFolderAfterStop_ = store->getBool("openFolderAfterStop").value_or(false);
    openFolderAfterExport_ = store->getBool("openFolderAfterExport").value_or(true);
    warnBeforeClosing_ = store->getBool("warnBeforeClosingUnexportedRecording").value_or(true);
    showActionBar_ = store->getBool("showPreRecordingActionBar").value_or(true);
    auto alive = alive_;
    co_await loadSaveFolder(store);
    if (!*alive) co_return;
    // One notification covers the flags and the folder, so it waits for the native answer when no
    // path is stored.
    notifyListeners();
}

Task<void> WorkspaceSettingsController::loadSaveFolder(std::shared_ptr<PreferenceStore> store) {
    saveFolderPath_ = store->getString("saveFolderPath");
    // A stored path is used without asking the native side; an empty one counts as absent.
    if (saveFolderPath_ && !saveFolderPath_->empty()) co_return;
    auto alive = alive_;
    // The wait is what remains of the shared start-up budget: after 1300 of 2000 ms it is 700, and
    // a spent budget still gives 1.
    auto r = co_await bridge_.invokeMethod("getSaveFolder", {}, startupCallTimeoutMs());
    if (!*alive) co_return;
    if (!r) {
        Log::e(kCat, "Error loading save folder", r.error().text());
        co_return;
    }
    saveFolderPath_ = textReply(r.value());
    // A copy in the coroutine frame, since the member may change or go while the store writes.
    // Nothing after this write touches a member, so no further check of alive_ follows.
    const auto path = saveFolderPath_;
    Status s = okStatus();
    if (path && !path->empty()) s = co_await store->setString("saveFolderPath", *path);
    else s = co_await store->remove("saveFolderPath");
    if (!s) Log::e(kCat, "Error loading save folder", s.error().description);
}

// The reference points into this controller, so the field is compared and set before the wait and
// left alone after it.
Task<void> WorkspaceSettingsController::updateFlag(bool& field, bool on, std::string key, std::string failure) {
    if (field == on) co_return;
    field = on;
    notifyListeners();
    co_await persistBool(key, on, failure);
}

Task<void> WorkspaceSettingsController::updateOpenFolderAfterStop(bool on) {
    // Hands on the task of updateFlag without a coroutine of its own; the field is a member, so
    // the reference outlives this call.
    return updateFlag(openFolderAfterStop_, on, "openFolderAfterStop", "Failed to persist open folder after stop setting");
}
Task<void> WorkspaceSettingsController::updateOpenFolderAfterExport(bool on) {
    return updateFlag(openFolderAfterExport_, on, "openFolderAfterExport",
                      "Failed to persist open folder after export setting");
}
Task<void> WorkspaceSettingsController::updateWarnBeforeClosingUnexportedRecording(bool on) {
    return updateFlag(warnBeforeClosing_, on, "warnBeforeClosingUnexportedRecording",
                      "Failed to persist close warning preference");
}

Task<void> WorkspaceSettingsController::updateShowPreRecordingActionBar(bool on) {
    if (showActionBar_ == on) co_return;
    showActionBar_ = on;
    notifyListeners();
    auto alive = alive_;
    co_await persistBool("showPreRecordingActionBar", on, "Failed to persist action bar preference");
    if (!*alive) co_return;
    // The native side is told even when the write failed, because the bar should follow the value
    // in memory; the answer of persistBool is not looked at.
    auto r = co_await bridge_.setPreRecordingBarEnabled(on);
    if (!r) Log::e(kCat, "Failed to update native action bar preference", r.error().text());
}

// Takes the path by value so that it lasts across both waits. No path, or an empty one, removes
// the key, which makes the next load ask the native side. Logging is left to the callers.
Task<bool> WorkspaceSettingsController::cacheSaveFolderPath(std::optional<std::string> path) {
    auto store = co_await openStore_();
    Status s = okStatus();
    if (path && !path->empty()) s = co_await store->setString("saveFolderPath", *path);
    else s = co_await store->remove("saveFolderPath");
    co_return s.ok();
}

Task<std::optional<std::string>> WorkspaceSettingsController::chooseSaveFolderPath() {
    auto alive = alive_;
    auto r = co_await bridge_.invokeMethod("chooseSaveFolder");
    if (!*alive) co_return std::nullopt;
    if (!r) {
        Log::e(kCat, "Error choosing save folder", r.error().text());
        co_return std::nullopt;
    }
    auto path = textReply(r.value());
    // A reply without text changes nothing: the present folder stays and listeners are not told.
    if (!path) co_return std::nullopt;
    saveFolderPath_ = path;
    bool cached = co_await cacheSaveFolderPath(path);
    if (!*alive) co_return std::nullopt;
    notifyListeners();
    // When only the write failed, the new path stays in memory and listeners have been told, yet
    // the caller gets nullopt.
    if (!cached) {
        Log::e(kCat, "Error choosing save folder", "the save folder could not be stored");
        co_return std::nullopt;
    }
    co_return path;
}

Task<void> WorkspaceSettingsController::chooseSaveFolder() { co_await chooseSaveFolderPath(); }

Task<void> WorkspaceSettingsController::resetSaveFolder() {
    auto alive = alive_;
    auto r = co_await bridge_.invokeMethod("resetSaveFolder");
    if (!*alive) co_return;
    if (!r) {
        Log::e(kCat, "Error resetting save folder", r.error().text());
        co_return;
    }
    // Unlike a choice, a reply without text is accepted here: it clears the path and removes the
    // stored key.
    saveFolderPath_ = textReply(r.value());
    bool cached = co_await cacheSaveFolderPath(saveFolderPath_);
    if (!*alive) co_return;
    notifyListeners();
    if (!cached) Log::e(kCat, "Error resetting save folder", "the save folder could not be stored");
}

Task<bool> WorkspaceSettingsController::openSaveFolderNative() {
    auto r = co_await bridge_.invokeMethod("openSaveFolder");
    if (!r) {
        Log::e(kCat, "Error opening save folder", r.error().text());
        co_return false;
    }
    co_return true;
}

Task<bool> WorkspaceSettingsController::openSaveFolder() { co_return co_await openSaveFolderNative(); }

// False means either a failure or that this method already opened the folder in this run. The mark
// is set after a success, so a failed try can be repeated, and openSaveFolder neither reads nor
// sets it.
Task<bool> WorkspaceSettingsController::openSaveFolderOncePerSession() {
    if (openedThisRun_) co_return false;
    auto alive = alive_;
    bool opened = co_await openSaveFolderNative();
    if (opened && *alive) openedThisRun_ = true;
    co_return opened;
}

Task<bool> WorkspaceSettingsController::revealFile(std::string path) {
    auto r = co_await bridge_.invokeMethod("revealFile", pathArgs(path));
    if (!r) Log::e(kCat, "Error revealing file", r.error().text());
    co_return r.ok();
}

Task<std::optional<std::string>> WorkspaceSettingsController::getTodayLogFilePath() {
    auto r = co_await bridge_.invokeMethod("getTodayLogFilePath");
    if (!r) {
        Log::w(kCat, "Error getting today log path: " + r.error().text());
        co_return std::nullopt;
    }
    co_return textReply(r.value());
}

Task<Status> WorkspaceSettingsController::copyTodayLogFilePathToClipboard() {
    auto path = co_await getTodayLogFilePath();
    // A failed call and a reply without text give the same code; the clipboard keeps its content
    // in both cases.
    if (!path) co_return codeFailure("LOG_FILE_UNAVAILABLE");
    QGuiApplication::clipboard()->setText(QString::fromStdString(*path));
    co_return okStatus();
}

Task<Status> WorkspaceSettingsController::revealTodayLogFile() {
    auto r = co_await bridge_.invokeMethod("revealTodayLogFile");
    if (r) co_return okStatus();
    // A channel error is returned by its code and not logged; an empty code becomes
    // LOG_FILE_NOT_FOUND. Other failures are logged and returned with their own text under
    // "NativeBridge".
    if (r.error().isChannelError())
        co_return codeFailure(r.error().code().empty() ? "LOG_FILE_NOT_FOUND" : r.error().code());
    Log::e(kCat, "Error revealing today log file", r.error().text());
    co_return Error{"NativeBridge", 1, r.error().text()};
}

Task<void> WorkspaceSettingsController::revealLogsFolder() {
    auto r = co_await bridge_.invokeMethod("revealLogsFolder");
    if (!r) Log::e(kCat, "Error revealing logs folder", r.error().text());
}

}  // namespace pelorin::app
