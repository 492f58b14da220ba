// A theme switch as the user makes it in Settings > Workspace, read back from the X server's
// copy of the real window: the page background between the cards and the menu bar follow the
// theme both ways.
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/theme/theme_host.h"
#include "tests/App/app/home/RealHome.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// What the screen shows of the window now.
QImage onScreen(QWidget* window) {
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
}

int luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

}  // namespace

TEST(ThemeSwitchOnScreen, PageBackgroundAndMenuBarFollowTheTheme) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("theme_switch");
    ASSERT_TRUE(h.home());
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
        pumpFor(300);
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
