// Arabic lays the whole window out right to left, also what opens over the home page as a
// child of the window: the export dialog, the progress modal and the confirmation dialogs.
// English is the control row: every pair that reads left to right there reads right to left
// in Arabic; a folder's path starts at the leading edge. Every dialog the app shows speaks
// Arabic on its buttons. The real root tree over the real native side, under Xvfb.
#include "App/app/home/export/export_cancel_dialog.h"
#include "App/app/home/export/export_file_dialog.h"
#include "App/app/home/export/export_overlay.h"
#include "App/app/home/export/export_progress_modal.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/preview/close_unexported_recording_dialog.h"
#include "App/app/home/recording_options/color_picker_dialog.h"
#include "App/app/home/recording_options/section_parts.h"
#include "App/app/settings/sections/about_settings_section.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ScreenPicture.h"
#include "support/TempFiles.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <optional>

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

// A click on the shown widget of that name, as a step.
std::function<void(RealHome&)> clicking(const char* name) {
    return [name](RealHome& h) { h.clickShown(name); };
}

// The text painted in `label` on the X server starts at the label's leading edge: its left in
// English, its right in Arabic. The text is shorter than the label, so it could sit anywhere.
void expectTextAtLeadingEdge(RealHome& h, const QWidget* label, bool rtl) {
    ASSERT_TRUE(label);
    const QImage picture = settledPicture(h.window.get());
    const QRect box = QRect(label->mapTo(h.window.get(), QPoint(0, 0)), label->size()) & picture.rect();
    const QRgb ground = groundColour(picture, box);
    int left = box.right(), right = box.left();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (picture.pixel(x, y) != ground) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LT(left, right) << "no text painted";
    const int leadingGap = rtl ? box.right() - right : left - box.left();
    const int trailingGap = rtl ? left - box.left() : box.right() - right;
    EXPECT_LE(leadingGap, 6) << label->objectName().toStdString();
    EXPECT_GT(trailingGap, 40) << label->objectName().toStdString() << ": the text fills the label";
}

// The dialog on top: an open kit dialog, else an export screen over the window.
QWidget* topDialog(RealHome& h) {
    if (auto* dialog = ui::AppDialog::openIn(h.window.get())) return dialog;
    for (auto* overlay : h.window->findChildren<app::ExportOverlay*>())
        if (overlay->isVisible()) return overlay;
    return nullptr;
}

// What opens the desktop's settings panels and the About links finds nothing to start.
struct NothingOpens {
    QByteArray path = qgetenv("PATH");
    NothingOpens() {
        qputenv("PATH", QByteArray::fromStdString(tempFolder("rtl-dialogs", "empty-bin")));
    }
    ~NothingOpens() {
        qputenv("PATH", path);
    }
};

struct DialogStep {
    const char* name;
    std::function<void(RealHome&)> open;  // shows the dialog as a user does
    const char* shownPart;                // a widget the dialog shows
    std::function<void(RealHome&)> leave = clicking("app_dialog_primary_button");
};

// Opens each dialog in turn: the labels of its buttons hold no Latin letter.
void expectArabicButtons(RealHome& h, const std::vector<DialogStep>& steps) {
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const DialogStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.open(h);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(h.waitShown(step.shownPart));
        QWidget* dialog = topDialog(h);
        ASSERT_TRUE(dialog && dialog->isAncestorOf(h.shown(step.shownPart)));
        QStringList labels;
        for (auto* button : dialog->findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty()) labels << button->text();
        EXPECT_FALSE(labels.isEmpty());
        for (const QString& label : labels) EXPECT_FALSE(label.contains(latin)) << label.toStdString();
        step.leave(h);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

}  // namespace

TEST(RightToLeftWindow, ExportDialogAndProgressModalFollowTheLanguage) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.why);
        RealHome h(std::string("rtl-export-") + language.code, prefsFor(language));
        ASSERT_TRUE(h.ready());
        const bool rtl = language.rtl;

        app::ExportFileDialogInput input;
        input.initialFileName = "Take";
        input.folderLabel = "/tmp/Pelorin";
        bool closed = false;
        auto* dialog = app::ExportFileDialog::open(h.home(), input, [&](auto) { closed = true; });
        ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
        EXPECT_EQ(dialog->isRightToLeft(), rtl);
        expectReadingOrder(h.shown("export_file_dialog_title"), h.shown("export_file_dialog_close_button"), rtl,
                           "the title, then the close button");
        expectReadingOrder(h.shown("export_file_dialog_name_field"), h.shown("export_file_dialog_format_dropdown"), rtl,
                           "the file name, then its format");
        expectReadingOrder(h.shown("export_file_dialog_location"), h.shown("export_file_dialog_change_folder_button"),
                           rtl, "the folder, then Change");
        expectTextAtLeadingEdge(h, h.shown("export_file_dialog_location"), rtl);
        expectTrailing(h.shown("export_file_dialog_export_button"), dialog->card(), rtl, "Export ends the dialog");
        auto* codec = h.shown("export_file_dialog_codec_row");
        ASSERT_TRUE(codec);
        EXPECT_EQ(codec->isRightToLeft(), rtl);
        h.click("export_file_dialog_close_button");
        ASSERT_TRUE(waitComes([&] { return closed; }, "the close"));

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

TEST(RightToLeftWindow, TheSaveFolderInSettingsStartsAtTheLeadingEdge) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.why);
        RealHome h(std::string("rtl-save-folder-") + language.code, prefsFor(language));
        ASSERT_TRUE(h.ready());
        h.clickShown("toolbar_settings_button");
        ui::StyledLabel* path = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            path = h.shown<ui::StyledLabel>("workspace_save_path");
            return path && path->fullText().contains('/');
        })) << "the save folder was not shown";
        expectTextAtLeadingEdge(h, path, language.rtl);
    }
}

TEST(RightToLeftWindow, ConfirmationDialogsFollowTheLanguage) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.why);
        RealHome h(std::string("rtl-confirm-") + language.code, prefsFor(language));
        ASSERT_TRUE(h.ready());
        const bool rtl = language.rtl;

        auto stop = app::ExportCancelDialog::show(h.home());
        ASSERT_TRUE(pumpUntil([&] { return h.shown("app_dialog_primary_button") != nullptr; }));
        expectReadingOrder(h.shown("app_dialog_secondary_button"), h.shown("app_dialog_primary_button"), rtl,
                           "Cancel Export: the secondary action, then the primary one");
        h.click("app_dialog_primary_button");
        ASSERT_TRUE(await(stop));

        auto close = app::CloseUnexportedRecordingDialog::show(h.home());
        ASSERT_TRUE(pumpUntil([&] { return h.shown("close_recording_do_not_show_again") != nullptr; }));
        auto* row = h.shown("close_recording_do_not_show_again");
        expectReadingOrder(h.shown("close_recording_do_not_show_again_checkbox"), row->findChild<QLabel*>(), rtl,
                           "the check box, then its label");
        expectReadingOrder(h.shown("app_dialog_secondary_button"), h.shown("app_dialog_primary_button"), rtl,
                           "Close this recording?: Close, then Cancel");
        h.click("app_dialog_primary_button");
        ASSERT_TRUE(await(close));
    }
}

// Every dialog the app shows, in Arabic: the "OK" a dialog has by default, the onboarding's
// explanations, the failures to open a settings panel or a link, the start question, the
// colour dialogs, the export screens and the questions over them.
TEST(RightToLeftWindow, EveryDialogsButtonsAreArabic) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    std::optional<NothingOpens> nothingOpens(std::in_place);
    {
        SCOPED_TRACE("onboarding");
        // Not trusted yet: the accessibility step offers to open its settings.
        privacy::PrivacyAccess::overrideAccessibilityForTesting([] { return false; });
        RealHome h("rtl-dialogs-onboarding", R"({"appLocale":"ar","themeMode":"light"})", false);
        ASSERT_TRUE(h.ready());
        auto next = [](const char* why) {
            return [why](RealHome& h) {
                h.clickShown("onboarding_next_button");
                h.clickShown(why);
            };
        };
        expectArabicButtons(h, {{"why screen recording", next("onboarding_why_screen"), "onboarding_why_content"},
                                {"why the microphone", next("onboarding_why_mic"), "onboarding_why_content"},
                                {"why the camera", clicking("onboarding_why_camera"), "onboarding_why_content"},
                                {"why accessibility", next("onboarding_why_accessibility"), "onboarding_why_content"},
                                {"no settings panel", clicking("onboarding_open_accessibility"), "app_message_text"}});
        privacy::PrivacyAccess::overrideAccessibilityForTesting({});
    }
    SCOPED_TRACE("home");
    RealHome h("rtl-dialogs-home", prefsFor(kLanguages[1]));
    ASSERT_TRUE(h.ready());
    expectArabicButtons(
        h,
        {{"no settings panel",
          [](RealHome& h) {
              h.clickShown("toolbar_settings_button");
              h.clickShown("settings_nav_permissions");
              h.clickShown("permission-secondary-screenRecording");
          },
          "app_message_text"},
         {"a link nothing opens",
          [](RealHome& h) {
              h.clickShown("settings_nav_about");
              h.clickShown("about_link_visitWebsite");
          },
          "app_message_text",
          [&nothingOpens](RealHome& h) {
              h.clickShown("app_dialog_primary_button");
              nothingOpens.reset();
          }},
         {"recording without screen recording",
          [](RealHome& h) {
              h.app->pop();
              privacy::PrivacyAccess::overrideScreenCaptureForTesting([] { return false; });
              h.clickShown("home_record_button");
          },
          "start_permission_dialog_content",
          [](RealHome& h) {
              h.clickShown("app_dialog_secondary_button");  // Cancel
              privacy::PrivacyAccess::overrideScreenCaptureForTesting({});
          }},
         // The camera's two colour dialogs, opened as its section opens them: the section
         // only shows with a camera, and the test display has none.
         {"camera colours",
          [](RealHome& h) {
              app::showColorPickerDialog(h.home(), 0xFF00FF00u, {}, app::optionsText(h.home(), "camera.pickBorderColor"));
          },
          "color_picker"},
         {"background colours",
          [](RealHome& h) {
              h.clickShown("home_record_button");
              ASSERT_TRUE(h.recordsFor(1));
              h.clickShown("home_record_button");
              ASSERT_TRUE(h.waitPreviewReady()) << h.workflowText();
              h.clickShown("post_sidebar_tab_layout");
              h.clickShown("post_more_colors_button");
          },
          "post_color_picker", clicking("app_dialog_secondary_button")},
         {"export",
          [](RealHome& h) {
              h.home()->setFocus();
              QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
          },
          "export_file_dialog_name_field",
          [](RealHome& h) {
              // 2160p runs for longer than the two questions over it take.
              h.choose("export_file_dialog_resolution_dropdown", 3);
              h.clickShown("export_file_dialog_export_button");
          }},
         {"export progress", [](RealHome&) {}, "export_progress_status", [](RealHome&) {}},
         {"stop the export?", clicking("export_progress_stop_button"), "app_dialog_message",
          [](RealHome& h) {
              h.clickShown("app_dialog_secondary_button");  // Stop Export
              ASSERT_TRUE(h.waitExportEnd()) << "the stopped export did not end";
          }},
         {"close the recording?", clicking("timeline_close_button"), "close_recording_message",
          clicking("app_dialog_primary_button")}});
}
