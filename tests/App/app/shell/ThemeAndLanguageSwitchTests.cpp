// A theme and language switch reaches every screen: on each screen the window is switched
// from light English to dark Arabic while the screen is shown, and the X server's picture
// must then equal the same screen of a window built fresh in dark Arabic. The walk runs
// twice, once switching on every screen and once in a fresh window; the two series of
// pictures are compared screen by screen.
#include "App/app/home/export/export_overlay.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording_options/color_picker_dialog.h"
#include "App/app/home/recording_options/section_parts.h"
#include "App/app/home/timeline/scrub_area.h"
#include "App/core/preview/player_controller.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ScreenPicture.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>

using namespace pelorin;
using namespace pelorin::test;
using app::AppLocaleSetting;
using app::ThemeMode;
using app::WorkflowPhase;

namespace {

struct Screen {
    const char* name;
    // Reaches the screen from the one before it.
    std::function<void(RealHome&)> enter;
    // Widgets whose pictures differ between any two runs (times, levels, a pulsing button).
    std::vector<const char*> varying = {};
    // A modal dialog covers the settings, so the language can only change before it opens:
    // it is switched before the dialog opens, the theme while it is shown.
    bool modal = false;
};

const char* kLightEnglish = R"({"appLocale":"en","themeMode":"light","onboarding_seen_v1":true})";
const char* kDarkArabic = R"({"appLocale":"ar","themeMode":"dark","onboarding_seen_v1":true})";

// The widgets that always vary: the recording's time and the live levels. (The recorded
// picture varies too: the native preview view is hidden while pictures are taken.)
const std::vector<const char*> kAlwaysVarying = {"toolbar_recording_pill", "input_monitor_level_bar",
                                                 "input_monitor_reading", "toolbar_export_progress",
                                                 "toolbar_export_text", "timeline_time_pill"};

// The window's picture as the X server holds it, with the varying widgets blacked out where
// nothing lies over them.
QImage pictureOf(RealHome& h, const Screen& screen) {
    QImage image = screenPictureOf(h.window.get());
    // Each varying widget with the part of it that varies.
    std::vector<std::pair<QWidget*, QRect>> varying;
    // "^name": the widget's holder, where the widget itself moves or grows.
    auto add = [&](const char* name) {
        const bool holder = name[0] == '^';
        for (QWidget* w : h.window->findChildren<QWidget*>(QString::fromLatin1(holder ? name + 1 : name)))
            if (w->isVisible()) varying.emplace_back(holder ? w->parentWidget() : w, (holder ? w->parentWidget() : w)->rect());
    };
    for (const char* name : kAlwaysVarying) add(name);
    for (const char* name : screen.varying) add(name);
    // The timeline's ruler above its track: its ticks and labels are placed by the recording's
    // length, which differs by a few frames between the two windows' recordings.
    for (auto* scrub : h.window->findChildren<app::ScrubArea*>())
        if (scrub->isVisible()) varying.emplace_back(scrub, QRect(0, 0, scrub->width(), app::ScrubArea::kTrackTop));
    constexpr int kBlock = 8;
    for (const auto& [w, part] : varying) {
        const QRect r = QRect(w->mapTo(h.window.get(), part.topLeft()), part.size()) & image.rect();
        for (int by = r.top(); by <= r.bottom(); by += kBlock)
            for (int bx = r.left(); bx <= r.right(); bx += kBlock) {
                const QRect block = QRect(bx, by, kBlock, kBlock) & r;
                QWidget* top = h.window->childAt(block.center());
                // A dialog's scrim shows what lies under it, dimmed.
                const bool scrim = qobject_cast<app::ExportOverlay*>(top) || qobject_cast<ui::AppDialog*>(top);
                if (top != w && !w->isAncestorOf(top) && !scrim) continue;
                for (int y = block.top(); y <= block.bottom(); ++y)
                    for (int x = block.left(); x <= block.right(); ++x) image.setPixel(x, y, 0);
            }
    }
    return image;
}

QImage settledPictureOf(RealHome& h, const Screen& screen) {
    bool settled = false;
    QImage picture = settledPicture(h.window.get(), &settled, [&] { return pictureOf(h, screen); });
    EXPECT_TRUE(settled) << screen.name << ": the picture kept changing";
    return picture;
}

bool isPixelApart(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24;
}

// The 32 px tiles where the two pictures differ in more than two pixels: a stale one-pixel
// line or a small mark fails; a stray edge pixel blended a shade apart does not.
std::vector<QRect> differingTiles(const QImage& a, const QImage& b) {
    std::vector<QRect> tiles;
    const int w = std::min(a.width(), b.width()), hgt = std::min(a.height(), b.height());
    constexpr int kTile = 32, kTolerated = 2;
    for (int ty = 0; ty < hgt; ty += kTile)
        for (int tx = 0; tx < w; tx += kTile) {
            const QRect tile = QRect(tx, ty, kTile, kTile) & QRect(0, 0, w, hgt);
            int apart = 0;
            for (int y = tile.top(); y <= tile.bottom(); ++y)
                for (int x = tile.left(); x <= tile.right(); ++x) apart += isPixelApart(a.pixel(x, y), b.pixel(x, y));
            if (apart > kTolerated) tiles.push_back(tile);
        }
    return tiles;
}

void switchTo(RealHome& h, ThemeMode theme, AppLocaleSetting language) {
    ASSERT_TRUE(await(h.settings->app().updateThemeMode(theme)));
    ASSERT_TRUE(await(h.settings->app().updateLocale(language)));
    const auto brightness = theme == ThemeMode::dark ? ui::Brightness::dark : ui::Brightness::light;
    const auto direction = language == AppLocaleSetting::ar ? Qt::RightToLeft : Qt::LeftToRight;
    ASSERT_TRUE(pumpUntil(
        [&] {
            return ui::ThemeHost::instance().brightness() == brightness && !ui::ThemeHost::instance().isAnimating() &&
                   h.app->layoutDirection() == direction;
        },
        RealHome::kStateCapMs))
        << "the theme and language did not switch";
}

// A shown preview paused at its start: the playhead and the play button stand still.
void restPreviewAtStart(RealHome& h) {
    if (!h.home() || !h.home()->actions()) return;  // the onboarding
    auto& player = h.actions().scope().player;
    if (!player.hasDuration()) return;
    ASSERT_TRUE(await(player.pause()));
    ASSERT_TRUE(await(player.seekTo(0)));
    ASSERT_TRUE(pumpUntil([&] { return !player.isPlaying() && player.positionMs() == 0; }, RealHome::kStateCapMs))
        << "the preview did not rest at its start";
}

// Walks the screens; with `switchOnEach` every screen is switched to dark Arabic once shown
// (and back to light English before the next), else the window stays as it was built.
std::vector<QImage> walk(RealHome& h, const std::vector<Screen>& screens, bool switchOnEach) {
    std::vector<QImage> pictures;
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        // Each step may give up (a fatal failure): the walk ends there.
        auto failed = [] { return ::testing::Test::HasFatalFailure(); };
        if (switchOnEach && screen.modal) switchTo(h, ThemeMode::light, AppLocaleSetting::ar);
        if (failed()) break;
        screen.enter(h);
        if (failed()) break;
        for (QWidget* view : h.window->findChildren<QWidget*>(QStringLiteral("inline_preview_host"))) view->hide();
        restPreviewAtStart(h);
        if (failed()) break;
        // The pointer rests outside the window: no control shows its hover.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
        settledPictureOf(h, screen);
        if (switchOnEach) switchTo(h, ThemeMode::dark, AppLocaleSetting::ar);
        if (failed()) break;
        restPreviewAtStart(h);
        if (failed()) break;
        pictures.push_back(settledPictureOf(h, screen));
        if (switchOnEach) switchTo(h, ThemeMode::light, AppLocaleSetting::en);
        if (failed()) break;
    }
    return pictures;
}

void expectSamePictures(const std::vector<Screen>& screens, const std::vector<QImage>& switched,
                        const std::vector<QImage>& fresh) {
    ASSERT_EQ(switched.size(), screens.size());
    ASSERT_EQ(fresh.size(), screens.size());
    // Pictures that differ are kept for a look, in a folder of this run's own.
    const QString dir = QDir::temp().filePath(QString("pelorin-switch-pictures-%1").arg(QCoreApplication::applicationPid()));
    for (size_t i = 0; i < screens.size(); ++i) {
        const auto tiles = differingTiles(switched[i], fresh[i]);
        QRect box;
        for (const QRect& t : tiles) box |= t;
        EXPECT_TRUE(tiles.empty()) << screens[i].name << ": " << tiles.size() << " tiles differ from a fresh window, within ("
                                   << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                                   << "); pictures in " << dir.toStdString();
        if (!tiles.empty()) {
            QDir().mkpath(dir);
            switched[i].save(dir + "/" + screens[i].name + "-switched.png");
            fresh[i].save(dir + "/" + screens[i].name + "-fresh.png");
        }
    }
}

void pressOn(RealHome& h, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    h.home()->setFocus();
    QTest::keyClick(h.window.get(), key, modifiers);
}

// The shown widget of that name (a dialog closed earlier may still be around, hidden).
QWidget* shown(RealHome& h, const char* name) {
    for (QWidget* w : h.window->findChildren<QWidget*>(QString::fromLatin1(name)))
        if (w->isVisible()) return w;
    return nullptr;
}

void waitShown(RealHome& h, const char* name) {
    ASSERT_TRUE(pumpUntil([&] { return shown(h, name) != nullptr; }, RealHome::kStateCapMs)) << name << " did not show";
}

// A real click on the shown widget of that name.
void clickShown(RealHome& h, const char* name) {
    ASSERT_NO_FATAL_FAILURE(waitShown(h, name));
    QWidget* w = shown(h, name);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The camera section's colour dialogs, opened as its buttons open them: the section itself
// only shows with a camera chosen, and the test display has none.
void openCameraColorDialog(RealHome& h, const char* title) {
    app::showColorPickerDialog(h.home(), 0xFF00FF00u, {}, app::optionsText(h.home(), title));
    waitShown(h, "color_picker");
}

app::PostProcessingController& editing(RealHome& h) { return h.actions().scope().postProcessing; }

// The home screen and its settings, then a recording, its preview and the export screens.
std::vector<Screen> homeScreens() {
    auto tab = [](const char* name) { return [name](RealHome& h) { h.click(name); }; };
    auto section = [](const char* name) {
        return [name](RealHome& h) {
            h.click(name);
            waitShown(h, name);
        };
    };
    return {
        {"home_screen_audio", tab("options_tab_screen_audio")},
        {"home_face_cam", tab("options_tab_face_cam")},
        {"home_output", tab("options_tab_output")},
        {"settings_workspace",
         [](RealHome& h) {
             h.click("options_tab_screen_audio");
             h.click("toolbar_settings_button");
             waitShown(h, "settings_nav_rail");
         }},
        {"settings_shortcuts", section("settings_nav_shortcuts")},
        {"settings_permissions",
         [](RealHome& h) {
             h.click("settings_nav_permissions");
             waitShown(h, "permission_card_title");  // the states are read, not loading
         }},
        {"settings_diagnostics", section("settings_nav_diagnostics")},
        {"settings_about", section("settings_nav_about")},
        {"recording",
         [](RealHome& h) {
             h.app->pop();
             h.click("home_record_button");
             ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording));
         }},
        {"preview_layout",
         [](RealHome& h) {
             ASSERT_TRUE(h.recordsFor(1));
             h.click("home_record_button");
             ASSERT_TRUE(h.waitPreviewReady()) << h.workflowText();
             h.click("post_sidebar_tab_layout");
         }},
        {"preview_effects", tab("post_sidebar_tab_effects")},
        {"preview_export", tab("post_sidebar_tab_export")},
        {"timeline", tab("post_sidebar_tab_layout")},
        {"background_colors_dialog",
         [](RealHome& h) {
             h.click("post_more_colors_button");
             waitShown(h, "post_color_picker");
         },
         {},
         true},
        {"export_dialog",
         [](RealHome& h) {
             clickShown(h, "app_dialog_secondary_button");  // Cancel
             pressOn(h, Qt::Key_E);
             waitShown(h, "export_file_dialog");
         },
         {"export_file_dialog_name_field"}},
        // An export at 2160p runs for longer than the two screens over it take.
        {"export_progress",
         [](RealHome& h) {
             h.choose("export_file_dialog_resolution_dropdown", 3);
             h.click("export_file_dialog_export_button");
             waitShown(h, "export_progress_modal");
         },
         {"export_progress_bar", "export_progress_status"}},
        {"cancel_export_dialog",
         [](RealHome& h) {
             ASSERT_TRUE(editing(h).isExporting()) << "the export ended too soon";
             h.click("export_progress_stop_button");
             waitShown(h, "app_dialog_secondary_button");
         },
         {"export_progress_bar", "export_progress_status"},
         true},
        {"close_recording_dialog",
         [](RealHome& h) {
             EXPECT_TRUE(editing(h).isExporting()) << "the export ended while its screens were shown";
             clickShown(h, "app_dialog_secondary_button");  // Stop Export
             ASSERT_TRUE(h.waitExportEnd()) << "the stopped export did not end";
             h.click("timeline_close_button");
             waitShown(h, "close_recording_message");
         },
         {},
         true},
        // The next recording's preview, built after the switches above.
        {"next_preview",
         [](RealHome& h) {
             clickShown(h, "app_dialog_secondary_button");  // Close
             ASSERT_TRUE(h.waitPhase(WorkflowPhase::idle));
             h.click("home_record_button");
             ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording));
             ASSERT_TRUE(h.recordsFor(1));
             h.click("home_record_button");
             ASSERT_TRUE(h.waitPreviewReady()) << h.workflowText();
         }},
        {"border_colors_dialog",
         [](RealHome& h) {
             h.click("timeline_close_button");
             clickShown(h, "app_dialog_secondary_button");  // Close
             ASSERT_TRUE(h.waitPhase(WorkflowPhase::idle));
             h.click("options_tab_face_cam");
             openCameraColorDialog(h, "camera.pickBorderColor");
         },
         {},
         true},
        {"chroma_key_color_dialog",
         [](RealHome& h) {
             ASSERT_NO_FATAL_FAILURE(waitShown(h, "app_dialog_barrier"));
             QTest::keyClick(shown(h, "app_dialog_barrier"), Qt::Key_Escape);
             openCameraColorDialog(h, "camera.pickChromaColor");
         },
         {},
         true},
    };
}

// The first start: the onboarding's first two steps and the dialog that says why.
std::vector<Screen> onboardingScreens() {
    return {
        {"onboarding_welcome", [](RealHome& h) { waitShown(h, "onboarding_page_0"); }, {"^onboarding_next_button"}},
        {"onboarding_screen_step",
         [](RealHome& h) {
             h.click("onboarding_next_button");
             waitShown(h, "onboarding_why_screen");
         },
         {"^onboarding_next_button"}},
        {"onboarding_why_dialog",
         [](RealHome& h) {
             h.click("onboarding_why_screen");
             waitShown(h, "onboarding_why_content");
         },
         {"^onboarding_next_button"},
         true},
    };
}

// Both walks of `screens`, the first switching on each screen, the second in a fresh window.
void expectSwitchesEqualFreshWindows(const char* name, const std::vector<Screen>& screens, const std::string& first,
                                     const std::string& fresh, bool toHome) {
    std::vector<QImage> switchedPictures, freshPictures;
    {
        RealHome h(std::string("switch_") + name, first, toHome);
        ASSERT_TRUE(h.ready());
        switchedPictures = walk(h, screens, true);
    }
    {
        RealHome h(std::string("fresh_") + name, fresh, toHome);
        ASSERT_TRUE(h.ready());
        freshPictures = walk(h, screens, false);
    }
    expectSamePictures(screens, switchedPictures, freshPictures);
}

}  // namespace

TEST(ThemeAndLanguageSwitch, EveryScreenSwitchedWhileShownEqualsAFreshWindowInTheNewThemeAndLanguage) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    // A caret that does not blink shows the same in every picture.
    QApplication::setCursorFlashTime(0);
    {
        SCOPED_TRACE("onboarding");
        expectSwitchesEqualFreshWindows("onboarding", onboardingScreens(), R"({"appLocale":"en","themeMode":"light"})",
                                        R"({"appLocale":"ar","themeMode":"dark"})", false);
    }
    SCOPED_TRACE("home");
    expectSwitchesEqualFreshWindows("home", homeScreens(), kLightEnglish, kDarkArabic, true);
}
