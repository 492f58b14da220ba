// The home screen as the X server shows it: while the preview is prepared, under the export
// dialog and during a background export the screen holds exactly what a fresh render of the
// window gives (no doubled or stale text), each new preview starts on Layout, and every
// sidebar fits its width in English, Romanian and Arabic.
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/post_processing/sidebar/post_processing_sidebar.h"
#include "App/ui/platform/widgets/app_segmented.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ScreenPicture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace pelorin;
using namespace pelorin::test;
using app::WorkflowPhase;

namespace {

// The share of pixels of `area` (window coordinates) where the screen and a fresh render of
// the window differ by more than a rounding step.
double staleShare(QWidget* window, const QRect& area) {
    const QImage screen = screenPictureOf(window);
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differ = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = screen.pixel(x, y), b = fresh.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24) ++differ;
        }
    return double(differ) / std::max(1, area.width() * area.height());
}

QRect areaOf(RealHome& h, const char* name) {
    QWidget* w = h.find(name);
    return w && w->isVisible() ? QRect(w->mapTo(h.window.get(), QPoint(0, 0)), w->size()) : QRect();
}

void recordIntoPreview(RealHome& h) {
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording));
    ASSERT_TRUE(h.recordsFor(1));
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPreviewReady()) << h.workflowText();
}

std::string prefsFor(const char* language) {
    return std::string(R"({"appLocale":")") + language + R"(","themeMode":"light","onboarding_seen_v1":true})";
}

// What in the left sidebar needs a sideways scroll bar, sticks out of its scroll view, or is
// cut (a segment without its whole label, a one-line label without its whole text).
std::vector<std::string> fitFaults(RealHome& h) {
    std::vector<std::string> faults;
    QWidget* sidebar = h.find("home_left_sidebar");
    if (!sidebar) return {"no left sidebar"};
    for (auto* scroll : sidebar->findChildren<QScrollArea*>()) {
        if (!scroll->isVisible()) continue;
        if (scroll->horizontalScrollBar()->isVisible()) faults.push_back("sideways scroll bar in " + scroll->objectName().toStdString());
        if (scroll->objectName() == "app_segmented_scroll") continue;
        QWidget* port = scroll->viewport();
        for (auto* w : port->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->width() == 0 || qobject_cast<QScrollBar*>(w)) continue;
            const QRect r(w->mapTo(port, QPoint(0, 0)), w->size());
            if (r.left() < 0 || r.right() >= port->width())
                faults.push_back(std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " at " +
                                 std::to_string(r.left()) + ".." + std::to_string(r.right()) + " in " +
                                 std::to_string(port->width()));
        }
    }
    for (auto* segmented : sidebar->findChildren<ui::AppSegmented*>()) {
        if (!segmented->isVisible()) continue;
        if (segmented->isScrolling()) faults.push_back("scrolling segments " + segmented->objectName().toStdString());
        int sum = 0;
        for (int i = 0; i < segmented->count(); ++i) {
            QWidget* segment = segmented->segment(i);
            const QString name = segment->accessibleName();
            if (QFontMetrics(segment->font()).elidedText(name, Qt::ElideRight, 100000) != name)
                faults.push_back("cut segment " + name.toStdString());
            sum += segment->width();
        }
        if (sum + segmented->count() + 1 > segmented->width())
            faults.push_back("segments wider than " + segmented->objectName().toStdString());
    }
    for (auto* label : sidebar->findChildren<ui::StyledLabel*>())
        if (label->isVisible() && label->text() != label->fullText()) {
            faults.push_back("cut: " + label->fullText().toStdString());
        }
    return faults;
}

// Once the tab has laid itself out, nothing in it is cut.
void expectFits(RealHome& h, const std::string& where) {
    SCOPED_TRACE(where);
    pumpUntil([&] { return fitFaults(h).empty(); });
    for (const auto& fault : fitFaults(h)) ADD_FAILURE() << fault;
}

}  // namespace

TEST(HomeShellPaint, TheScreenShowsOneStateWhilePreparingUnderTheExportDialogAndDuringABackgroundExport) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("paint_states");
    ASSERT_TRUE(h.ready());
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording));
    ASSERT_TRUE(h.recordsFor(1));
    h.click("home_record_button");
    // "Preparing preview...": the sidebars swap while the preview opens.
    for (int i = 0; i < 8 && h.recording()->phase() != WorkflowPhase::previewReady; ++i) {
        pumpFor(40);
        const QRect left = areaOf(h, "home_left_sidebar");
        EXPECT_LT(staleShare(h.window.get(), left), 0.01) << "while preparing, phase " << h.workflowText();
    }
    ASSERT_TRUE(h.waitPreviewReady()) << h.workflowText();

    // Effects, then the export dialog over it.
    h.click("post_sidebar_tab_effects");
    h.home()->setFocus();
    QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return h.find("export_file_dialog") != nullptr; }));
    bool settled = false;
    settledPicture(h.window.get(), &settled);
    EXPECT_TRUE(settled) << "the window kept changing under the export dialog";
    EXPECT_LT(staleShare(h.window.get(), areaOf(h, "home_left_sidebar")), 0.01) << "under the export dialog";
    EXPECT_LT(staleShare(h.window.get(), areaOf(h, "timeline_bar")), 0.01) << "timeline under the export dialog";

    h.click("export_file_dialog_export_button");
    ASSERT_TRUE(pumpUntil([&] { return h.find("export_progress_modal") != nullptr; }, 10000));
    h.click("export_progress_background_button");
    auto& editing = h.actions().scope().postProcessing;
    // The toolbar's status area opens as the export goes to the background and moves the
    // sidebar down: while it moves the screen may be a frame behind, so each look allows the
    // screen half a second to catch up; stale text that stays still fails.
    for (int i = 0; i < 4 && editing.isExporting(); ++i) {
        pumpFor(250);
        double stale = 1;
        EXPECT_TRUE(pumpUntil([&] { return (stale = staleShare(h.window.get(), areaOf(h, "home_left_sidebar"))) < 0.01; }, 500))
            << "during a background export: " << stale;
    }
    ASSERT_TRUE(h.waitExportEnd()) << "the export did not end";

    // The next recording's preview starts on Layout again.
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::previewReady, 10000));
    h.click("timeline_close_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::idle));
    recordIntoPreview(h);
    auto* sidebar = h.window->findChild<app::PostProcessingSidebar*>();
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->selectedTab(), 0);
}

TEST(HomeShellPaint, EverySidebarFitsItsWidthInEachLanguage) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    for (const char* language : {"en", "ro", "ar"}) {
        SCOPED_TRACE(language);
        RealHome h(std::string("fit_") + language, prefsFor(language));
        ASSERT_TRUE(h.ready());
        for (const char* tab : {"options_tab_screen_audio", "options_tab_face_cam", "options_tab_output"}) {
            h.click(tab);
            expectFits(h, tab);
        }
        h.click("options_tab_screen_audio");
        recordIntoPreview(h);
        for (const char* tab : {"post_sidebar_tab_layout", "post_sidebar_tab_effects", "post_sidebar_tab_export"}) {
            h.click(tab);
            expectFits(h, tab);
        }
    }
}
