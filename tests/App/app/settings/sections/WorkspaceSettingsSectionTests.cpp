// The Workspace section writes through its controllers and shows what they hold: the save
// folder before and after the native side reports it, a cancelled and a chosen folder, and the
// action bar switch reaching the native side.
#include "App/app/settings/sections/workspace_settings_section.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/settings/ScreenFixture.h"

using namespace pelorin::app;
using namespace pelorin::test;

// The steps build on each other in one fixture: the path goes from "Loading…" to the chosen folder
// and then to the reset one.
TEST(WorkspaceSettingsSection, ShowsAndWritesTheControllersValues) {
    REQUIRE_DISPLAY();
    ScreenFixture host("workspace");
    host.show(new WorkspaceSettingsSection(host.settings));
    auto* path = host.find<pelorin::ui::StyledLabel>("workspace_save_path");
    // No folder has been reported yet, and choosing one is possible all the same.
    EXPECT_EQ(path->fullText(), QString::fromUtf8("Loading…"));
    EXPECT_TRUE(host.find("workspace_choose_folder")->isEnabled());

    host.native.answers["chooseSaveFolder"] = Answer::of({});  // the picker was cancelled
    ASSERT_TRUE(host.clickId("workspace_choose_folder"));
    ASSERT_TRUE(pumpUntil([&] { return host.native.count("chooseSaveFolder") == 1; }));
    // The label already reads "Loading…", so checking it at once would prove nothing. The extra 50
    // ms lets a wrong update from the cancelled picker show itself.
    pumpFor(50);
    EXPECT_EQ(path->fullText(), QString::fromUtf8("Loading…"));
    host.native.answers["chooseSaveFolder"] = Answer::of(EncodableValue("/home/me/Videos/Pelorin"));
    ASSERT_TRUE(host.clickId("workspace_choose_folder"));
    ASSERT_TRUE(pumpUntil([&] { return path->fullText() == "/home/me/Videos/Pelorin"; }));
    host.native.answers["resetSaveFolder"] = Answer::of(EncodableValue("/home/me/Videos"));
    ASSERT_TRUE(host.clickId("workspace_reset_folder"));
    ASSERT_TRUE(pumpUntil([&] { return path->fullText() == "/home/me/Videos"; }));

    auto* actionBar = host.find<pelorin::ui::PlatformSwitch>("workspace_show_action_bar_switch");
    ASSERT_TRUE(actionBar);
    EXPECT_TRUE(actionBar->value());
    ASSERT_TRUE(host.click(actionBar));
    // The call must be counted before the first entry of callsOf() is read below. The switch
    // starts on, so one click sends enabled as false.
    ASSERT_TRUE(pumpUntil([&] { return host.native.count("setPreRecordingBarEnabled") == 1; }));
    EXPECT_EQ(*host.native.callsOf("setPreRecordingBarEnabled")[0].arguments.find("enabled")->getIf<bool>(), false);
    EXPECT_FALSE(host.settings.workspace().showPreRecordingActionBar());
    // The switch and the stored preference are each waited for, because the change reaches them
    // separately from the native call.
    ASSERT_TRUE(pumpUntil([&] { return !actionBar->value(); }));
    ASSERT_TRUE(pumpUntil([&] { return host.prefs().getBool("showPreRecordingActionBar") == false; }));

    auto* openAfterStop = host.find<pelorin::ui::PlatformSwitch>("workspace_open_after_stop_switch");
    EXPECT_FALSE(openAfterStop->value());
    ASSERT_TRUE(host.click(openAfterStop));
    // This switch starts off; both the widget and the controller must turn on within the same
    // wait.
    ASSERT_TRUE(pumpUntil([&] { return openAfterStop->value() && host.settings.workspace().openFolderAfterStop(); }));
}
