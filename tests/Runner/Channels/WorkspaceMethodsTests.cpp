// Save folder, pickers, log-file lookups and reveals through the channel, with the real dialogs.
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/SaveFolderStore.h"
#include "support/StandInProgram.h"
#include "support/TempFiles.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace pelorin;
using engine::EncodableValue;
using test::args;

namespace {

namespace fs = std::filesystem;


// Runs the event loop until a visible file dialog with this object name turns up, and returns null
// if the wait ends first, so callers check the result before using it. The call that opens the
// dialog must be made with send, since its answer comes only after the dialog has closed.
QFileDialog* openPanel(const char* name) {
    QFileDialog* found = nullptr;
    test::pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && d->objectName() == name) found = d;
        // The first pass sees only windows of their own; this one also finds a dialog embedded in
        // another widget.
        if (!found)
            for (auto* d : QApplication::allWidgets())
                if (auto* fd = qobject_cast<QFileDialog*>(d); fd && fd->isVisible() && fd->objectName() == name) found = fd;
        return found != nullptr;
    });
    return found;
}

// Chooses `path` in the open panel as a user would: go to its folder, type its name, confirm.
void choose(QFileDialog* panel, const std::string& path) {
    const fs::path p(path);
    // Only the last path component is typed below, and the dialog resolves it against its current
    // folder, so the folder has to be set first.
    panel->setDirectory(QString::fromStdString(p.parent_path().string()));
    // fileNameEdit is the name field of Qt's own dialog; a native platform dialog has no such
    // child.
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    // A failed ASSERT leaves only this helper, not the calling test, and it needs the helper to
    // return void.
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(p.filename().string()));
    QTest::keyClick(name, Qt::Key_Return);
}

// Makes a folder beside the test's temporary files and accepts one left by an earlier run. The
// path has no trailing slash, so it can be compared directly with the one the channel answers.
std::string folder(const std::string& name) {
    std::string f = fs::path(test::tempFile("channels-ws", name + ".keep")).parent_path() / name;
    fs::create_directories(f);
    return f;
}

}  // namespace

TEST(WorkspaceMethods, SaveFolderChooseCancelRefuseAndReset) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    const std::string defaultFolder = SaveFolderStore::defaultFolderURL();
    // A choice stored earlier would outlive its app, so the test starts from the default.
    app.call("resetSaveFolder");
    EXPECT_EQ(*app.call("getSaveFolder").value->asString(), defaultFolder);

    // Chosen: the folder becomes the save folder.
    const std::string chosen = folder("exports");
    auto pending = app.send("chooseSaveFolder");
    QFileDialog* panel = openPanel("save_folder_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    choose(panel, chosen);
    ASSERT_TRUE(test::pumpUntil([&] { return pending->answered(); }));
    EXPECT_EQ(*pending->value->asString(), chosen);
    EXPECT_EQ(*app.call("getSaveFolder").value->asString(), chosen);

    // Cancelled: none, and the folder stays.
    pending = app.send("chooseSaveFolder");
    panel = openPanel("save_folder_panel");
    ASSERT_NE(panel, nullptr);
    // Rejecting is what the Cancel button does.
    panel->reject();
    ASSERT_TRUE(test::pumpUntil([&] { return pending->answered(); }));
    // A cancelled choice is answered with a null value and no error, which sets it apart from the
    // refusal below.
    EXPECT_TRUE(pending->value && pending->value->isNull());
    EXPECT_EQ(*app.call("getSaveFolder").value->asString(), chosen);

    // A folder that cannot be written to is refused and the folder stays.
    if (geteuid() != 0) {
        // Root can write whatever the permission bits say, so this case runs only for other users.
        const std::string readOnly = folder("read-only");
        // Read and execute stay set so that the panel can still enter the folder; writing alone is
        // denied.
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        pending = app.send("chooseSaveFolder");
        panel = openPanel("save_folder_panel");
        ASSERT_NE(panel, nullptr);
        choose(panel, readOnly);
        ASSERT_TRUE(test::pumpUntil([&] { return pending->answered(); }));
        EXPECT_EQ(pending->code(), "SAVE_FOLDER_ERROR");
        // rfind with position 0 matches only at the start, so this checks the fixed prefix and
        // leaves the reason after it open.
        EXPECT_EQ(pending->message().rfind("Failed to save folder choice: ", 0), 0u) << pending->message();
        EXPECT_EQ(*app.call("getSaveFolder").value->asString(), chosen);
        // Without write permission nothing could be created in or removed from the folder later.
        fs::permissions(readOnly, fs::perms::owner_all);
    }

    // Reset: back to the default, for both answers.
    EXPECT_EQ(*app.call("resetSaveFolder").value->asString(), defaultFolder);
    EXPECT_EQ(*app.call("getSaveFolder").value->asString(), defaultFolder);
}

TEST(WorkspaceMethods, PickImageAcceptsOnlyPngAndJpeg) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    const std::string dir = folder("images");
    // The content is the text "png" and no image data: the pick is judged by the file's name and
    // answers with its path.
    std::ofstream(dir + "/bg.png") << "png";
    auto pending = app.send("pickImage");
    QFileDialog* panel = openPanel("image_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(panel->nameFilters().join(" ").contains("*.png"));
    EXPECT_TRUE(panel->nameFilters().join(" ").contains("*.jpeg"));
    choose(panel, dir + "/bg.png");
    ASSERT_TRUE(test::pumpUntil([&] { return pending->answered(); }));
    EXPECT_EQ(*pending->value->asString(), dir + "/bg.png");

    pending = app.send("pickImage");
    panel = openPanel("image_panel");
    ASSERT_NE(panel, nullptr);
    panel->reject();
    ASSERT_TRUE(test::pumpUntil([&] { return pending->answered(); }));
    EXPECT_TRUE(pending->value->isNull());
}

TEST(WorkspaceMethods, LogFileLookupsAndRevealsShowFoldersOnly) {
    test::StandInProgram viewer("xdg-open", "echo \"$1\" >> \"$RUNS\"");  // notes what it opens
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    const std::string today = AppPaths::logFile(std::chrono::system_clock::now());
    // A log from an earlier run today would hide the missing-file answers.
    fs::remove(today);
    auto missing = app.call("getTodayLogFilePath");
    EXPECT_EQ(missing.code(), "LOG_FILE_NOT_FOUND");
    EXPECT_EQ(missing.message(), "Today's log file does not exist yet.");
    EXPECT_EQ(app.call("revealTodayLogFile").code(), "LOG_FILE_NOT_FOUND");

    std::ofstream(today) << "{}\n";
    EXPECT_EQ(*app.call("getTodayLogFilePath").value->asString(), today);
    EXPECT_TRUE(app.call("revealTodayLogFile").value->isNull());
    EXPECT_TRUE(app.call("revealLogsFolder").value->isNull());

    // A movie is shown by its folder; the movie itself is never handed to the desktop.
    const std::string dir = folder("reveal");
    std::ofstream(dir + "/movie.mov") << "x";
    EXPECT_TRUE(app.call("revealFile", args({{"path", EncodableValue(dir + "/movie.mov")}})).value->isNull());
    // Three launches for three successful reveals: the refused reveal of the missing log and the
    // path lookups started no viewer. ASSERT protects the indexing below.
    ASSERT_EQ(viewer.runs().size(), 3u);
    EXPECT_EQ(viewer.runs()[0], fs::path(today).parent_path().string());
    EXPECT_EQ(viewer.runs()[1], AppPaths::logsWorkspace());
    EXPECT_EQ(viewer.runs()[2], dir);

    // No file manager could be launched: each reveal says so.
    test::StandInProgram failing("xdg-open", "exit 3");
    // The log file and the movie still exist, so the launch is the only thing left to fail. Status
    // 3 is how xdg-open reports that a tool it needs was not found.
    for (const auto& [method, arguments] : {std::pair{"revealTodayLogFile", EncodableValue()},
                                            std::pair{"revealLogsFolder", EncodableValue()},
                                            std::pair{"openSaveFolder", EncodableValue()},
                                            std::pair{"revealFile", args({{"path", EncodableValue(dir + "/movie.mov")}})}}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(app.call(method, arguments).code(), "FILE_VIEWER_UNAVAILABLE");
    }
    // Removes the log made above, so that it does not pass for a real one.
    fs::remove(today);
}
