// The home screen's shortcuts and application menu driven by real key presses through the X
// server into the real window: Space records and the Record menu, reached with Alt and the
// arrows, stops; Ctrl+Comma opens the settings, and a shortcut rebound in the settings answers
// its new keys and no longer the old; focused controls and open dialogs keep their keys,
// Escape closes the export dialog and Ctrl+Q quits.
#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/RealInput.h"

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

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
    ASSERT_TRUE(h.ready());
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
    if (record->activeAction() != toggle) {
        ASSERT_TRUE(xdotool({"key", "Down"}));
    }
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
    ASSERT_TRUE(h.ready());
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

// Space on a focused dropdown opens it and on a focused segment picks it; neither starts a
// recording. Only Space left by the screen's own focus holder toggles.
TEST(ShortcutsFromTheKeyboard, SpaceActsOnAFocusedControlNotOnTheRecording) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    REQUIRE_XDOTOOL();
    RealHome h("keys_space_control");
    ASSERT_TRUE(h.ready());
    auto* picker = h.find<ui::PlatformDropdown>("audio_input_picker");
    ASSERT_TRUE(picker);
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressKeys(h.window.get(), "space"));
    EXPECT_TRUE(pumpUntil([&] { return picker->menu() && picker->menu()->isVisible(); })) << "Space opens the dropdown";
    if (picker->menu()) picker->menu()->close();

    QWidget* always = h.find("cursor_highlight_visibility_always_on");
    ASSERT_TRUE(always);
    always->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressKeys(h.window.get(), "space"));
    EXPECT_TRUE(pumpUntil([&] { return h.actions().scope().overlay.cursorEnabled(); })) << "Space picks the segment";
    pumpFor(600);
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle) << "no recording was started";
}

// With an in-window dialog open the screen's shortcuts stand aside; Escape closes the export
// dialog without a result; Ctrl+Q is the Quit item's key.
TEST(ShortcutsFromTheKeyboard, DialogsKeepTheKeysEscapeClosesTheExportDialogAndCtrlQQuits) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    REQUIRE_XDOTOOL();
    RealHome h("keys_dialogs");
    ASSERT_TRUE(h.ready());
    QWidget* window = h.window.get();

    // The about dialog is open: Ctrl+Comma does not open the settings behind it.
    menuItem(h, "menu_about")->trigger();
    QWidget* about = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (about = h.find("about_dialog")) && about->isVisible(); }));
    ASSERT_TRUE(pressKeys(window, "ctrl+comma"));
    pumpFor(400);
    EXPECT_FALSE(settingsShown(h));
    about->close();

    // A kit dialog in the window: Space does not start a recording under it.
    auto* dialog = ui::AppDialog::confirm(h.home(), "No", "Yes", "Sure?", "Question", [](bool) {});
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    h.home()->setFocus();
    ASSERT_TRUE(pressKeys(window, "ctrl+comma"));
    pumpFor(400);
    EXPECT_FALSE(settingsShown(h)) << "no shortcut while a dialog is open";
    dialog->finish(std::nullopt);

    // Record into the preview, open the export dialog, Escape closes it and exports nothing.
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording));
    pumpFor(1500);
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPreviewReady()) << h.workflowText();
    ASSERT_TRUE(pressKeys(window, "ctrl+e"));
    QWidget* exportDialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (exportDialog = h.find("export_file_dialog")) && exportDialog->isVisible(); }));
    ASSERT_TRUE(pressKeys(window, "ctrl+comma"));
    pumpFor(300);
    EXPECT_FALSE(settingsShown(h)) << "no shortcut under the export dialog";
    ASSERT_TRUE(pressKeys(window, "Escape"));
    EXPECT_TRUE(pumpUntil([&] { return h.find("export_file_dialog") == nullptr; })) << "Escape closes the export dialog";
    pumpFor(300);
    EXPECT_FALSE(h.actions().scope().postProcessing.isExporting());
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::previewReady);

    QSignalSpy quit(menuItem(h, "menu_quit"), &QAction::triggered);
    ASSERT_TRUE(pressKeys(window, "ctrl+q"));
    EXPECT_TRUE(pumpUntil([&] { return quit.size() == 1; })) << "Ctrl+Q runs Quit";
}
