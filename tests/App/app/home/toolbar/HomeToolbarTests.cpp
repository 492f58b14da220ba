// The toolbar's rules: which notice or error the strip shows, the pills' texts, when Export
// is offered, and the export lane; the strip slides in and out.
#include "App/app/home/toolbar/home_toolbar.h"
#include "App/app/home/toolbar/toolbar_parts.h"
#include "App/app/home/toolbar/toolbar_status_strip.h"
#include "tests/App/app/home/HomeScopeFixture.h"

#include <QLabel>

using namespace pelorin;
using namespace pelorin::test;
using app::HomeUiNotice;
using app::HomeUiNoticeTone;
using app::ToolbarMessageTone;

TEST(HomeToolbar, ExportProgressText) {
    struct Row {
        const char* why;
        std::optional<double> progress;
        const char* text;
    };
    const Row rows[] = {
        {"unknown progress", std::nullopt, "Exporting..."},
        {"rounded to a whole percent", 0.424, "Exporting... 42%"},
        {"clamped above 1", 1.7, "Exporting... 100%"},
        {"clamped below 0", -0.2, "Exporting... 0%"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(app::exportProgressText("Exporting... ", row.progress), row.text);
    }
}

TEST(HomeToolbar, TheNoticeWinsOverErrorsAndDismissClearsThemAll) {
    REQUIRE_DISPLAY();
    HomeScopeFixture f;
    app::HomeToolbar toolbar("Pelorin", f.actions);
    // A device error alone shows mapped, in the error tone.
    f.native.answers["setAudioSource"] = Answer::fail("UNKNOWN_AUDIO_DEVICE");
    ASSERT_TRUE(await(f.devices.setAudioSource(std::string("gone"))));
    ASSERT_TRUE(f.devices.errorMessage());
    auto shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tone, ToolbarMessageTone::error);

    // An info notice takes its place and, gone after 4 s, the error is back.
    f.ui.setNotice(HomeUiNotice{QString("Saved"), std::nullopt, HomeUiNoticeTone::info, std::nullopt});
    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Saved");
    EXPECT_EQ(shown->tone, ToolbarMessageTone::info);
    f.clock.advance(4000);
    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tone, ToolbarMessageTone::error);

    // A notice of spaces shows nothing, and no error takes its place while it is current.
    f.ui.setNotice(HomeUiNotice{QString("   "), std::nullopt, HomeUiNoticeTone::warning, std::nullopt});
    toolbar.refresh();
    EXPECT_FALSE(toolbar.statusStrip()->hasContent());

    // An error code notice maps through the table; dismiss clears the notice and every error.
    f.ui.setError("SCREEN_RECORDING_PERMISSION");
    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->action);
    EXPECT_EQ(shown->action->label, "Open Settings");
    shown->action->onPressed();
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("openSystemSettings") == 1; }));
    EXPECT_EQ(*f.native.callsOf("openSystemSettings")[0].arguments.find("pane")->asString(), "screen");
    shown->onDismiss();
    EXPECT_FALSE(f.ui.notice());
    EXPECT_FALSE(f.devices.errorMessage());
    EXPECT_FALSE(toolbar.noticePresentation());
}

TEST(HomeToolbar, AStartRefusalShowsItsMappedTextAndPillsFollowTheRecording) {
    REQUIRE_DISPLAY();
    HomeScopeFixture f;
    app::HomeToolbar toolbar("Pelorin", f.actions);
    toolbar.show();
    f.native.answers["startRecording"] = Answer::fail("NO_AREA_SELECTED");
    auto start = f.recording.startRecording();
    ASSERT_TRUE(await(start));
    auto shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Please select an area to record first.");
    EXPECT_TRUE(pumpUntil([&] { return toolbar.statusAreaOpen(); }));
    shown->onDismiss();
    EXPECT_FALSE(f.recording.state().hasError());
    EXPECT_FALSE(toolbar.statusAreaOpen()) << "the last lane went: the strip slides out";

    // Recording with auto-stop after 10 minutes, 9:30 in.
    f.native.answers.erase("startRecording");
    ASSERT_TRUE(await(f.settings.recording().updateAutoStopEnabled(true)));
    f.recording.startRecording().detach();
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 2; }));
    f.sendOfSession("recordingStarted");
    ASSERT_TRUE(f.recording.isRecording());
    f.clock.advance(570'000);
    auto* pill = toolbar.findChild<app::ToolbarPill*>("toolbar_recording_pill");
    auto* autoStop = toolbar.findChild<app::ToolbarPill*>("toolbar_auto_stop_pill");
    EXPECT_EQ(pill->text(), "00:09:30");
    EXPECT_EQ(autoStop->text(), "Stop in 00:00:30");
    EXPECT_TRUE(pill->isVisible());
    EXPECT_FALSE(toolbar.findChild<QWidget*>("toolbar_export_button")->isVisible());
}

// A full disk tells the same words whether a stop's answer or the failure event brings it: the
// disk is full, not the system's message.
TEST(HomeToolbar, AFullDiskSaysTheDiskIsFullFromTheStopsAnswerAsFromTheFailureEvent) {
    REQUIRE_DISPLAY();
    HomeScopeFixture f;
    app::HomeToolbar toolbar("Pelorin", f.actions);
    const std::string diskFull = "The recording was not saved: the disk is full. Free some space, then record again.";
    const std::string systemWords = "Closing the movie failed: No space left on device";
    f.recording.startRecording().detach();
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
    f.sendOfSession("recordingStarted");
    f.native.answers["stopRecording"] = Answer::fail("DISK_FULL", systemWords);
    ASSERT_TRUE(await(f.recording.stopRecording()));
    auto shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message.toStdString(), diskFull) << "from the stop's answer";

    f.sendOfSession("recordingFailed", {{"code", EncodableValue("DISK_FULL")}, {"error", EncodableValue(systemWords)}});
    EXPECT_EQ(f.recording.phase(), app::WorkflowPhase::idle);
    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message.toStdString(), diskFull) << "from the event";
}

// A recording an error stopped: why it stopped shows before the preview's own warning (missing
// cursor data), which follows once that is dismissed; what the user does next shows at once.
TEST(HomeToolbar, TheReasonAFailedRecordingWasKeptComesBeforeThePreviewsWarning) {
    REQUIRE_DISPLAY();
    HomeScopeFixture f;
    app::HomeToolbar toolbar("Pelorin", f.actions);
    f.recording.startRecording().detach();
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
    f.sendOfSession("recordingStarted");
    f.sendOfSession("recordingFailed", {{"code", EncodableValue("RECORDING_ERROR")},
                                        {"error", EncodableValue("No space left on device")},
                                        {"path", EncodableValue("/tmp/kept.mov")}});
    ASSERT_TRUE(f.recording.state().keptAfterError);
    f.ui.setNotice(HomeUiNotice{QString("Cursor data is missing. Cursor effects are disabled."), std::nullopt,
                                HomeUiNoticeTone::warning, std::nullopt});
    auto shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->message.contains("No space left on device")) << shown->message.toStdString();
    EXPECT_TRUE(shown->message.contains("was kept"));

    // An export finished meanwhile says so at once; the reason is back after it.
    f.ui.setNotice(HomeUiNotice{QString("Exported"), std::nullopt, HomeUiNoticeTone::success, std::nullopt});
    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Exported");
    f.ui.setNotice(HomeUiNotice{QString("Cursor data is missing. Cursor effects are disabled."), std::nullopt,
                                HomeUiNoticeTone::warning, std::nullopt});

    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    shown->onDismiss();
    shown = toolbar.noticePresentation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Cursor data is missing. Cursor effects are disabled.") << "the warning follows";
}
