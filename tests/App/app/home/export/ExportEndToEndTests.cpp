// Exporting from the home screen on the real display and native side: a recording exported as
// MP4 with H.264 from the keyboard shortcut (checked with ffprobe), an export sent to the
// background and cancelled, the progress as assistive technology reads it, closing a
// recording that was never exported, an export that cannot be synced to the disk, and the notes
// of a finished export following a live language switch.
#include "App/app/home/export/export_file_dialog.h"
#include "App/app/home/export/export_progress_modal.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ShownWith.h"
#include "support/CommandOutput.h"
#include "support/FileSteps.h"
#include "tests/Frameworks/Media/DamagedMovies.h"

#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Preferences/PreferenceKeys.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>

#include <cstdio>
#include <filesystem>
#include <set>

using namespace pelorin;
using namespace pelorin::test;
using app::WorkflowPhase;
namespace fs = std::filesystem;

namespace {

// The end of an export: encoding a 2160p movie takes minutes on a starved machine.
constexpr int kExportEndCap = 10 * kMinuteMs;

// Records `ms` of the screen and waits for the preview to be ready.
void recordIntoPreview(RealHome& h, int ms) {
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << "the recording did not start: " << h.workflowText();
    pumpFor(ms);
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPreviewReady(3 * kMinuteMs)) << "the preview did not become ready: " << h.workflowText();
}

// The movie of the recording shown in the preview.
std::string recordedMovie(RealHome& h) {
    const auto& state = h.recording()->state();
    return state.finalizedRecordingPath.value_or(state.previewPath.value_or(""));
}

app::PostProcessingController& editing(RealHome& h) { return h.actions().scope().postProcessing; }

// Keeps the originals off for the test (so an export that is not synced keeps the recording),
// restored after it.
struct OriginalsNotKept {
    std::optional<nlohmann::json> before = foundation::UserDefaults::standard().objectForKey(prefkeys::kKeepOriginals);
    OriginalsNotKept() { foundation::UserDefaults::standard().setBool(prefkeys::kKeepOriginals, false); }
    ~OriginalsNotKept() { foundation::UserDefaults::standard().set(prefkeys::kKeepOriginals, before.value_or(nullptr)); }
};

// Opens the export dialog with the shortcut and names the file.
app::ExportFileDialog* openExportDialog(RealHome& h, const QString& name) {
    h.home()->setFocus();
    QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
    app::ExportFileDialog* dialog = nullptr;
    EXPECT_TRUE(
        pumpUntil([&] { return (dialog = h.find<app::ExportFileDialog>("export_file_dialog")) != nullptr; }, 3 * kMinuteMs))
        << "the export dialog did not open";
    if (!dialog) return nullptr;
    auto* field = h.find<QLineEdit>("export_file_dialog_name_field");
    field->setText(name);
    return dialog;
}

// Exports as MP4 with H.264 from the open dialog and waits for the export to end.
void exportAsMp4WithH264(RealHome& h) {
    h.choose("export_file_dialog_format_dropdown", 2);  // .mp4
    h.choose("export_file_dialog_codec_dropdown", 1);   // H.264
    h.click("export_file_dialog_export_button");
    ASSERT_TRUE(pumpUntil([&] { return editing(h).isExporting(); }, 3 * kMinuteMs)) << "the export did not start";
    ASSERT_TRUE(h.waitExportEnd()) << "the export did not end";
}

// Starts an export at 2160p, slow enough to be stopped, and waits for its progress modal.
void startSlowExport(RealHome& h, const QString& name) {
    ASSERT_TRUE(openExportDialog(h, name));
    h.choose("export_file_dialog_resolution_dropdown", 3);
    h.click("export_file_dialog_export_button");
    ASSERT_TRUE(pumpUntil([&] { return h.find<app::ExportProgressModal>("export_progress_modal") != nullptr; }, 3 * kMinuteMs))
        << "the export's progress did not show";
}

// The first file in the save folder whose name starts with `stem`.
std::optional<std::string> exported(RealHome& h, const std::string& stem) {
    const auto folder = h.settings->workspace().saveFolderPath();
    if (!folder || !fs::is_directory(*folder)) return std::nullopt;
    for (const auto& e : fs::directory_iterator(*folder))
        if (e.path().filename().string().rfind(stem, 0) == 0) return e.path().string();
    return std::nullopt;
}

}  // namespace

TEST(ExportEndToEnd, TheShortcutExportsAnMp4WithH264) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("export_mp4");
    ASSERT_TRUE(h.ready());
    recordIntoPreview(h, 2000);
    ASSERT_TRUE(openExportDialog(h, "e2e take"));
    ASSERT_NO_FATAL_FAILURE(exportAsMp4WithH264(h));
    EXPECT_TRUE(editing(h).hasExported());
    const auto file = exported(h, "e2e take");
    ASSERT_TRUE(file) << "no exported file in the save folder";
    EXPECT_EQ(fs::path(*file).extension(), ".mp4");
    EXPECT_EQ(probeEntries(*file, "stream=codec_name", "v:0"), "h264");
    EXPECT_NE(probeEntries(*file, "format=format_name").find("mp4"), std::string::npos);
    EXPECT_GT(std::stod(probeEntries(*file, "format=duration")), 1.0);
    EXPECT_EQ(h.settings->exportSettings().exportFormat(), "mp4") << "the choice is kept for the next export";
    EXPECT_TRUE(h.waitPhase(WorkflowPhase::previewReady, 3 * kMinuteMs)) << "the preview is editable again after the export";
}

TEST(ExportEndToEnd, AnExportInTheBackgroundCanBeCancelled) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("export_cancel");
    ASSERT_TRUE(h.ready());
    recordIntoPreview(h, 4000);
    ASSERT_NO_FATAL_FAILURE(startSlowExport(h, "e2e cancelled"));
    h.click("export_progress_background_button");
    ASSERT_TRUE(pumpUntil([&] { return h.find<QWidget>("export_progress_modal") == nullptr; }, 3 * kMinuteMs))
        << "the progress modal did not go";
    EXPECT_TRUE(editing(h).exportInBackground());
    ASSERT_TRUE(editing(h).isExporting());
    // The toolbar brings the modal back; Stop asks first.
    h.click("toolbar_show_progress");
    ASSERT_TRUE(pumpUntil([&] { return h.find<app::ExportProgressModal>("export_progress_modal") != nullptr; }, 3 * kMinuteMs))
        << "the toolbar did not bring the progress modal back";
    h.click("export_progress_stop_button");
    h.click("app_dialog_secondary_button");  // Stop Export
    ASSERT_TRUE(h.waitExportEnd()) << "the stopped export did not end";
    EXPECT_TRUE(editing(h).lastExportCancelled());
    EXPECT_FALSE(editing(h).hasExported());
    EXPECT_TRUE(h.waitPhase(WorkflowPhase::previewReady, 3 * kMinuteMs)) << "the preview is editable again after the export";
}

// The progress bar's value, as assistive technology reads it, is the percentage the status
// line shows, at every report of the real export.
TEST(ExportEndToEnd, TheProgressBarsValueIsThePercentageShown) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("export_progress_value");
    ASSERT_TRUE(h.ready());
    recordIntoPreview(h, 1000);
    ASSERT_NO_FATAL_FAILURE(startSlowExport(h, "e2e progress"));
    QPointer<app::ExportProgressModal> modal = h.find<app::ExportProgressModal>("export_progress_modal");
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(modal->progressBar())->valueInterface();
    ASSERT_TRUE(value);
    static const QRegularExpression shownPercent(QStringLiteral("(\\d+)%"));
    std::set<int> seen;
    pumpUntil(
        [&] {
            if (!modal || !editing(h).isExporting()) return true;
            const auto match = shownPercent.match(modal->statusText());
            if (match.hasMatch() && match.captured(1).toInt() > 0 && seen.insert(match.captured(1).toInt()).second) {
                EXPECT_EQ(value->currentValue().toInt(), match.captured(1).toInt()) << modal->statusText().toStdString();
                EXPECT_EQ(value->maximumValue().toInt(), 100);
            }
            return seen.size() >= 3;
        },
        kExportEndCap);
    EXPECT_FALSE(seen.empty()) << "no progress was shown";
    if (modal && editing(h).isExporting()) {
        h.click("export_progress_stop_button");
        h.click("app_dialog_secondary_button");  // Stop Export
    }
    EXPECT_TRUE(h.waitExportEnd()) << "the export did not end";
}

TEST(ExportEndToEnd, ClosingAnUnexportedRecordingWarnsUnlessTurnedOff) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("export_close");
    ASSERT_TRUE(h.ready());
    recordIntoPreview(h, 1500);
    EXPECT_FALSE(editing(h).hasExported());

    // The warning: Cancel keeps the preview.
    auto kept = h.actions().closePreview(h.home());
    h.click("app_dialog_primary_button");  // Cancel
    ASSERT_TRUE(await(kept, 3 * kMinuteMs)) << "the close did not end after Cancel";
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::previewReady);

    // Close with "Do not show again" ticked closes it and turns the warning off.
    h.actions().closePreview(h.home()).detach();
    h.click("close_recording_do_not_show_again_checkbox");
    h.click("app_dialog_secondary_button");  // Close
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::idle, 3 * kMinuteMs)) << "the preview did not close: " << h.workflowText();
    ASSERT_TRUE(pumpUntil([&] { return !h.settings->workspace().warnBeforeClosingUnexportedRecording(); }, 3 * kMinuteMs))
        << "the warning was not turned off";

    // Without the warning the next unexported recording closes at once.
    recordIntoPreview(h, 1500);
    h.actions().closePreview(h.home()).detach();
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::idle, 3 * kMinuteMs)) << "the preview did not close: " << h.workflowText();
    EXPECT_FALSE(h.find<QWidget>("close_recording_message")) << "no question asked";
}

// The export ends while its "Cancel Export" question is open: the question goes, since there
// is nothing left to stop, and the finished notice is there to read.
TEST(ExportEndToEnd, AnExportThatEndsUnderTheStopQuestionClosesItAndSaysItIsDone) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("export_ends_under_question");
    ASSERT_TRUE(h.ready());
    ASSERT_TRUE(await(h.settings->workspace().updateOpenFolderAfterExport(false), 3 * kMinuteMs)) << "the setting was not saved";
    recordIntoPreview(h, 2000);
    ASSERT_NO_FATAL_FAILURE(startSlowExport(h, "e2e finished under question"));
    h.click("export_progress_stop_button");
    ASSERT_TRUE(pumpUntil([&] { return h.find("app_dialog_secondary_button") != nullptr; }, 3 * kMinuteMs))
        << "the stop question did not show";
    ASSERT_TRUE(editing(h).isExporting()) << "the question came while the export ran";
    auto* notice = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(notice) << "no notice label";
    const ShownWith finished(notice, "Export successful");

    ASSERT_TRUE(h.waitExportEnd()) << "the export did not end";
    EXPECT_TRUE(editing(h).hasExported());
    EXPECT_TRUE(pumpUntil([&] { return h.find("app_dialog_secondary_button") == nullptr; }, 3 * kMinuteMs))
        << "the question did not go";
    EXPECT_TRUE(pumpUntil([&] { return finished.seen(); }, 3 * kMinuteMs))
        << "the finished notice did not show: " << notice->text().toStdString();
    EXPECT_FALSE(editing(h).lastExportCancelled());
}

// With the originals not kept, an export whose file cannot be synced to the disk finishes with a
// warning, in the language shown, that it may not be safe there yet and that the recording was
// kept; the recording is still there.
TEST(ExportEndToEnd, AnExportThatCannotBeSyncedWarnsThatTheRecordingWasKept) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    OriginalsNotKept originals;
    RealHome h("export_unsynced");
    ASSERT_TRUE(h.ready());
    recordIntoPreview(h, 1500);
    const std::string raw = recordedMovie(h);
    ASSERT_TRUE(fs::exists(raw)) << raw;
    ASSERT_TRUE(h.settings->workspace().saveFolderPath());
    auto* notice = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(notice);
    struct Language {
        app::AppLocaleSetting setting;
        const char* name;
    };
    const Language languages[] = {{app::AppLocaleSetting::en, "en"}, {app::AppLocaleSetting::ro, "ro"},
                                  {app::AppLocaleSetting::ar, "ar"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.name);
        ASSERT_TRUE(await(h.settings->app().updateLocale(l.setting), 3 * kMinuteMs)) << "the language was not changed";
        const std::string name = std::string("unsynced ") + l.name;
        test::FileSteps steps;
        steps.failSyncOf(*h.settings->workspace().saveFolderPath() + "/" + name + ".mp4");
        ASSERT_TRUE(pumpUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return h.find("export_file_dialog") == nullptr;
            },
            3 * kMinuteMs))
            << "the dialog of the export before did not go";
        ASSERT_TRUE(openExportDialog(h, QString::fromStdString(name)));
        ASSERT_NO_FATAL_FAILURE(exportAsMp4WithH264(h));
        EXPECT_TRUE(editing(h).hasExported());
        const auto& l10n = app::PlatformApp::l10nOf(h.home());
        const QString note = l10n.text("notice.exportNotSynced");
        const QString file = QString::fromStdString(name + ".mp4");
        // The notice of the export before follows the language too: this one names its own file.
        ASSERT_TRUE(pumpUntil([&] { return notice->isVisible() && notice->text().contains(file); }, 3 * kMinuteMs))
            << "the notice of the export of " << name << " did not show: " << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(note)) << "the warning that the export may not be synced: " << notice->text().toStdString();
        EXPECT_TRUE(notice->text().startsWith(l10n.text("notice.exportSuccessful"))) << "the answer is still the path";
        EXPECT_EQ(h.actions().scope().uiState.notice()->tone, app::HomeUiNoticeTone::warning);
        EXPECT_TRUE(fs::exists(raw)) << "the recording is kept";
        h.saveShotsInBothThemes(std::string("export-not-synced-") + l.name);
    }
}

// The notes of a finished export (its pictures end before the header says, its file was not
// synced) follow a language switch made while the notice shows, as its first words do.
TEST(ExportEndToEnd, TheNotesOfAFinishedExportFollowALiveLanguageSwitch) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    OriginalsNotKept originals;
    RealHome h("export_notes_relabel");
    ASSERT_TRUE(h.ready());
    recordIntoPreview(h, 1500);
    const std::string raw = recordedMovie(h);
    ASSERT_TRUE(fs::exists(raw)) << raw;
    // The recording's header now declares far more than its pictures hold.
    const std::string endless = raw + ".endless.mov";
    ASSERT_TRUE(test::remuxIndexFirst(raw, endless));
    ASSERT_GE(test::declareEndlessDuration(endless), 3);
    fs::rename(endless, raw);
    const std::string name = "notes relabelled";
    test::FileSteps steps;
    steps.failSyncOf(*h.settings->workspace().saveFolderPath() + "/" + name + ".mp4");
    ASSERT_TRUE(openExportDialog(h, QString::fromStdString(name)));
    ASSERT_NO_FATAL_FAILURE(exportAsMp4WithH264(h));
    auto* notice = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(notice);

    // The cut-short note's words before the first time it names.
    const auto cutShortStart = [](const app::AppLocalizations& l10n) {
        return l10n.text("notice.exportCutShort").section(QStringLiteral("{0}"), 0, 0);
    };
    struct Language {
        app::AppLocaleSetting setting;
        app::AppLanguage language;
    };
    const Language languages[] = {{app::AppLocaleSetting::en, app::AppLanguage::en},
                                  {app::AppLocaleSetting::ro, app::AppLanguage::ro},
                                  {app::AppLocaleSetting::ar, app::AppLanguage::ar}};
    const auto& en = app::AppLocalizations::of(app::AppLanguage::en);
    for (const auto& l : languages) {
        const auto& l10n = app::AppLocalizations::of(l.language);
        SCOPED_TRACE(l10n.localeName().toStdString());
        ASSERT_TRUE(await(h.settings->app().updateLocale(l.setting)));
        const bool shown = pumpUntil(
            [&] {
                const QString t = notice->text();
                return notice->isVisible() && t.startsWith(l10n.text("notice.exportSuccessful")) &&
                       t.contains(l10n.text("notice.exportNotSynced")) && t.contains(cutShortStart(l10n));
            },
            120000);
        ASSERT_TRUE(shown) << "the notes in this language did not show: " << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(QString::fromStdString(name + ".mp4"))) << "the path is still there";
        if (l.language != app::AppLanguage::en) {
            EXPECT_FALSE(notice->text().contains(en.text("notice.exportNotSynced"))) << notice->text().toStdString();
            EXPECT_FALSE(notice->text().contains(cutShortStart(en))) << notice->text().toStdString();
        }
        EXPECT_EQ(h.actions().scope().uiState.notice()->tone, app::HomeUiNoticeTone::warning);
        h.saveShotsInBothThemes(std::string("export-notes-") + l10n.localeName().toStdString());
    }
}
