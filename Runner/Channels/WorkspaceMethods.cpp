// Workspace, save folder, log file, log receiver and picker methods. The two pickers are non-blocking file
// dialogs whose completion answers the call; a chosen save folder is kept as a folder bookmark
// under "saveFolderBookmark" in the native user defaults.
#include "Frameworks/Foundation/FolderBookmark.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Channels/FileViewer.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/SaveFolderStore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <chrono>
#include <filesystem>

namespace pelorin::channels::handlers {

namespace {

using engine::EncodableValue;

// The store is asked anew on each call, so a reply sent after a choice or a reset is not served
// from a copy held in this code.
std::string saveFolder() { return SaveFolderStore().folderURL(); }

bool isFolder(const std::string& path) {
    std::error_code ec;
    // The error_code overload keeps a failed lookup, such as a denied parent folder, from
    // throwing: it reads as "not a folder".
    return std::filesystem::is_directory(path, ec);
}

bool isFile(const std::string& path) {
    std::error_code ec;
    // Everything that exists and is not a directory counts as a file, so a path to a folder is
    // turned down here even though it exists.
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

// A non-blocking dialog over the main window that deletes itself when done.
QFileDialog* makePanel(MainWindow& window, const char* objectName) {
    // The window is the parent, so a panel still open when the window goes is deleted with it.
    auto* panel = new QFileDialog(&window);
    panel->setObjectName(QString::fromLatin1(objectName));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    // Qt puts this deletion off to a later turn of the event loop, so a handler of the finished
    // signal can still read the selection from the panel.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    return panel;
}

std::optional<std::string> chosenPath(QFileDialog* panel, int result) {
    // A cancelled dialog and an accepted one without a selection both give no path, and callers
    // need only one test for the two.
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList files = panel->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

void saveFolderPanelFinished(const std::optional<std::string>& folder, const engine::ChannelReply& reply) {
    // A cancel is no error: it answers success without a value, which the UI can tell from a
    // choice because that carries the path.
    if (!folder) return reply->success();
    auto fail = [&reply](const std::string& why) {
        reply->error("SAVE_FOLDER_ERROR", "Failed to save folder choice: " + why);
    };
    // A folder exports could not be written to is refused up front.
    if (!QFileInfo(QString::fromStdString(*folder)).isWritable()) return fail("the folder cannot be written to");
    // The bookmark is made before the defaults are touched, so a failure here leaves the earlier
    // choice in force.
    auto bookmark = foundation::FolderBookmark::create(*folder);
    if (!bookmark) return fail(bookmark.error().description);
    foundation::UserDefaults::standard().setData(prefkeys::kSaveFolderBookmark, bookmark.value());
    reply->success(EncodableValue(*folder));
}

// Today's log file, or the error that answers for it.
std::optional<engine::ChannelError> todayLogFile(std::string& path) {
    // The folder is checked first, so that a missing log folder and a log file not yet written get
    // different error codes. path is also filled in when the file is missing, so callers use it
    // only when no error comes back.
    const std::string folder = AppPaths::logsWorkspace();
    if (!isFolder(folder)) return engine::ChannelError{"LOG_FILE_UNAVAILABLE", "Log storage directory is unavailable", {}};
    // The date is taken at each call, so once the day changes the answer turns to the new day's
    // file.
    path = AppPaths::logFile(std::chrono::system_clock::now());
    if (!isFile(path)) return engine::ChannelError{"LOG_FILE_NOT_FOUND", "Today's log file does not exist yet.", {}};
    return std::nullopt;
}

// Answers a reveal once the file manager has started or failed: one that could not be launched
// or exited with an error is a failure.
FileViewer::Shown answerWhenShown(engine::ChannelReply reply) {
    // The closure owns the reply, since the handler that was called has returned by the time the
    // outcome is known.
    return [reply = std::move(reply)](bool shown) {
        if (!shown) return reply->error("FILE_VIEWER_UNAVAILABLE", std::string("No file manager could be opened"));
        reply->success();
    };
}

}  // namespace

void getSaveFolder(MethodContext&, engine::ChannelReply reply) { reply->success(EncodableValue(saveFolder())); }

void chooseSaveFolder(MethodContext& context, engine::ChannelReply reply) {
    QFileDialog* panel = makePanel(context.window, "save_folder_panel");
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // The dialog starts in the folder now in use, whether chosen or default.
    panel->setDirectory(QString::fromStdString(saveFolder()));
    // The lambda holds a copy of the reply, which keeps it alive after this method returns. With
    // the panel as context object, the connection ends when the panel does.
    QObject::connect(panel, &QDialog::finished, panel, [panel, reply](int result) {
        saveFolderPanelFinished(chosenPath(panel, result), reply);
    });
    // open() returns at once; the answer comes from the finished handler above, which is therefore
    // connected first.
    panel->open();
}

void resetSaveFolder(MethodContext&, engine::ChannelReply reply) {
    // The bookmark has to go before the folder is read again, or the reply would still name the
    // old choice.
    foundation::UserDefaults::standard().removeObject(prefkeys::kSaveFolderBookmark);
    reply->success(EncodableValue(saveFolder()));
}

void openSaveFolder(MethodContext&, engine::ChannelReply reply) { FileViewer::openFolder(saveFolder(), answerWhenShown(std::move(reply))); }

void revealFile(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("path");
    if (!path) return badArgs(reply, "Missing path");
    // Checked before the file manager is started, so a stale path gets its own error code and not
    // a launch failure.
    if (!isFile(*path)) return reply->error("FILE_NOT_FOUND", std::string("File not found"));
    FileViewer::showFile(*path, answerWhenShown(std::move(reply)));
}

void getTodayLogFilePath(MethodContext&, engine::ChannelReply reply) {
    std::string path;
    if (auto error = todayLogFile(path)) return reply->error(*error);
    reply->success(EncodableValue(path));
}

void revealTodayLogFile(MethodContext&, engine::ChannelReply reply) {
    std::string path;
    if (auto error = todayLogFile(path)) return reply->error(*error);
    FileViewer::showFile(path, answerWhenShown(std::move(reply)));
}

void revealLogsFolder(MethodContext&, engine::ChannelReply reply) {
    const std::string folder = AppPaths::logsWorkspace();
    if (!isFolder(folder)) return reply->error("LOG_FILE_UNAVAILABLE", std::string("Log storage directory is unavailable"));
    FileViewer::openFolder(folder, answerWhenShown(std::move(reply)));
}

// The UI's "log" receiver is in place: the records that waited go out.
void logReceiverReady(MethodContext& context, engine::ChannelReply reply) {
    // The window's own channel is passed because the logger ignores a channel that is not its
    // current one; the call is answered with success either way.
    NativeLogger::receiverReady(context.window.channel());
    reply->success();
}

void pickImage(MethodContext& context, engine::ChannelReply reply) {
    QFileDialog* panel = makePanel(context.window, "image_panel");
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    QObject::connect(panel, &QDialog::finished, panel, [panel, reply](int result) {
        auto path = chosenPath(panel, result);
        if (!path) return reply->success();
        // Lower case makes the test below blind to case: "Photo.JPG" gives "jpg" and passes.
        const QString suffix = QFileInfo(QString::fromStdString(*path)).suffix().toLower();
        // The name filter only narrows what the dialog lists, so the suffix is tested again here.
        // Another kind of file is answered like a cancel, with no value.
        if (suffix != "png" && suffix != "jpg" && suffix != "jpeg") return reply->success();
        reply->success(EncodableValue(*path));
    });
    panel->open();
}

}  // namespace pelorin::channels::handlers
