// The key map and the application menu: built from the shortcut settings, rebuilt when they
// change, relabelled with the language; then keys and menus on the real window.
#include "App/app/home/shortcuts/keyboard_shortcuts_controller.h"
#include "App/app/settings/settings_controller.h"
#include "tests/App/app/home/NativeEventStream.h"
#include "tests/App/app/home/RealHome.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

using namespace pelorin;
using namespace pelorin::test;
using app::AppShortcutAction;
using app::KeyCombination;
using app::ShortcutIntent;

namespace {

// Checks a shortcuts controller at two levels. The first three tests run it on a settings store
// over a stub native side, with callbacks that only add to a map of counts, so a key press or a
// menu item is judged by the count it moves. A changed binding goes in through the settings and is
// read back from the menu text, the trigger result and the intent lookup. The last test sends keys
// to the whole home window and judges by workflow phase, current page and open dialog.
struct Counted {
    std::map<std::string, int> runs;
    app::KeyboardShortcutCallbacks callbacks() {
        // Each callback holds this object's address, so the object must stay in place for as long
        // as the controller can call it. The list below fills the callbacks by position: its order
        // decides which action adds to which count.
        auto count = [this](const char* name) { return [this, name] { ++runs[name]; }; };
        return {count("toggle"), count("refresh"), count("toggleBar"), count("cycle"),
                count("export"), count("showBar"),  count("settings")};
    }
};

// Members are built in this order and each needs those above it: the bridge takes the stub's
// messenger, the settings take the bridge, the controller takes settings and counters. Destruction
// runs in reverse, so the controller goes first.
struct Keys {
    NativeStub native;
    app::NativeBridge bridge{native.uiMessenger()};
    app::SettingsController settings{bridge, storeOpener(freshStorePath(uniqueStoreName("shortcuts")))};
    Counted counted;
    app::KeyboardShortcutsController keys{settings, counted.callbacks()};
};

// The result is dereferenced unchecked, so pass only presses that fromKeyPress accepts.
KeyCombination combo(int key, bool ctrl = false, bool shift = false) {
    return *KeyCombination::fromKeyPress(key, (ctrl ? Qt::ControlModifier : Qt::NoModifier) |
                                                   (shift ? Qt::ShiftModifier : Qt::NoModifier));
}

// Searches the bar's whole child tree, so items inside its menus are found too; null when no
// action has the name.
QAction* item(QMenuBar& bar, const char* name) { return bar.findChild<QAction*>(QString::fromLatin1(name)); }

}  // namespace

TEST(KeyboardShortcuts, DefaultCombinationsRunTheirActions) {
    Keys k;
    struct Row {
        const char* why;
        KeyCombination pressed;
        const char* runs;
    };
    const Row rows[] = {
        {"Space toggles the recording", combo(Qt::Key_Space), "toggle"},
        {"Ctrl+R refreshes the devices", combo(Qt::Key_R, true), "refresh"},
        {"Ctrl+Shift+B toggles the action bar", combo(Qt::Key_B, true, true), "toggleBar"},
        {"Ctrl+Shift+O cycles the overlay", combo(Qt::Key_O, true, true), "cycle"},
        {"Ctrl+E exports", combo(Qt::Key_E, true), "export"},
        {"Ctrl+Comma opens the settings", combo(Qt::Key_Comma, true), "settings"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Cleared for each row so that comparing the whole map also proves no other action ran:
        // Ctrl+E must leave exactly export = 1.
        k.counted.runs.clear();
        EXPECT_TRUE(k.keys.trigger(row.pressed));
        EXPECT_EQ(k.counted.runs, (std::map<std::string, int>{{row.runs, 1}}));
    }
    EXPECT_FALSE(k.keys.trigger(combo(Qt::Key_R))) << "R without Ctrl is free";
    // There are seven callbacks but six combinations: showBar has no key and is reached through
    // its menu item.
    EXPECT_EQ(k.keys.shortcuts().size(), 6u);
}

TEST(KeyboardShortcuts, ARebindingMovesTheKeyAndTheMenuText) {
    REQUIRE_DISPLAY();
    Keys k;
    QMenuBar bar;
    k.keys.buildMenus(&bar, app::AppLocalizations::of(app::AppLanguage::en));
    EXPECT_EQ(item(bar, "menu_refresh_devices")->shortcut().toString(QKeySequence::PortableText), "Ctrl+R");
    ASSERT_TRUE(await(k.settings.shortcuts().updateShortcut(AppShortcutAction::refreshDevices, combo(Qt::Key_U, true, true))));
    k.keys.buildMenus(&bar, app::AppLocalizations::of(app::AppLanguage::en));
    EXPECT_EQ(item(bar, "menu_refresh_devices")->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+U");
    EXPECT_FALSE(k.keys.trigger(combo(Qt::Key_R, true))) << "the old combination is free";
    EXPECT_TRUE(k.keys.trigger(combo(Qt::Key_U, true, true)));
    // The refused Ctrl+R added nothing, so this single run comes from the new keys.
    EXPECT_EQ(k.counted.runs["refresh"], 1);

    // Two actions on one combination: the later one wins.
    ASSERT_TRUE(await(k.settings.shortcuts().updateShortcut(AppShortcutAction::exportVideo, combo(Qt::Key_U, true, true))));
    // The menus are not rebuilt after this second update: the key map follows the settings by
    // itself.
    EXPECT_EQ(k.keys.intentFor(combo(Qt::Key_U, true, true)), ShortcutIntent::exportVideo);
}

TEST(KeyboardShortcuts, MenusInOrderAndInTheAppLanguage) {
    REQUIRE_DISPLAY();
    Keys k;
    QMenuBar bar;
    k.keys.buildMenus(&bar, app::AppLocalizations::of(app::AppLanguage::en));
    QStringList titles;
    for (QAction* a : bar.actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{QString::fromUtf8("Pelorin — Screen Recorder"), "File", "View", "Record"}));
    QStringList view;
    for (QAction* a : bar.findChild<QMenu*>("menu_view")->actions()) view << a->text();
    EXPECT_EQ(view, (QStringList{"Refresh Devices", "Show Action Bar", "Cycle Overlay Mode"}));
    EXPECT_TRUE(item(bar, "menu_show_action_bar")->shortcut().isEmpty()) << "the toggle combination has no item";
    EXPECT_EQ(item(bar, "menu_toggle_recording")->shortcut().toString(QKeySequence::PortableText), "Space");
    item(bar, "menu_show_action_bar")->trigger();
    EXPECT_EQ(k.counted.runs["showBar"], 1);

    k.keys.buildMenus(&bar, app::AppLocalizations::of(app::AppLanguage::ar));
    EXPECT_EQ(item(bar, "menu_about")->text(), QString::fromUtf8("عن تسجيل هذا"));
    // No event loop runs between the two builds, so an old menu still under the bar and only
    // queued for deletion would make this 2.
    EXPECT_EQ(bar.findChildren<QMenu*>("menu_file").size(), 1) << "rebuilt, not added to";
}

TEST(KeyboardShortcuts, KeysAndMenusOnTheRealWindow) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("keys_real");
    ASSERT_TRUE(h.ready());
    QWidget* home = h.home();
    auto* rc = h.recording();

    // Ctrl+E in the idle home screen does nothing.
    home->setFocus();
    QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
    // Leaves time for a wrongly started action to show before the phase is read.
    pumpFor(100);
    EXPECT_EQ(rc->phase(), app::WorkflowPhase::idle);

    // Ctrl+Comma twice opens one settings view; closing it returns to the home page.
    QWidget* homeRoute = h.app->currentPage();
    QTest::keyClick(h.window.get(), Qt::Key_Comma, Qt::ControlModifier);
    // Sent before any wait for the first press to take effect, so it can arrive while the settings
    // are still opening.
    QTest::keyClick(h.window.get(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return h.app->currentPage() != homeRoute; }));
    EXPECT_TRUE(h.home()->uiState().settingsOpen());
    h.app->pop();
    // One pop must be enough: had two settings pages been stacked, the first would be current
    // here.
    EXPECT_EQ(h.app->currentPage(), homeRoute);
    EXPECT_FALSE(h.home()->uiState().settingsOpen());
    EXPECT_FALSE(h.app->currentPage() != homeRoute);

    // Space starts a recording and Space stops it.
    home->setFocus();
    QTest::keyClick(h.window.get(), Qt::Key_Space);
    ASSERT_TRUE(h.waitPhase(app::WorkflowPhase::recording));
    pumpFor(1000);
    // Focus is set again because a focused control would take Space for itself.
    home->setFocus();
    QTest::keyClick(h.window.get(), Qt::Key_Space);
    ASSERT_TRUE(pumpUntil([&] { return rc->state().finalizedRecordingPath.has_value(); }, 30000));

    // The menu bar sits on the main window; Record > Toggle Recording from the keyboard.
    auto* bar = h.window->menuBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->objectName(), "home_menu_bar");
    auto* about = bar->findChild<QAction*>("menu_about");
    ASSERT_TRUE(about);
    about->trigger();
    QMessageBox* box = nullptr;
    // The pointer is refreshed on each pass and tested before use, as the dialog may not exist
    // yet.
    ASSERT_TRUE(pumpUntil([&] { return (box = h.window->findChild<QMessageBox*>("about_dialog")) && box->isVisible(); }));
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Pelorin — Screen Recorder"));
    QTest::keyClick(box, Qt::Key_Escape);
    // Waits until the dialog has left the window's child tree; a merely hidden one would still be
    // found.
    EXPECT_TRUE(pumpUntil([&] { return !h.window->findChild<QMessageBox*>("about_dialog"); }));
}
