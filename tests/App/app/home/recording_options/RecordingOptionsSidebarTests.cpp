// The recording options sidebar bound to the real controllers and the real native side of
// this process: the lists come from the private X display and PulseAudio, the area is dragged
// out with XTest, the microphone level follows a tone played into the private PulseAudio, and
// the options lock follows a real recording. In the real window, the sidebar's card shows
// behind every tab.
#include "App/app/home/recording_options/input_monitor.h"
#include "App/app/home/recording_options/overlay_segmented.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "OptionsHarness.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ScreenPicture.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Overlays/AreaSelection/AreaSelectionCoordinator.h"
#include "tests/Frameworks/Capture/AudioTestSupport.h"
#include "tests/Runner/Overlays/OverlayTestSupport.h"

using namespace pelorin;
using namespace pelorin::app;
using pelorin::test::OptionsHarness;
using pelorin::test::pumpFor;
using pelorin::test::pumpUntil;

namespace {

// A missing label reads as "<absent>", so polls can call this while sections are being swapped,
// and a failed comparison tells a missing label from an empty one.
QString labelText(OptionsHarness& h, const char* name) {
    auto* l = h.find<ui::StyledLabel>(name);
    return l ? l->fullText() : QStringLiteral("<absent>");
}

// Counts the paint events of one widget.
struct PaintCounter : QObject {
    // The microphone test sets this back to zero once the window is quiet, so it then counts only
    // what the tone causes.
    int paints = 0;
    // The filter sits on this one widget. Paint events of its child widgets go to those children
    // and are not counted.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // Returning false passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

}  // namespace

// Walks the three tabs in turn. The Refresh Devices binding, the selected camera and the target
// mode are changed through the controllers rather than by clicks, so the test shows that open
// sections follow outside changes.
TEST(RecordingOptionsSidebar, TabsShowTheirSectionsAndTheRefreshTooltipsNameTheBinding) {
    REQUIRE_DISPLAY();
    OptionsHarness h;
    h.show();
    EXPECT_EQ(h.sidebar()->selectedTab(), 0);
    EXPECT_EQ(labelText(h, "options_header_title"), "Screen & Audio");
    EXPECT_TRUE(h.find("recording_source_section"));
    EXPECT_TRUE(h.find("recording_audio_section"));
    EXPECT_TRUE(h.find("cursor_highlight_visibility"));
    // The Refresh Devices shortcut reloads microphones and cameras, not displays.
    EXPECT_EQ(h.find("audio_refresh_button")->toolTip(), "Refresh audio devices (Ctrl+R)");
    EXPECT_EQ(h.find("source_refresh_displays_button")->toolTip(), "Refresh displays");

    // The tab's sections are swapped in response to the click, so settle() has to run before the
    // new widgets are looked up.
    h.click(h.find("options_tab_face_cam"));
    h.settle();
    EXPECT_EQ(labelText(h, "options_header_title"), "Face Cam");
    EXPECT_FALSE(h.find("recording_source_section")) << "only the selected tab's sections exist";
    EXPECT_EQ(h.find("camera_refresh_button")->toolTip(), "Refresh cameras (Ctrl+R)");
    // The private display has no camera: the placeholder, and no overlay section.
    ASSERT_FALSE(h.devices->selectedCamId());
    EXPECT_TRUE(h.find("camera_placeholder")->isVisible());
    EXPECT_FALSE(h.find("recording_overlay_section"));
    // A camera id the list lacks ("none" from the native bar) still counts as selected.
    h.devices->setCamSource(std::string("none")).detach();
    ASSERT_TRUE(pumpUntil([&] { return h.find("recording_overlay_section") != nullptr; }));
    EXPECT_FALSE(h.find("camera_placeholder")->isVisible());
    // The id "none" matches no entry in the list, so the dropdown has no name to show even though
    // a camera counts as selected.
    EXPECT_EQ(h.dropdown("camera_device_picker")->shownText(), "");

    // A rebinding of Refresh Devices shows in the tooltips without rebuilding the sidebar.
    auto* sidebar = h.sidebar();
    // With all four flags false the binding is the bare key, so the tooltip's suffix changes from
    // (Ctrl+R) to (F5).
    KeyCombination f5{Qt::Key_F5, false, false, false, false};
    h.settings.shortcuts().updateShortcut(AppShortcutAction::refreshDevices, f5).detach();
    ASSERT_TRUE(pumpUntil([&] { return h.find("camera_refresh_button")->toolTip() == "Refresh cameras (F5)"; }));
    EXPECT_EQ(h.sidebar(), sidebar);

    h.click(h.find("options_tab_output"));
    h.settle();
    EXPECT_EQ(labelText(h, "options_header_title"), "Output");
    EXPECT_TRUE(h.find("recording_capture_settings_section"));
    // Single-window mode takes the capture settings away while the output section beside them
    // stays, so this change rebuilds part of the tab and not all of it.
    h.ui.setTargetMode(app::DisplayTargetMode::singleAppWindow);
    ASSERT_TRUE(pumpUntil([&] { return !h.find("recording_capture_settings_section"); }));
    EXPECT_TRUE(h.find("recording_output_section"));

    // Back on the first tab, the sections are made anew.
    h.click(h.find("options_tab_screen_audio"));
    h.settle();
    EXPECT_TRUE(h.find("recording_audio_section"));
}

// Follows a choice both ways: the controller's display list fills the dropdown, and a pick in the
// dropdown is read back from the native recorder itself rather than from the controller.
TEST(RecordingOptionsSidebar, DisplaysComeFromTheNativeSideAndAPickReachesIt) {
    REQUIRE_DISPLAY();
    OptionsHarness h;
    h.show();
    ASSERT_FALSE(h.devices->displays().empty());
    // A copy, so the later comparisons hold even if the controller reloads its list in the
    // meantime.
    const DisplayInfo first = h.devices->displays().front();
    auto* picker = h.dropdown("source_display_picker");
    ASSERT_TRUE(picker);
    // The dropdown puts "Main display" ahead of the real displays: one display gives two labels,
    // and the first real one is at index 1.
    ASSERT_TRUE(pumpUntil([&] { return picker->labels().size() == int(h.devices->displays().size()) + 1; }));
    EXPECT_EQ(picker->labels().front(), "Main display");
    EXPECT_EQ(picker->labels().at(1), RecordingSourceSection::displayLabel(first));
    EXPECT_EQ(picker->shownText(), RecordingSourceSection::displayLabel(first));

    ASSERT_TRUE(h.pick(picker, "Main display"));
    // "Main display" is stored natively as no id at all, so the test waits for the optional to
    // become empty, not for some particular id.
    ASSERT_TRUE(pumpUntil([&] { return !h.native.window->screenRecorder().selectedDisplayID(); }));
    EXPECT_EQ(picker->shownText(), "Main display");
    ASSERT_TRUE(h.pick(picker, RecordingSourceSection::displayLabel(first)));
    // Waits for a value first, because the next line dereferences the optional.
    ASSERT_TRUE(pumpUntil([&] { return h.native.window->screenRecorder().selectedDisplayID().has_value(); }));
    EXPECT_EQ(int64_t(*h.native.window->screenRecorder().selectedDisplayID()), first.id);
}

// Takes one area through its whole life: choosing area mode, dragging on the native overlay,
// reading the summary, revealing, then clearing. Each step is polled, since the result has to come
// back from the native side before the sidebar can show it.
TEST(RecordingOptionsSidebar, AnAreaDraggedOutNativelyIsSummarisedRevealedAndCleared) {
    REQUIRE_DISPLAY();
    test::OverlayInput input;
    ASSERT_TRUE(input.ok());
    OptionsHarness h;
    h.show();
    ASSERT_TRUE(h.pick(h.dropdown("source_target_picker"), "Area recording"));
    ASSERT_TRUE(pumpUntil([&] { return h.ui.targetMode() == app::DisplayTargetMode::areaRecording; }));
    // The button is looked up before its visibility is asked for, because it may not exist yet
    // when the mode has just changed.
    ASSERT_TRUE(pumpUntil([&] { return h.find("source_pick_area_button") && h.find("source_pick_area_button")->isVisible(); }));
    EXPECT_EQ(labelText(h, "source_area_summary"), "No area selected");

    h.click(h.find("source_pick_area_button"));
    ASSERT_TRUE(pumpUntil([] { return currentAreaSelection() != nullptr; }));
    // Every selection window has to be on screen before the drag, otherwise the pointer events
    // could land on whatever lies beneath.
    for (auto [id, w] : currentAreaSelection()->windows()) ASSERT_TRUE(test::waitShown(w));
    const auto screen = *OverlayScreens::main();
    const gfx::Rect& F = screen.frame;
    // The drag runs from 100 to 500 across and from 180 to 480 away from the frame's maxY edge.
    // That gives 500 - 100 = 400 wide and 480 - 180 = 300 high, and the summary's origin (100,
    // 180) is the corner where the drag starts.
    input.drag({F.x + 100, F.maxY() - 180}, {F.x + 500, F.maxY() - 480});
    ASSERT_TRUE(pumpUntil([&] { return h.overlay->areaRect().has_value(); }, kMinuteMs)) << "no area was dragged out";
    // The display id is dereferenced only after the wait above has seen an area. The number comes
    // from the controller, so the text holds whatever id the X display has.
    const QString summary = QStringLiteral("Display %1: 400x300 at (100, 180)").arg(qint64(*h.overlay->areaDisplayId()));
    EXPECT_TRUE(pumpUntil([&] { return labelText(h, "source_area_summary") == summary; }, kMinuteMs))
        << "the summary is not \"" << summary.toStdString() << "\" but \"" << labelText(h, "source_area_summary").toStdString() << "\"";
    ASSERT_TRUE(h.find("source_change_area_button"));
    EXPECT_TRUE(h.find("source_reveal_area_button")->isVisible());
    // Reveal is followed by Clear with no wait between them, so clearing has to work straight
    // after a reveal.
    h.click(h.find("source_reveal_area_button"));
    h.click(h.find("source_clear_area_button"));
    // Clearing is checked in three places, each with its own poll: the controller's rectangle, the
    // sidebar's text and the native side's stored preference. They need not change at the same
    // moment.
    ASSERT_TRUE(pumpUntil([&] { return !h.overlay->areaRect(); }, kMinuteMs)) << "the area was not cleared";
    EXPECT_TRUE(pumpUntil([&] { return labelText(h, "source_area_summary") == "No area selected"; }, kMinuteMs))
        << "the summary is still \"" << labelText(h, "source_area_summary").toStdString() << "\"";
    EXPECT_TRUE(pumpUntil([&] { return !h.native.window->screenRecorder().prefs().areaRect(); }, kMinuteMs))
        << "the stored area was not removed";
}

// Picks the private server's microphone, plays a tone into the sink behind it and watches the
// level bar move, while paint counters on three controls outside the monitor show that the rest of
// the sidebar stays still.
TEST(RecordingOptionsSidebar, TheMicrophoneLevelFollowsAToneAndRepaintsOnlyTheMonitor) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    OptionsHarness h;
    h.show();
    auto* picker = h.dropdown("audio_input_picker");
    // "No audio" is an entry of its own, so more than one label means that at least one real
    // microphone has been listed.
    ASSERT_TRUE(pumpUntil([&] { return picker && picker->isVisible() && picker->labels().size() > 1; }, 10000));
    EXPECT_EQ(picker->labels().front(), "No audio");
    QString micLabel;
    // The dropdown is driven by visible names while the device is known by its id, so the name is
    // looked up from the id first.
    for (const auto& a : h.devices->audioSources())
        if (a.id == "pelorin_mic") micLabel = QString::fromStdString(a.name);
    ASSERT_FALSE(micLabel.isEmpty()) << "the private PulseAudio's virtual microphone is listed";
    ASSERT_TRUE(picker->labels().contains(micLabel));

    ASSERT_TRUE(h.pick(picker, micLabel));
    ASSERT_TRUE(pumpUntil([&] { return h.devices->selectedAudioSourceId() == "pelorin_mic"; }));
    auto* audio = h.sidebar()->audioSection();
    // The monitor is awaited separately, because it may appear only after the controller has taken
    // the new selection.
    ASSERT_TRUE(pumpUntil([&] { return audio->monitor() != nullptr; }));
    InputMonitor* monitor = audio->monitor();
    auto* source = h.sidebar()->sourceSection();
    // The counters go on the target picker, the microphone picker and one cursor highlight
    // segment, which lie outside the monitor and should not repaint for a level.
    PaintCounter targetPaints(h.find("source_target_picker"));
    PaintCounter micPaints(picker);
    PaintCounter cursorPaints(h.find("cursor_highlight_visibility_off"));
    // Picking the microphone repaints the controls by itself. Those paints are let through before
    // the counters go back to zero, otherwise they would be blamed on the tone.
    pumpFor(300);
    targetPaints.paints = micPaints.paints = cursorPaints.paints = 0;

    {
        // The player lives in its own block, so the level has to rise while it still exists, and
        // it is gone before the checks below.
        test::audio::TonePlayer tone("pelorin_mic_sink", 1000, 3.0, 0.5);
        ASSERT_TRUE(tone.started());
        ASSERT_TRUE(pumpUntil([&] { return monitor->levelBar()->level() > 0.3; }, 15000));
    }
    EXPECT_GT(monitor->level().dbfs, -12.0);
    EXPECT_EQ(audio->monitor(), monitor) << "a level never rebuilds the monitor";
    EXPECT_EQ(h.sidebar()->sourceSection(), source);
    // Shows that the level bar really did paint. Without this, the zero counts below would also
    // pass if nothing had been drawn at all.
    EXPECT_GT(monitor->levelBar()->paintCount(), 0);
    EXPECT_EQ(targetPaints.paints, 0) << "levels repaint the monitor alone";
    EXPECT_EQ(micPaints.paints, 0);
    EXPECT_EQ(cursorPaints.paints, 0) << "nor the cursor highlight control below it";
}

// Each click is followed by a wait on the overlay controller's value and, where the section
// changes shape, by a second wait on the widget, since the controller may change before the
// sidebar has caught up.
TEST(RecordingOptionsSidebar, CursorAndOverlayModesGoThroughTheOverlayController) {
    REQUIRE_DISPLAY();
    OptionsHarness h;
    h.show();
    h.click(h.find("cursor_highlight_visibility_while_recording"));
    ASSERT_TRUE(pumpUntil([&] { return h.overlay->cursorMode() == OverlayMode::whileRecording; }));
    ASSERT_TRUE(pumpUntil([&] { return h.find("cursor_highlight_hint") != nullptr; }));
    EXPECT_EQ(labelText(h, "cursor_highlight_hint"), "Cursor highlight is active only when recording.");
    EXPECT_EQ(h.find<OverlaySegmented>("cursor_highlight_visibility")->mode(), OverlayMode::whileRecording);
    h.click(h.find("cursor_highlight_visibility_off"));
    ASSERT_TRUE(pumpUntil([&] { return h.overlay->cursorMode() == OverlayMode::off; }));
    EXPECT_EQ(h.overlay->cursorLinked(), true) << "off stores (false, true)";

    // Without a selected camera the Face Cam tab shows its placeholder and no overlay section. An
    // id of "none" is enough to bring the section up on a display that has no camera.
    h.devices->setCamSource(std::string("none")).detach();
    h.click(h.find("options_tab_face_cam"));
    ASSERT_TRUE(pumpUntil([&] { return h.find("overlay_visibility_always_on") != nullptr; }));
    h.click(h.find("overlay_visibility_always_on"));
    ASSERT_TRUE(pumpUntil([&] { return h.overlay->overlayMode() == OverlayMode::alwaysOn; }));
    ASSERT_TRUE(pumpUntil([&] { return h.find("overlay_details")->isVisible(); }));
    h.click(h.find("overlay_corner_top_left"));
    ASSERT_TRUE(pumpUntil([&] { return h.overlay->overlayPosition() == OverlayPosition::topLeft; }));
    ASSERT_TRUE(h.pick(h.dropdown("overlay_shape_picker"), "Rounded Rect"));
    ASSERT_TRUE(pumpUntil([&] { return h.overlay->overlayShape() == OverlayShape::roundedRect; }));
    // The slider is not touched in this test, so 0.15 is what the controller holds once the shape
    // has been picked. The slider itself is then expected to be visible for this shape.
    EXPECT_DOUBLE_EQ(h.overlay->overlayRoundness(), 0.15);
    h.settle();
    EXPECT_TRUE(h.find("overlay_roundness_slider")->isVisible());
    h.click(h.find("overlay_visibility_off"));
    // Turning the overlay off hides the details but keeps the widget, so it can still be looked up
    // and asked for its visibility.
    ASSERT_TRUE(pumpUntil([&] { return !h.find("overlay_details")->isVisible(); }));
}

TEST(RecordingOptionsSidebar, SettingsPicksAreStoredAndReachTheNativeSide) {
    REQUIRE_DISPLAY();
    OptionsHarness h;
    h.show();
    h.click(h.find("options_tab_output"));
    h.settle();
    ASSERT_TRUE(h.pick(h.dropdown("output_frame_rate_picker"), "60 FPS"));
    ASSERT_TRUE(h.pick(h.dropdown("output_auto_stop_picker"), "5 min"));
    ASSERT_TRUE(pumpUntil([&] { return h.settings.recording().captureFrameRate() == 60; }));
    // One pick of "5 min" sets two stored values, the enabled flag and the duration. The test
    // waits for the flag and then compares the duration.
    ASSERT_TRUE(pumpUntil([&] { return h.settings.recording().autoStopEnabled(); }));
    EXPECT_EQ(h.settings.recording().autoStopAfter(), std::chrono::minutes(5));
    // The old value is read first and the test expects its opposite, so it does not depend on
    // which default the setting has.
    const bool before = h.settings.recording().excludeRecorderAppFromCapture();
    h.click(h.find("output_exclude_recorder_switch"));
    ASSERT_TRUE(pumpUntil([&] { return h.settings.recording().excludeRecorderAppFromCapture() != before; }));
    h.settle();
    EXPECT_EQ(h.find<ui::PlatformSwitch>("output_exclude_recorder_switch")->value(), !before);
    // Checks again after the switch has changed, so an update of one setting must leave another
    // picker's shown choice alone.
    EXPECT_EQ(h.dropdown("output_auto_stop_picker")->shownText(), "5 min");
}

// Follows the lock through a real recording: on at the start call, still on while recording and
// across a tab change, still on while a preview opens, and off once the workflow is idle.
TEST(RecordingOptionsSidebar, OptionsLockFromTheStartCallUntilTheWorkflowSettles) {
    REQUIRE_DISPLAY();
    OptionsHarness h;
    // The native side keeps its target mode between tests: record the chosen screen.
    ASSERT_TRUE(test::await(h.bridge.setDisplayTargetMode(int(app::DisplayTargetMode::explicitId))));
    h.show();
    auto* target = h.dropdown("source_target_picker");
    ASSERT_TRUE(target->isEnabled());

    h.recording->startRecording().detach();
    // The lock holds from the start call on, before the recording runs.
    ASSERT_TRUE(pumpUntil([&] { return !target->isEnabled(); }))
        << "phase " << int(h.recording->phase()) << " " << h.recording->state().errorCode.value_or("")
        << h.recording->state().errorMessage.value_or("");
    EXPECT_TRUE(h.recording->recordingOptionsLocked());
    // Locking and recording are two separate moments. The longer limit leaves time for the real
    // capture to start.
    ASSERT_TRUE(pumpUntil([&] { return h.recording->isRecording(); }, 15000));
    h.settle();
    EXPECT_FALSE(h.dropdown("source_display_picker")->isEnabled());
    EXPECT_FALSE(h.find("source_refresh_displays_button")->isEnabled());
    EXPECT_FALSE(h.find("audio_input_picker")->isEnabled());
    EXPECT_FALSE(h.find("audio_system_audio_switch")->isEnabled());
    EXPECT_TRUE(h.find("cursor_highlight_visibility")->isEnabled()) << "the cursor highlight stays usable";
    // The tab change makes new sections while the lock is already on, so they have to come up
    // disabled. The target picker found earlier belongs to the first tab and must not be used from
    // here on.
    h.click(h.find("options_tab_output"));
    h.settle();
    EXPECT_FALSE(h.dropdown("output_frame_rate_picker")->isEnabled());
    EXPECT_FALSE(h.find("output_exclude_recorder_switch")->isEnabled());

    h.recording->stopRecording().detach();
    ASSERT_TRUE(pumpUntil([&] { return h.recording->phase() != WorkflowPhase::recording &&
                                       h.recording->phase() != WorkflowPhase::stoppingRecording; }, 15000));
    // The preview is never mounted here: closing it brings the workflow back to idle.
    ASSERT_TRUE(pumpUntil([&] { return h.recording->phase() == WorkflowPhase::openingPreview ||
                                       h.recording->phase() == WorkflowPhase::idle; }, 15000));
    // Any phase other than idle must still hold the lock. If the workflow is at openingPreview
    // here, the options have to be locked; if it is already idle, nothing more is asked.
    EXPECT_TRUE(h.recording->phase() == WorkflowPhase::idle || h.recording->recordingOptionsLocked());
    h.recording->closePreview().detach();
    ASSERT_TRUE(pumpUntil([&] { return h.recording->phase() == WorkflowPhase::idle; }, 15000));
    // The phase can reach idle before the widgets hear of it, so the first control is polled. Once
    // it is enabled, the second is checked directly.
    ASSERT_TRUE(pumpUntil([&] { return h.dropdown("output_frame_rate_picker")->isEnabled(); }));
    EXPECT_TRUE(h.find("output_exclude_recorder_switch")->isEnabled());
}

// Uses canned native answers, keyed by method name, to make a device refuse. The answers are read
// as calls arrive, so swapping one just before a pick makes that pick fail while the earlier
// selection stands.
TEST(RecordingOptionsSidebar, ARefusedMicrophoneOrCameraPutsBackThePreviousChoiceAndKeepsTheError) {
    REQUIRE_DISPLAY();
    test::StubOptionsHarness h;
    using test::Answer;
    using test::emap;
    engine::EncodableList mics{emap({{"id", "a"}, {"name", "Mic A"}}), emap({{"id", "b"}, {"name", "Mic B"}})};
    engine::EncodableList cams{emap({{"id", "c1"}, {"name", "Cam 1"}}), emap({{"id", "c2"}, {"name", "Cam 2"}})};
    h.native.answers["getAudioSources"] = Answer::of(engine::EncodableValue(mics));
    h.native.answers["getVideoSources"] = Answer::of(engine::EncodableValue(cams));
    // Both lists are awaited before a microphone is set, so the ids "a" and "b" are already known
    // when the selection is made.
    ASSERT_TRUE(test::await(h.devices->reloadAudioSources()));
    ASSERT_TRUE(test::await(h.devices->reloadCameras()));
    h.devices->setAudioSource(std::string("a")).detach();
    h.show();
    auto* mic = h.dropdown("audio_input_picker");
    ASSERT_TRUE(pumpUntil([&] { return mic->shownText() == "Mic A"; }));

    // Set only now, after "Mic A" is shown. Had it been in place earlier, the first selection
    // would have been refused too and there would be no previous choice to go back to.
    h.native.answers["setAudioSource"] = Answer::fail("DEVICE_BUSY", "in use");
    ASSERT_TRUE(h.pick(mic, "Mic B"));
    // The error is the sign that the refusal has come back. Looking at the dropdown sooner could
    // pass merely because the pick had not yet been handled.
    ASSERT_TRUE(pumpUntil([&] { return h.devices->errorMessage().has_value(); }));
    h.settle();
    EXPECT_EQ(mic->shownText(), "Mic A");
    EXPECT_EQ(h.devices->selectedAudioSourceId(), "a");

    h.click(h.find("options_tab_face_cam"));
    h.settle();
    auto* cam = h.dropdown("camera_device_picker");
    ASSERT_EQ(cam->shownText(), "Cam 1");
    h.native.answers["setVideoSource"] = Answer::fail("CAMERA_DENIED");
    // The microphone's error is still held here. Unless it is cleared, the wait below would end at
    // once on the old error, before the camera had been refused.
    h.devices->clearError();
    ASSERT_TRUE(h.pick(cam, "Cam 2"));
    ASSERT_TRUE(pumpUntil([&] { return h.devices->errorMessage().has_value(); }));
    h.settle();
    EXPECT_EQ(cam->shownText(), "Cam 1");
    // The camera's failure carries a code and no text, and the code itself then becomes the error
    // message.
    EXPECT_EQ(h.devices->errorMessage(), std::optional<std::string>("CAMERA_DENIED")) << "the error stays for the toolbar";
}

// The X server's picture of the real window: on every tab, in light and dark, the body's empty
// top margin shows the colour of the card beside it (the column's margin), not the window's; and
// the rail's tint lies under the rail, on the right in Arabic, while the column keeps the card's
// colour at both its edges.
TEST(RecordingOptionsSidebar, EveryTabShowsItsCardsColour) {
    REQUIRE_DISPLAY();
    // Three locales by two themes make six windows, and three tabs in each make eighteen pictures.
    // The traces name the combination when a check fails.
    for (const char* locale : {"en", "ro", "ar"})
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(std::string(locale) + " " + theme);
            // The second argument is the window's starting settings as JSON, for example
            // {"appLocale":"en","onboarding_seen_v1":true,"themeMode":"light"}, so locale and
            // theme are fixed before the window exists.
            pelorin::test::RealHome h(std::string("options-card-") + locale + "-" + theme,
                                      std::string(R"({"appLocale":")") + locale +
                                          R"(","onboarding_seen_v1":true,"themeMode":")" + theme + "\"}");
            ASSERT_TRUE(h.ready());
            for (const char* tab : {"options_tab_screen_audio", "options_tab_face_cam", "options_tab_output"}) {
                SCOPED_TRACE(tab);
                h.click(tab);
                QWidget* body = h.find("options_body");
                QWidget* rail = h.find("options_rail");
                ASSERT_TRUE(body && rail);
                // The points below are in window coordinates and index this picture directly, so
                // one widget unit has to equal one picture pixel.
                const QImage picture = pelorin::test::settledPicture(h.window.get());
                const QPoint top = body->mapTo(h.window.get(), QPoint(body->width() / 2, 4));
                QWidget* column = body->parentWidget();
                // The body's y is measured inside the column, so adding 4 puts this sample on the
                // same row as the one in the body. The two then differ only in x: mid-body against
                // 8 from the column's left edge.
                const QPoint margin = column->mapTo(h.window.get(), QPoint(8, body->y() + 4));
                const std::string card = QColor(picture.pixel(margin)).name().toStdString();
                EXPECT_EQ(QColor(picture.pixel(top)).name().toStdString(), card);

                // Below the last tab: the rail's own colour where the rail is, and the card's
                // (one colour across a row) at both edges of the column.
                const bool rtl = rail->isRightToLeft();
                EXPECT_EQ(rtl, std::string(locale) == "ar");
                // Twelve above the rail's bottom. The same y is used inside the rail and inside
                // the column, so the samples share a window row as long as both start at the same
                // height.
                const int y = rail->height() - 12;
                const QPoint inRail = rail->mapTo(h.window.get(), QPoint(rail->width() / 2, y));
                // Right to left swaps the two edges. In a column 300 wide the rail's side is
                // sampled at x 4 and the far side at 296; in Arabic it is 296 and 4.
                const QPoint besideRail = column->mapTo(h.window.get(), QPoint(rtl ? column->width() - 4 : 4, y));
                const QPoint farEdge = column->mapTo(h.window.get(), QPoint(rtl ? 4 : column->width() - 4, y));
                const std::string railColour = pelorin::ui::themeOf(rail).colorScheme.surface.name().toStdString();
                EXPECT_EQ(QColor(picture.pixel(inRail)).name().toStdString(), railColour) << "rail at x " << inRail.x();
                const std::string cardRow = QColor(picture.pixel(besideRail)).name().toStdString();
                EXPECT_EQ(QColor(picture.pixel(farEdge)).name().toStdString(), cardRow)
                    << "column edges at x " << besideRail.x() << " and " << farEdge.x();
                // Only the dark theme has to tell rail and card apart. In light the two colours
                // may be equal, and the checks above still hold.
                if (std::string(theme) == "dark") {
                    EXPECT_NE(cardRow, railColour) << "the rail stands out from the card";
                }
            }
            // Saved once per locale, in the dark pass, because the call itself covers both themes.
            // The window is still on the Output tab, the last one clicked.
            if (std::string(theme) == "dark") h.saveShotsInBothThemes(std::string("options-sidebar-") + locale);
        }
}
