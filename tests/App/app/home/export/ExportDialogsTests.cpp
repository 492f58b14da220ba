// The export dialog, the progress modal, its dock and the stop confirmation, driven by
// objectName with real clicks and keys.
#include "App/app/home/export/export_file_dialog.h"
#include "App/app/home/export/export_progress_dock.h"
#include "App/app/home/export/export_progress_modal.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/home/post_processing/ExportFlowFixture.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// Opens the dialog with fixed input and records how it ended. `closed` tells that the completion
// ran, `result` what it brought; both are needed, since a dialog dismissed with its cross
// completes without a result.
class ExportDialogTest : public pelorin::ui::test::KitTest {
protected:
    ExportFileDialogInput input() {
        ExportFileDialogInput in;
        in.initialFileName = "Pelorin Export 2026-12-13";
        in.folderLabel = "Default: ~/Videos/Pelorin";
        in.initialCodec = ExportCodec::h264;
        in.initialBitrate = ExportBitratePreset::high;
        // Answers with the first entry and does not remove it, so a test sets the list anew before
        // each click. An empty list answers like a cancelled choice.
        in.chooseFolder = [this] {
            ++folderAsks;
            return Task<std::optional<std::string>>::ready(folderAnswers.empty() ? std::nullopt : folderAnswers.front());
        };
        return in;
    }
    ExportFileDialog* open() {
        return ExportFileDialog::open(window.get(), input(), [this](std::optional<ExportFileDialogResult> r) {
            closed = true;
            result = std::move(r);
        });
    }
    // Works on the dropdown's real menu by position. Triggering an action from code does not close
    // the menu, so it is closed explicitly. A dropdown that is not found ends this helper but not
    // the calling test.
    void choose(const char* dropdown, int index) {
        auto* d = find<pelorin::ui::PlatformDropdown>(dropdown);
        ASSERT_TRUE(d);
        d->openMenu();
        d->menu()->actions().at(index)->trigger();
        d->menu()->close();
    }
    // The completion is queued: it is waited out, so that it never runs after the fixture went.
    void waitClosed() { waitComes([this] { return closed; }, "the dialog's completion"); }

    bool closed = false;
    std::optional<ExportFileDialogResult> result;
    int folderAsks = 0;
    std::vector<std::optional<std::string>> folderAnswers;
};

}  // namespace

TEST_F(ExportDialogTest, CrossClosesWithoutAResult) {
    show();
    open();
    click(find<QWidget>("export_file_dialog_close_button"));
    waitClosed();
    EXPECT_FALSE(result);
}

TEST_F(ExportDialogTest, EnterSubmitsATrimmedNameAndIgnoresBlanks) {
    show();
    auto* dialog = open();
    auto* field = find<QLineEdit>("export_file_dialog_name_field");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasFocus()) << "the name field has the focus when the dialog opens";
    EXPECT_EQ(field->text(), "Pelorin Export 2026-12-13");
    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    // The completion is queued, so `closed` would still be false right after the key even if the
    // blank name had been taken. The pause lets such a completion run.
    pumpFor(30);
    EXPECT_FALSE(closed) << "a blank name cannot be submitted";
    EXPECT_TRUE(dialog->isVisible());
    field->setText("  Demo take  ");
    // A choice other than the name, to show that Enter submits the dialog's other fields as well:
    // index 2 must come back as p1440, while the untouched codec and bitrate keep their initial
    // values.
    choose("export_file_dialog_resolution_dropdown", 2);
    QTest::keyClick(field, Qt::Key_Return);
    waitClosed();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filename, "Demo take");
    EXPECT_EQ(result->resolutionPreset, ResolutionPreset::p1440);
    EXPECT_EQ(result->codec, ExportCodec::h264);
    EXPECT_EQ(result->bitrate, ExportBitratePreset::high);
    EXPECT_FALSE(result->directoryOverride);
}

TEST_F(ExportDialogTest, GifHidesCodecAndBitrateButKeepsThem) {
    show();
    auto* dialog = open();
    EXPECT_TRUE(dialog->codecRowsShown());
    // Index 0 is hevc, whereas the dialog opened with h264. A codec that was reset when its row
    // was hidden would therefore be noticed below.
    choose("export_file_dialog_codec_dropdown", 0);
    choose("export_file_dialog_format_dropdown", 1);  // .gif
    EXPECT_FALSE(find<QWidget>("export_file_dialog_codec_row")->isVisible());
    EXPECT_FALSE(find<QWidget>("export_file_dialog_bitrate_row")->isVisible());
    choose("export_file_dialog_format_dropdown", 0);  // .mov
    EXPECT_TRUE(find<QWidget>("export_file_dialog_codec_row")->isVisible());
    EXPECT_EQ(find<pelorin::ui::PlatformDropdown>("export_file_dialog_codec_dropdown")->currentIndex(), 0);
    choose("export_file_dialog_format_dropdown", 1);
    click(find<QWidget>("export_file_dialog_export_button"));
    waitClosed();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->format, ExportFormat::gif);
    EXPECT_EQ(result->codec, ExportCodec::hevc) << "the hidden selection is still returned";
}

TEST_F(ExportDialogTest, ACancelledSecondFolderChoiceKeepsTheFirst) {
    show();
    open();
    auto* location = find<pelorin::ui::StyledLabel>("export_file_dialog_location");
    EXPECT_EQ(location->fullText(), "Default: ~/Videos/Pelorin");
    folderAnswers = {std::string("/tmp/first")};
    click(find<QWidget>("export_file_dialog_change_folder_button"));
    ASSERT_TRUE(pumpUntil([&] { return location->fullText() == "/tmp/first"; }));
    folderAnswers = {std::nullopt};
    click(find<QWidget>("export_file_dialog_change_folder_button"));
    // An empty path must count as no choice, just like the cancelled one before it.
    folderAnswers = {std::string("")};
    click(find<QWidget>("export_file_dialog_change_folder_button"));
    pumpFor(30);
    // Three asks prove that all three clicks reached the folder chooser, so the kept folder is not
    // the effect of a lost click.
    EXPECT_EQ(folderAsks, 3);
    click(find<QWidget>("export_file_dialog_export_button"));
    waitClosed();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->directoryOverride, std::optional<std::string>("/tmp/first"));
}

TEST(ExportProgressStatus, Texts) {
    const auto& en = AppLocalizations::of(AppLanguage::en);
    // The percentage is rounded and limited: 0.125 is 12.5 % and reads 13%, and 1.5 is held at
    // 100%. Progress 0.0 still shows a number, while unknown progress shows none. A requested
    // cancel replaces the text even though 0.5 is known.
    struct Case {
        std::optional<double> progress;
        bool cancel;
        const char* text;
    } cases[] = {{0.125, false, "Exporting... 13%"}, {std::nullopt, false, "Exporting..."},
                 {1.5, false, "Exporting... 100%"},  {0.0, false, "Exporting... 0%"},
                 {0.5, true, "Canceling export..."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exportStatusText(en, c.progress, c.cancel), c.text);
    }
}

namespace {

// Keeps an export running for as long as a test needs by holding back the native reply, so that
// the dock and its modal can be looked at between start and end.
class ExportDockTest : public pelorin::ui::test::KitTest {
protected:
    ExportFlowFixture f;
    std::vector<pelorin::engine::ChannelReply> held;
    std::optional<Task<PostProcessingController::ExportResult>> running;

    void startHeldExport() {
        // This handler takes the place of the stub's own, so it notes the calls itself; the counts
        // of "cancelExport" rely on that. Calls other than "exportVideo" succeed at once, so the
        // flow around the export can go on.
        f.native.native.setMethodCallHandler([this](const pelorin::engine::MethodCall& call,
                                                    pelorin::engine::ChannelReply r) {
            f.native.calls.push_back(call);
            if (call.method == "exportVideo") held.push_back(r);
            else r->success();
        });
        running = f.edit->exportCurrentRecording(window.get());
        // Tests may use held[0] after this wait, which ends when the export call has arrived.
        waitComes([&] { return held.size() == 1; }, "the export call");
    }
    // Looked up afresh at each use, because the modal comes and goes with the state of the export
    // and a kept pointer could outlive it.
    ExportProgressModal* modal() const { return window->findChild<ExportProgressModal*>("export_progress_modal"); }
    QWidget* button(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }
};

}  // namespace

TEST_F(ExportDockTest, ShowsTheModalOnlyWhileRunningInFront) {
    new ExportProgressDock(*f.edit, window.get());
    show();
    EXPECT_FALSE(modal()) << "nothing while idle";
    startHeldExport();
    ASSERT_TRUE(modal());
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    EXPECT_EQ(modal()->progressBar()->maximum(), 0) << "indeterminate until the first report";
    EXPECT_EQ(modal()->statusText(), "Exporting...");
    f.edit->updateProgress(0.5);
    EXPECT_EQ(modal()->statusText(), "Exporting... 50%");

    click(button("export_progress_background_button"));
    EXPECT_TRUE(f.edit->exportInBackground());
    EXPECT_FALSE(modal()) << "nothing while in the background";
    EXPECT_TRUE(f.hasCrumb("export_run_in_background"));
    // Reported while there is no modal. The 70% seen after reopening must therefore come from the
    // controller, not from what the earlier modal last displayed, which was 50%.
    f.edit->updateProgress(0.7);
    f.edit->showExportProgressModal();
    ASSERT_TRUE(modal());
    EXPECT_EQ(modal()->statusText(), "Exporting... 70%") << "back with the current progress";

    held[0]->success(EncodableValue("/out/clip.mov"));
    ASSERT_TRUE(await(*running));
    EXPECT_FALSE(modal()) << "nothing after the end";
}

TEST_F(ExportDockTest, StopAsksFirst) {
    new ExportProgressDock(*f.edit, window.get());
    show();
    startHeldExport();
    // Presses Stop and then the named button of the confirmation, which may appear only after some
    // events have run. The pause at the end gives an unwanted cancel time to reach the stub before
    // its count is checked.
    auto confirmWith = [&](const char* choice) {
        click(button("export_progress_stop_button"));
        QWidget* answer = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (answer = button(choice)) != nullptr; }));
        click(answer);
        pumpFor(60);
    };
    confirmWith("app_dialog_primary_button");  // Keep Exporting
    EXPECT_EQ(f.native.count("cancelExport"), 0u);
    EXPECT_FALSE(f.edit->exportCancelRequested());

    confirmWith("app_dialog_secondary_button");  // Stop Export
    // Asking for the cancel does not end the export: the reply is still held, so the modal stays,
    // now with the cancelling text. Stop is disabled once it has been used, while sending the
    // export to the background remains possible.
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("cancelExport") == 1; }));
    ASSERT_TRUE(modal());
    EXPECT_EQ(modal()->statusText(), "Canceling export...");
    EXPECT_FALSE(modal()->stopButton()->isEnabled());
    EXPECT_TRUE(modal()->backgroundButton()->isEnabled());

    // The native side ends the cancelled export with an error. Since the user asked for it, the
    // task must still finish as ok, with the cancel noted on the controller and the modal gone.
    held[0]->error("EXPORT_ERROR", std::string("Export cancelled"));
    ASSERT_TRUE(await(*running));
    EXPECT_TRUE(running->result().ok());
    EXPECT_TRUE(f.edit->lastExportCancelled());
    EXPECT_FALSE(modal());
}
