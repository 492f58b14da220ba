// The home actions and bindings against the real native side: the pre-recording bar follows
// the workflow and the countdown, native selections and bar actions reach the controllers,
// and the stored target mode is restored at start-up.
#include "App/app/home/actions/home_prefs_store.h"
#include "App/core/devices/device_controller.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarView.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/recording_options/OptionsHarness.h"
#include "support/StandInProgram.h"
#include "support/TempFiles.h"

#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::test;
using app::WorkflowPhase;

namespace {

// Sends a call over the window's channel as the native side does. It returns without waiting for
// an effect, so callers pump the event loop before they check one.
void sendFromNative(RealHome& h, const char* method, engine::EncodableValue args) {
    h.window->channel()->invokeMethod(method, args);
}

}  // namespace

TEST(HomeBindings, TheNativeBarFollowsTheWorkflowAndTheCountdown) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("bar_state");
    ASSERT_TRUE(h.ready());
    // Held by reference, so that the waits below read the flags as they change and not a copy from
    // the start.
    const auto& bar = h.window->barFlags();
    ASSERT_TRUE(pumpUntil([&] { return bar.appPhaseRaw == 0 && !bar.isCountdownActive; }));
    ASSERT_TRUE(await(h.settings->recording().updateCountdownEnabled(true)));
    ASSERT_TRUE(await(h.settings->recording().updateCountdownDuration(3)));

    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.home()->countdown().active(); }, 5000));
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::startingRecording) << "the workflow waits through the countdown";
    // The countdown runs in the UI first and the bar learns of it through a later message, hence a
    // second wait. Phase 1 is the bar's raw number for startingRecording, 0 the one for idle.
    ASSERT_TRUE(pumpUntil([&] { return bar.isCountdownActive && bar.appPhaseRaw == 1; })) << "the bar is told";
    EXPECT_FALSE(bar.shouldShowPreRecordingBar());
    auto* overlay = h.find("countdown_overlay");
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());

    // Escape cancels, wherever the focus is.
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    // The countdown and the workflow are checked right after the key, with no wait: the cancel
    // takes effect within the key's handling. The bar's flags are told separately and are waited
    // for.
    EXPECT_FALSE(h.home()->countdown().active());
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle);
    ASSERT_TRUE(pumpUntil([&] { return !bar.isCountdownActive && bar.appPhaseRaw == 0; }));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(h.window->screenRecorder().state(), RecorderState::idle) << "nothing was started";

    // Cancel in the overlay does the same, and a new toggle starts a new countdown.
    h.click("home_record_button");
    // That the countdown becomes active again also shows that the Escape above left the workflow
    // ready for another toggle.
    ASSERT_TRUE(pumpUntil([&] { return h.home()->countdown().active(); }, 5000));
    h.click("countdown_cancel_button");
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle);
    EXPECT_TRUE(h.find("home_record_button")->isEnabled());
}

TEST(HomeBindings, NativeSelectionsAndBarActionsReachTheControllers) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("selections");
    ASSERT_TRUE(h.ready());
    auto& ui = h.home()->uiState();
    auto& devices = h.actions().scope().devices;

    struct Row {
        const char* why;
        const char* type;
        engine::EncodableValue id;
        app::DisplayTargetMode expectedMode;
    };
    // The rows run in order on one home and build on each other. The first sets areaRecording, and
    // the next two must leave exactly that mode in place, so moving a row changes what its
    // neighbours prove. The last row takes the id of the first display listed, or 0 when there is
    // none.
    const Row rows[] = {
        {"mode 3 picks the area", "mode", engine::EncodableValue(3), app::DisplayTargetMode::areaRecording},
        {"mode 6 is out of range and changes nothing", "mode", engine::EncodableValue(6), app::DisplayTargetMode::areaRecording},
        {"a display with a text id changes nothing", "display", engine::EncodableValue("1"), app::DisplayTargetMode::areaRecording},
        {"a window selection picks the single window", "window", engine::EncodableValue(), app::DisplayTargetMode::singleAppWindow},
        {"a display id picks the display", "display", engine::EncodableValue(int64_t(devices.displays().empty() ? 0 : devices.displays().front().id)),
         app::DisplayTargetMode::explicitId},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        engine::EncodableMap args{{"type", row.type}, {"id", row.id}};
        sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(args));
        // A fixed pause and not a wait for the expected mode: the rows that change nothing expect
        // the mode already set, so such a wait would end at once and miss a late wrong change.
        pumpFor(150);
        EXPECT_EQ(ui.targetMode(), row.expectedMode);
    }

    // The microphone goes off from the native picker.
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "mic"}, {"id", "__none__"}}));
    ASSERT_TRUE(pumpUntil([&] { return devices.selectedAudioSourceId() == app::kNoMicrophone; }));

    // "micTapped" with no microphone selected picks the first one listed, if any.
    h.window->handlePreRecordingBarAction("micTapped", nullptr);
    if (!devices.audioSources().empty())
        EXPECT_TRUE(pumpUntil([&] { return devices.selectedAudioSourceId() == devices.audioSources().front().id; }));
    else
        EXPECT_EQ(devices.selectedAudioSourceId(), app::kNoMicrophone);

    // System audio flips from the bar.
    const bool before = h.settings->recording().systemAudioEnabled();
    h.window->handlePreRecordingBarAction("systemAudioTapped", nullptr);
    EXPECT_TRUE(pumpUntil([&] { return h.settings->recording().systemAudioEnabled() != before; }));
    // "closeTapped" changes nothing.
    h.window->handlePreRecordingBarAction("closeTapped", nullptr);
    // Nothing is expected to happen, so there is no event to wait for; the pause gives an unwanted
    // change of phase time to show.
    pumpFor(100);
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle);
}

// The UI's own "setPreRecordingBarState" calls reach the bar's buttons and the marks of its
// popovers: the target mode, the microphone, the camera, system audio and the update button.
TEST(HomeBindings, TheBarShowsTheStateTheUiSends) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("bar_buttons");
    ASSERT_TRUE(h.ready());
    PreRecordingBarController* bar = h.window->preRecordingBarController();
    ASSERT_NE(bar, nullptr);
    PreRecordingBarView* view = bar->barView();
    const QColor accent = view->accentTint();
    // A button counts as lit when its tint equals the view's accent colour, which is read once
    // above and compared exactly.
    auto lit = [&](BarButton* b) { return b->tint() == accent; };

    // The selection goes the long way round: from the native side to the UI, which then sends its
    // bar state back. Mode 2 must light the window button, and the bar's own selection must hold
    // the same raw number.
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "mode"}, {"id", 2}}));
    ASSERT_TRUE(pumpUntil([&] { return lit(view->windowButton); })) << "the window mode lights the window button";
    EXPECT_FALSE(lit(view->displayButton));
    EXPECT_EQ(bar->selection().targetMode, 2);

    // Mode 0 moves the light to the display button. The window button was lit just before, so its
    // check proves that the old light goes out.
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "mode"}, {"id", 0}}));
    ASSERT_TRUE(pumpUntil([&] { return lit(view->displayButton); }));
    EXPECT_FALSE(lit(view->windowButton));

    const bool systemAudio = h.settings->recording().systemAudioEnabled();
    // Waits until the button agrees with the current setting before it is flipped. Otherwise the
    // wait after the tap could be met by a button that had not yet shown the first state.
    ASSERT_TRUE(pumpUntil([&] { return lit(view->systemAudioButton) == systemAudio; }));
    h.window->handlePreRecordingBarAction("systemAudioTapped", nullptr);
    EXPECT_TRUE(pumpUntil([&] { return lit(view->systemAudioButton) == !systemAudio; })) << "the UI's new setting shows";

    // The microphone: the UI's choice lights the button and is what the popover marks.
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "mic"}, {"id", "pelorin_mic"}}));
    ASSERT_TRUE(pumpUntil([&] { return lit(view->micButton); }));
    EXPECT_EQ(bar->selection().selectedAudioSourceId, std::optional<std::string>("pelorin_mic"));
    bar->setVisible(true);
    // The tap is given to the bar's controller here, which opens the popover, and not to the
    // window's handler as in the test of the native selections, where "micTapped" changes the
    // selected source.
    bar->handleBarAction("micTapped", std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return bar->currentPopover() && bar->currentPopover()->isVisible(); }));
    // Gathers the ids of all marked rows, so comparing with a list of one also proves that no
    // second row is marked.
    std::vector<std::string> marked;
    for (auto* row : bar->currentPopover()->rows())
        if (row->option().isSelected) marked.push_back(row->option().id);
    EXPECT_EQ(marked, std::vector<std::string>{"pelorin_mic"}) << "the popover marks the UI's microphone";
    bar->closePopover();
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "mic"}, {"id", "__none__"}}));
    ASSERT_TRUE(pumpUntil([&] { return !lit(view->micButton); }));
    // Switching the microphone off dims the button, but the bar's selection keeps the text
    // "__none__" and does not become empty.
    EXPECT_EQ(bar->selection().selectedAudioSourceId, std::optional<std::string>("__none__"));

    // A camera chosen in the UI lights the camera button; no camera dims it.
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "camera"}, {"id", "cam-1"}}));
    ASSERT_TRUE(pumpUntil([&] { return lit(view->cameraButton); }));
    EXPECT_EQ(bar->selection().selectedCamId, std::optional<std::string>("cam-1"));
    // For the camera a null id means none, unlike the microphone's "__none__".
    sendFromNative(h, "nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", "camera"}, {"id", engine::EncodableValue()}}));
    ASSERT_TRUE(pumpUntil([&] { return !lit(view->cameraButton); }));

    // isVisibleTo asks whether the button would show if the view itself were shown, so the check
    // does not depend on the bar being on screen.
    EXPECT_FALSE(view->updateButton->isVisibleTo(view));
    h.bridge->updateAvailable().setValue(true);
    EXPECT_TRUE(pumpUntil([&] { return view->updateButton->isVisibleTo(view); })) << "a found update shows its button";
}

// A change of "Record target" alone, picked with real clicks in the sidebar, reaches the bar.
TEST(HomeBindings, TheBarLightsTheTargetPickedInTheSidebar) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("bar_target");
    ASSERT_TRUE(h.ready());
    PreRecordingBarView* view = h.window->preRecordingBarController()->barView();
    const QColor accent = view->accentTint();
    auto* picker = h.find<ui::PlatformDropdown>("source_target_picker");
    ASSERT_TRUE(picker);
    struct Row {
        const char* label;
        BarButton* lit;
    };
    // "Chosen screen" comes twice, once after the area and once after the window, so the display
    // button has to take the light over from either of the other two.
    const Row rows[] = {
        {"Area recording", view->areaButton},
        {"Chosen screen", view->displayButton},
        {"Specific app window", view->windowButton},
        {"Chosen screen", view->displayButton},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(Clicks::pick(picker, QString::fromUtf8(row.label)));
        EXPECT_TRUE(pumpUntil([&] {
            int litCount = 0;
            // Adds 1 for each lit button. While the old and the new target are both lit the sum is
            // 2 and the wait goes on; it ends when the picked button alone is lit.
            for (BarButton* b : {view->displayButton, view->windowButton, view->areaButton}) litCount += b->tint() == accent;
            return row.lit->tint() == accent && litCount == 1;
        })) << "the bar lights only the picked target";
    }
}

TEST(HomeBindings, TheStoredTargetModeIsRestoredAndBindingTwiceIsHarmless) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    struct Row {
        const char* why;
        const char* stored;
        app::DisplayTargetMode expected;
    };
    const Row rows[] = {
        {"a stored area mode comes back", "3", app::DisplayTargetMode::areaRecording},
        {"an index out of range reads as the chosen display", "9", app::DisplayTargetMode::explicitId},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row has a home name of its own, such as "restore_3", and preferences written before
        // start-up. The stored text is pasted in as a bare JSON number, giving
        // "displayTargetMode":3 for the first row.
        RealHome h(std::string("restore_") + row.stored,
                   std::string(R"({"appLocale":"en","onboarding_seen_v1":true,"displayTargetMode":)") + row.stored + "}");
        ASSERT_TRUE(h.ready());
        EXPECT_EQ(h.home()->uiState().targetMode(), row.expected);
        EXPECT_TRUE(h.home()->uiState().hydrated());
        // Binds again after start-up has finished; the bindings must still report themselves
        // bound.
        h.home()->bindings()->bind();
        EXPECT_TRUE(h.home()->bindings()->bound());
    }
}

// Nothing could be opened on this desktop: no settings panel on the PATH, no file manager. The
// native side says so and the strip tells the user, for the settings pane offered by an error,
// "Show in Folder" and the save folder.
TEST(HomeBindings, WhatCouldNotBeOpenedIsSaid) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("nothing_opens");
    ASSERT_TRUE(h.ready());
    auto* notice = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(notice);
    // Waits for the notice to be visible with exactly this text, so an older message still on the
    // strip does not count.
    auto says = [&](const QString& text) {
        return pumpUntil([&] { return notice->isVisible() && notice->text() == text; });
    };

    // An empty directory becomes the whole PATH, so a lookup by name finds no program at all.
    const std::string emptyBin = tempFile("nothing_opens", "bin");
    std::filesystem::create_directories(emptyBin);
    // Copied into a string before setenv, since the pointer getenv returns may no longer hold the
    // old value after the variable is changed.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", emptyBin.c_str(), 1);
    h.home()->uiState().setError("SCREEN_RECORDING_PERMISSION");
    h.click("toolbar_notice_action");  // "Open Settings"
    // The outcome is kept and checked after PATH is put back. PATH belongs to the whole process,
    // so the later parts of this test and the tests after it need it restored whatever the result.
    const bool settingsSaid = says("Failed to open system settings: no settings panel is installed.");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(settingsSaid) << notice->text().toStdString();

    // xdg-open starts but finds no handler: "no method available", exit 3.
    StandInProgram xdgOpen("xdg-open", "echo 'xdg-open: no method available for opening' >&2\nexit 3");
    const std::string saved = tempFile("nothing_opens", "take.mov");
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before it is revealed.
    std::ofstream(saved) << "movie";
    h.actions().revealSavedFile(saved).detach();
    EXPECT_TRUE(says("The folder could not be opened.")) << notice->text().toStdString();
    // Both failures give the same text. Without clearing the notice, the next check would be met
    // by the message of the first one.
    h.home()->uiState().clearNotice();
    h.actions().openSaveFolder().detach();
    EXPECT_TRUE(says("The folder could not be opened.")) << notice->text().toStdString();
}

// The answer of "openSaveFolder" and "revealFile" follows the file manager's exit: one that
// fails is not shown, one that runs on (a handler that does not return) is.
TEST(HomeBindings, TheFileManagersExitDecidesWhetherTheFolderWasShown) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("file_manager_exit");
    ASSERT_TRUE(h.ready());
    auto& workspace = h.actions().scope().app.settings.workspace();
    const std::string saved = tempFile("file_manager_exit", "take.mov");
    std::ofstream(saved) << "movie";
    struct Case {
        const char* why;
        const char* body;
        bool shown;
    };
    // The second script writes its process id to $PIDFILE and then uses exec, so that sleep takes
    // over the same process and the noted id is the id of the program that runs on.
    const Case cases[] = {
        {"exits 3", "exit 3", false},
        {"runs on", "echo $$ >> \"$PIDFILE\"\nexec sleep 60", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StandInProgram xdgOpen("xdg-open", c.body);
        std::optional<bool> folderShown, fileShown;
        // The coroutine takes all it needs as parameters and captures nothing: the lambda object
        // is gone at the end of this statement, while the coroutine may still be suspended. Its
        // parameters live in the coroutine's own frame, and the file name is a copy there.
        [](app::WorkspaceSettingsController& ws, std::string file, std::optional<bool>& folder,
           std::optional<bool>& revealed) -> app::Task<void> {
            folder = co_await ws.openSaveFolder();
            revealed = co_await ws.revealFile(file);
        }(workspace, saved, folderShown, fileShown).detach();
        // The reveal is the second of two calls made one after the other, so once its answer is
        // there the folder's answer is there too and both can be read.
        ASSERT_TRUE(pumpUntil([&] { return fileShown.has_value(); }, 15000));
        EXPECT_EQ(*folderShown, c.shown);
        EXPECT_EQ(*fileShown, c.shown);
    }
}
