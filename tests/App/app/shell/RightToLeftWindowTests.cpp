// Arabic lays the whole window out right to left, also what opens over the home page as a
// child of the window: the export dialog, the progress modal and the confirmation dialogs.
// English is the control row: every pair that reads left to right there reads right to left
// in Arabic. The real root tree over the real native side, under Xvfb.
#include "App/app/home/export/export_cancel_dialog.h"
#include "App/app/home/export/export_file_dialog.h"
#include "App/app/home/export/export_progress_modal.h"
#include "App/app/home/preview/close_unexported_recording_dialog.h"
#include "App/ui/platform/widgets/app_button.h"
#include "tests/App/app/home/RealHome.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

using namespace pelorin;
using namespace pelorin::test;

namespace {

struct Language {
    const char* why;
    const char* code;
    bool rtl;
};
const Language kLanguages[] = {{"English", "en", false}, {"Arabic", "ar", true}};

std::string prefsFor(const Language& l) {
    return std::string(R"({"appLocale":")") + l.code + R"(","themeMode":"light","onboarding_seen_v1":true})";
}

int centreX(const QWidget* w) { return w->mapTo(w->window(), w->rect().center()).x(); }

// `first` comes before `second` in reading order: left of it in English, right of it in Arabic.
void expectReadingOrder(const QWidget* first, const QWidget* second, bool rtl, const char* what) {
    ASSERT_TRUE(first && second) << what;
    if (rtl) EXPECT_GT(centreX(first), centreX(second)) << what;
    else EXPECT_LT(centreX(first), centreX(second)) << what;
}

// `w` sits in the trailing half of `box`: the right half in English, the left in Arabic.
void expectTrailing(const QWidget* w, const QWidget* box, bool rtl, const char* what) {
    ASSERT_TRUE(w && box) << what;
    EXPECT_EQ(centreX(w) < centreX(box), rtl) << what;
}

template <class W = QWidget>
W* visible(RealHome& h, const char* name) {
    for (auto* w : h.window->findChildren<W*>(QString::fromLatin1(name)))
        if (w->isVisible()) return w;
    return nullptr;
}

}  // namespace

TEST(RightToLeftWindow, ExportDialogAndProgressModalFollowTheLanguage) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.why);
        RealHome h(std::string("rtl-export-") + language.code, prefsFor(language));
        const bool rtl = language.rtl;

        app::ExportFileDialogInput input;
        input.initialFileName = "Take";
        input.folderLabel = "/tmp/Pelorin";
        bool closed = false;
        auto* dialog = app::ExportFileDialog::open(h.home(), input, [&](auto) { closed = true; });
        ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
        EXPECT_EQ(dialog->isRightToLeft(), rtl);
        expectReadingOrder(visible(h, "export_file_dialog_title"), visible(h, "export_file_dialog_close_button"), rtl,
                           "the title, then the close button");
        expectReadingOrder(visible(h, "export_file_dialog_name_field"), visible(h, "export_file_dialog_format_dropdown"), rtl,
                           "the file name, then its format");
        expectReadingOrder(visible(h, "export_file_dialog_location"), visible(h, "export_file_dialog_change_folder_button"),
                           rtl, "the folder, then Change");
        expectTrailing(visible(h, "export_file_dialog_export_button"), dialog->card(), rtl, "Export ends the dialog");
        auto* codec = visible(h, "export_file_dialog_codec_row");
        ASSERT_TRUE(codec);
        EXPECT_EQ(codec->isRightToLeft(), rtl);
        h.click("export_file_dialog_close_button");
        ASSERT_TRUE(pumpUntil([&] { return closed; }));

        auto* modal = new app::ExportProgressModal(h.home(), {}, {});
        modal->setState(0.3, false);
        modal->present();
        ASSERT_TRUE(pumpUntil([&] { return modal->isVisible(); }));
        expectReadingOrder(modal->stopButton(), modal->backgroundButton(), rtl, "Stop Export, then Run in background");
        // 30 % done: the filled part starts at the leading end of the bar.
        QProgressBar* bar = modal->progressBar();
        const QImage shown = bar->grab().toImage();
        const int y = shown.height() / 2;
        const QColor start = shown.pixelColor(shown.width() * 15 / 100, y);
        const QColor middle = shown.pixelColor(shown.width() / 2, y);
        const QColor end = shown.pixelColor(shown.width() * 85 / 100, y);
        const QColor& filled = rtl ? end : start;
        const QColor& empty = rtl ? start : end;
        EXPECT_EQ(empty, middle) << "the far end is not filled yet";
        EXPECT_NE(filled, middle) << "the leading end is filled";
        delete modal;
    }
}

TEST(RightToLeftWindow, ConfirmationDialogsFollowTheLanguage) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.why);
        RealHome h(std::string("rtl-confirm-") + language.code, prefsFor(language));
        const bool rtl = language.rtl;

        auto stop = app::ExportCancelDialog::show(h.home());
        ASSERT_TRUE(pumpUntil([&] { return visible(h, "app_dialog_primary_button") != nullptr; }));
        expectReadingOrder(visible(h, "app_dialog_secondary_button"), visible(h, "app_dialog_primary_button"), rtl,
                           "Cancel Export: the secondary action, then the primary one");
        h.click("app_dialog_primary_button");
        ASSERT_TRUE(await(stop));

        auto close = app::CloseUnexportedRecordingDialog::show(h.home());
        ASSERT_TRUE(pumpUntil([&] { return visible(h, "close_recording_do_not_show_again") != nullptr; }));
        auto* row = visible(h, "close_recording_do_not_show_again");
        expectReadingOrder(visible(h, "close_recording_do_not_show_again_checkbox"), row->findChild<QLabel*>(), rtl,
                           "the check box, then its label");
        expectReadingOrder(visible(h, "app_dialog_secondary_button"), visible(h, "app_dialog_primary_button"), rtl,
                           "Close this recording?: Close, then Cancel");
        h.click("app_dialog_primary_button");
        ASSERT_TRUE(await(close));
    }
}
