// The home screen's shortcuts and application menu driven by real key presses through the X
// server into the real window: Space records and the Record menu, reached with Alt and the
// arrows, stops; Ctrl+Comma opens the settings, and a shortcut rebound in the settings answers its new keys and no longer the old.
#include "App/app/home/home_ui_state.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/RealInput.h"

#include <QMenu>
#include <QMenuBar>

using namespace pelorin;
using namespace pelorin::test;
using app::AppShortcutAction;
using app::WorkflowPhase;

namespace {

QAction* menuItem(RealHome& h, const char* name) { return h.window->findChild<QAction*>(QString::fromLatin1(name)); }

// A closed settings view may linger hidden until it is deleted: any shown one counts.
bool settingsShown(RealHome& h) {
    for (QWidget* view : h.window->findChildren<QWidget*>(QStringLiteral("settings_view")))
        if (view->isVisible()) return true;
    return false;
}

}  // namespace

TEST(ShortcutsFromTheKeyboard, SpaceStartsARecordingAndTheRecordMenuStopsIt) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    REQUIRE_XDOTOOL();
    RealHome h("keys_space");
    ASSERT_TRUE(h.home());
    QAction* toggle = menuItem(h, "menu_toggle_recording");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_Space)) << "the menu item shows the binding";

    ASSERT_TRUE(pressKeys(h.window.get(), "space"));
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording)) << "phase " << int(h.recording()->phase());
    pumpFor(1500);

    // Record > Toggle Recording from the keyboard alone: Alt puts the focus on the menu bar, the
    // arrows walk to Record and open it, Return picks its item.
    auto* bar = h.find<QMenuBar>("home_menu_bar");
    auto* record = h.find<QMenu>("menu_record");
    ASSERT_TRUE(bar && record);
    ASSERT_TRUE(pressKeys(h.window.get(), "alt"));
    ASSERT_TRUE(pumpUntil([&] { return bar->activeAction() != nullptr; })) << "Alt focuses the menu bar";
    for (int i = 0; i < 3 && bar->activeAction() != record->menuAction(); ++i) ASSERT_TRUE(xdotool({"key", "Right"}));
    ASSERT_TRUE(pumpUntil([&] { return bar->activeAction() == record->menuAction(); }))
        << (bar->activeAction() ? bar->activeAction()->text().toStdString() : "none");
    ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(pumpUntil([&] { return record->isVisible(); })) << "the Record menu opens";
    if (record->activeAction() != toggle) ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(pumpUntil([&] { return record->activeAction() == toggle; }));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 30000))
        << "phase " << int(h.recording()->phase());
    EXPECT_TRUE(std::filesystem::exists(*h.recording()->state().finalizedRecordingPath));
}

TEST(ShortcutsFromTheKeyboard, ARebindingAnswersItsNewKeysAndNoLongerTheOld) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    REQUIRE_XDOTOOL();
    RealHome h("keys_rebind");
    ASSERT_TRUE(h.home());
    QWidget* window = h.window.get();
    EXPECT_EQ(menuItem(h, "menu_open_settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    // File > Open Settings by its shortcut.
    ASSERT_TRUE(pressKeys(window, "ctrl+comma"));
    ASSERT_TRUE(pumpUntil([&] { return settingsShown(h); })) << "Ctrl+Comma opens the settings";

    h.click("settings_nav_shortcuts");
    h.click("shortcut_keycap_openSettings");
    ASSERT_TRUE(pumpUntil([&] { return h.find("shortcuts_capture_banner")->isVisible(); }));
    ASSERT_TRUE(pressKeys(window, "ctrl+shift+p"));
    const app::KeyCombination want = *app::KeyCombination::fromKeyPress(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return h.settings->shortcuts().config().binding(AppShortcutAction::openSettings) == want; }));
    ASSERT_TRUE(pumpUntil([&] { return h.find("shortcut_keycap_openSettings")->accessibleName() == "Ctrl+Shift+P"; }))
        << h.find("shortcut_keycap_openSettings")->accessibleName().toStdString();

    h.click("settings_close_button");
    ASSERT_TRUE(pumpUntil([&] { return !settingsShown(h) && h.home()->isVisible(); }));
    ASSERT_TRUE(pumpUntil([&] {
        return menuItem(h, "menu_open_settings") &&
               menuItem(h, "menu_open_settings")->shortcut() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    })) << "the menu shows the new binding";

    ASSERT_TRUE(pressKeys(window, "ctrl+comma"));
    pumpFor(500);
    EXPECT_FALSE(settingsShown(h)) << "the old binding no longer opens the settings";
    EXPECT_FALSE(h.actions().scope().uiState.settingsOpen());

    ASSERT_TRUE(pressKeys(window, "ctrl+shift+p"));
    EXPECT_TRUE(pumpUntil([&] { return settingsShown(h); })) << "the new binding opens them";
}
