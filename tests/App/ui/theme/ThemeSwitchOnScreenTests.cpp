// A theme switch as the user makes it in Settings > Workspace, read back from the X server's
// copy of the real windows: the page background between the cards and the menu bar follow the
// theme both ways, and the native pre-recording bar looks as a freshly started one does.
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/theme/theme_host.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarView.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ScreenPicture.h"
#include "tests/App/app/settings/PaintedContrast.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <map>
#include <string>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// What the screen shows of the window now.
QImage onScreen(QWidget* window) {
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
}

int luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Picks a theme in Settings > Workspace with the dropdown, waits for the switch to end and
// closes Settings again.
void chooseThemeInSettings(RealHome& h, bool dark) {
    h.clickShown("toolbar_settings_button");
    h.waitShown("workspace_theme_dropdown");
    auto* theme = h.shown<ui::PlatformDropdown>("workspace_theme_dropdown");
    ASSERT_TRUE(theme);
    theme->openMenu();
    ASSERT_TRUE(theme->menu());
    theme->menu()->actions().at(dark ? 2 : 1)->trigger();
    theme->menu()->close();
    const auto brightness = dark ? ui::Brightness::dark : ui::Brightness::light;
    ASSERT_TRUE(pumpUntil([&] { return ui::ThemeHost::instance().brightness() == brightness && !ui::ThemeHost::instance().isAnimating(); }))
        << "the theme switch did not end";
    h.clickShown("settings_close_button");
    ASSERT_TRUE(pumpUntil([&] { return !h.shown("workspace_theme_dropdown"); }, 20000)) << "Settings did not close";
}

// The bar panel as the X server shows it, once it is on screen and has stopped changing.
QImage barPicture(RealHome& h) {
    QWidget* panel = h.window->preRecordingBarController()->panel();
    EXPECT_TRUE(pumpUntil([&] { return panel->isVisible() && panel->windowHandle() && panel->windowHandle()->isExposed(); }, 60000))
        << "the pre-recording bar did not show";
    bool settled = false;
    QImage picture = settledPicture(panel, &settled);
    EXPECT_TRUE(settled) << "the bar kept changing";
    return picture;
}

// Every label and the close cross in the secondary tint stand out 4.5:1 from the bar, and
// the dividers can be seen (1.3:1).
void expectReadableBar(RealHome& h, const QImage& picture) {
    PreRecordingBarView* view = h.window->preRecordingBarController()->barView();
    QWidget* panel = view->window();
    const qreal scale = picture.width() / qreal(panel->width());
    auto area = [&](QWidget* w) {
        const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
        return QRect(QPoint(int(r.left() * scale), int(r.top() * scale)), QPoint(int(r.right() * scale), int(r.bottom() * scale)));
    };
    const QColor ground(groundColour(picture, picture.rect().adjusted(32, 8, -32, -8)));
    auto strongest = [&](const QRect& r) {
        double best = 1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) best = std::max(best, contrastRatio(ground, QColor(picture.pixel(x, y))));
        return best;
    };
    int secondary = 0;
    for (BarButton* b : {view->closeButton, view->displayButton, view->windowButton, view->areaButton, view->cameraButton,
                         view->micButton, view->systemAudioButton}) {
        if (b->tint() == view->accentTint()) continue;  // the chosen ones are drawn in the accent colour
        ++secondary;
        EXPECT_GE(strongest(area(b)), 4.5) << b->objectName().toStdString() << " on " << ground.name().toStdString();
    }
    EXPECT_GE(secondary, 4) << "close, Window, Area and Camera are not chosen";
    const auto separators = view->findChildren<QWidget*>(QStringLiteral("bar_separator"));
    EXPECT_EQ(separators.size(), 2);
    for (QWidget* s : separators) {
        const QRect r = area(s);
        EXPECT_GE(contrastRatio(ground, QColor(picture.pixel(r.center()))), 1.3)
            << "divider " << QColor(picture.pixel(r.center())).name().toStdString() << " on " << ground.name().toStdString();
    }
}

// Where two pictures first differ, for the failure message.
std::string firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + QColor(a.pixel(x, y)).name().toStdString() +
                       " against " + QColor(b.pixel(x, y)).name().toStdString();
    return "none";
}

}  // namespace

TEST(ThemeSwitchOnScreen, PageBackgroundAndMenuBarFollowTheTheme) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("theme_switch");
    ASSERT_TRUE(h.ready());
    h.click("toolbar_settings_button");
    QWidget* card = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (card = h.find("workspace_theme_card")) && card->isVisible(); }));
    auto* bar = h.find<QMenuBar>("home_menu_bar");
    ASSERT_TRUE(bar);
    auto* theme = h.find<ui::PlatformDropdown>("workspace_theme_dropdown");
    ASSERT_TRUE(theme);

    // Between the first card and the next one, and the menu bar's empty end.
    auto samples = [&] {
        const QImage shot = onScreen(h.window.get());
        const QPoint gap = card->mapTo(h.window.get(), QPoint(card->width() / 2, card->height() + 6));
        const QPoint menu = bar->mapTo(h.window.get(), QPoint(bar->width() - 20, bar->height() / 2));
        return std::pair{luma(shot.pixel(gap)), luma(shot.pixel(menu))};
    };
    for (const auto& [index, dark] : {std::pair{2, true}, std::pair{1, false}}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        theme->openMenu();
        ASSERT_TRUE(theme->menu());
        theme->menu()->actions().at(index)->trigger();
        theme->menu()->close();
        ASSERT_TRUE(pumpUntil([&] { return !ui::ThemeHost::instance().isAnimating(); }));
        // Painted: the samples settle on the theme's side, or the checks below say which did not.
        pumpUntil(
            [&] {
                const auto [g, m] = samples();
                return dark ? g < 60 && m < 60 : g > 200 && m > 200;
            },
            kMinuteMs);
        const auto [gap, menu] = samples();
        if (dark) {
            EXPECT_LT(gap, 60) << "page background";
            EXPECT_LT(menu, 60) << "menu bar";
        } else {
            EXPECT_GT(gap, 200) << "page background";
            EXPECT_GT(menu, 200) << "menu bar";
        }
    }
}

// The bar stays on screen while the theme changes in Settings; afterwards (Settings closed
// again) it shows the same picture as a bar started in that theme, both ways.
TEST(ThemeSwitchOnScreen, TheNativeBarLooksFreshlyStartedAfterEachSwitch) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    std::map<bool, QImage> fresh, switched;  // by dark
    for (bool startDark : {false, true}) {
        SCOPED_TRACE(startDark ? "started dark, switched to light" : "started light, switched to dark");
        RealHome h(startDark ? "bar_theme_from_dark" : "bar_theme_from_light",
                   std::string(R"({"appLocale":"en","onboarding_seen_v1":true,"themeMode":")") + (startDark ? "dark" : "light") + "\"}");
        ASSERT_TRUE(h.ready());
        fresh[startDark] = barPicture(h);
        expectReadableBar(h, fresh[startDark]);
        chooseThemeInSettings(h, !startDark);
        switched[!startDark] = barPicture(h);
        expectReadableBar(h, switched[!startDark]);
    }
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        EXPECT_TRUE(switched[dark] == fresh[dark]) << "a switched bar differs from a fresh one " << firstDifference(switched[dark], fresh[dark]);
    }
}
