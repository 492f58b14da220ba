// Recording from the home screen on the real display and native side: the hero button records
// a movie with its two sidecars and the toolbar shows the elapsed time; auto-stop ends a
// recording by itself; an area target without an area shows its error until dismissed; the
// countdown alone fills the middle and Escape cancels it before anything records; the second of two monitors records at its
// own size and shows its own pixels.
#include "App/app/home/toolbar/home_toolbar.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/shell/hero_panel.h"
#include "App/app/home/toolbar/toolbar_parts.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/home/ShownWith.h"
#include "tests/App/app/home/RealInput.h"
#include "tests/App/app/home/ScreenPicture.h"
#include "tests/Frameworks/Capture/AudioTestSupport.h"
#include "tests/Runner/Capture/ExportProbe.h"
#include "tests/support/XrandrMonitor.h"
#include "tests/support/SmallDisk.h"
#include "tests/Frameworks/Capture/VideoTestSupport.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/wrapping_label.h"

#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Media/VideoTrackEnd.h"
#include "Runner/Services/AppPaths.h"

#include <QMenu>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

using namespace pelorin;
using namespace pelorin::test;
using app::WorkflowPhase;
namespace fs = std::filesystem;

namespace {

std::string withExtension(const std::string& movie, const std::string& ext) {
    return (fs::path(movie).replace_extension(ext)).string();
}

// An environment variable set for one test and put back after it.
struct ScopedEnv {
    const char* variable;
    std::optional<std::string> before;
    ScopedEnv(const char* v, const std::string& value) : variable(v) {
        if (const char* b = std::getenv(v)) before = b;
        setenv(v, value.c_str(), 1);
    }
    ~ScopedEnv() { before ? setenv(variable, before->c_str(), 1) : unsetenv(variable); }
};

// How far the last line of text painted in `label` (on the X server) stands from the label's
// leading edge: its left in a left-to-right window, its right in a right-to-left one.
int lastLineLeadingGap(RealHome& h, const QWidget* label) {
    const QImage picture = settledPicture(h.window.get());
    const QRect box = QRect(label->mapTo(h.window.get(), QPoint(0, 0)), label->size()) & picture.rect();
    const QRgb ground = groundColour(picture, box);
    auto ink = [&](int x, int y) { return picture.pixel(x, y) != ground; };
    int bottom = -1;
    for (int y = box.bottom(); y >= box.top() && bottom < 0; --y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (ink(x, y)) bottom = y;
    if (bottom < 0) return -1;
    const int top = bottom - QFontMetrics(label->font()).height() + 4;
    int left = box.right(), right = box.left();
    for (int y = std::max(top, box.top()); y <= bottom; ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (ink(x, y)) left = std::min(left, x), right = std::max(right, x);
    return label->isRightToLeft() ? box.right() - right : left - box.left();
}

}  // namespace

TEST(HomeRecording, TheHeroButtonRecordsThreeSecondsIntoAMovieWithItsSidecars) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("hero_record");
    ASSERT_TRUE(h.ready());
    auto* button = h.find<app::HeroRecordButton>("home_record_button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "START RECORDING");
    auto* pill = h.find<app::ToolbarPill>("toolbar_recording_pill");
    ASSERT_TRUE(pill);
    EXPECT_FALSE(pill->isVisible());

    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << "phase " << int(h.recording()->phase());
    EXPECT_EQ(button->text(), "STOP");
    EXPECT_EQ(h.find<QLabel>("hero_title")->text(), "RECORDING IN PROGRESS");
    EXPECT_TRUE(pill->isVisible());
    ASSERT_TRUE(h.recordsFor(3, 3 * kMinuteMs)) << "the elapsed time ticks: " << pill->text().toStdString();
    EXPECT_TRUE(pill->text().startsWith("00:00:0")) << pill->text().toStdString();
    EXPECT_FALSE(h.find("toolbar_auto_stop_pill")->isVisible()) << "auto-stop is off";

    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 3 * kMinuteMs))
        << "the recording did not finish into a movie";
    const std::string movie = *h.recording()->state().finalizedRecordingPath;
    EXPECT_TRUE(fs::exists(movie)) << movie;
    EXPECT_GT(fs::file_size(movie), 0u);
    EXPECT_TRUE(fs::exists(withExtension(movie, ".cursor.json"))) << "cursor sidecar";
    EXPECT_TRUE(fs::exists(withExtension(movie, ".meta.json"))) << "metadata sidecar";
    EXPECT_FALSE(pill->isVisible());
    // The preview of this session replaces the hero.
    ASSERT_TRUE(pumpUntil([&] { return h.home()->shell()->currentPreview() != nullptr; }, 3 * kMinuteMs))
        << "the preview did not replace the hero";
    EXPECT_EQ(h.home()->shell()->previewKey(),
              "preview-shell-" + QString::fromStdString(*h.recording()->state().sessionId));
}

// The test window's bridge outlasts the window's own watchdogs, so a native side that a starved
// machine slows down is waited for instead of counted as failed.
TEST(HomeRecording, AStartSlowerThanTheWindowsWatchdogStillRecordsInTheTestWindow) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("slow_start");
    ASSERT_TRUE(h.ready());
    h.recording()->setCallTimeoutMs(1);
    h.click("home_record_button");
    auto startedOrFailed = [&] { return h.recording()->phase() == WorkflowPhase::recording || h.recording()->state().hasError(); };
    ASSERT_TRUE(pumpUntil(startedOrFailed, RealHome::kStateCapMs)) << "the start never ended: " << h.workflowText();
    ASSERT_EQ(h.recording()->phase(), WorkflowPhase::recording) << h.workflowText();
    h.click("home_record_button");
    auto finishedOrFailed = [&] { return h.recording()->state().finalizedRecordingPath || h.recording()->state().hasError(); };
    ASSERT_TRUE(pumpUntil(finishedOrFailed, RealHome::kStateCapMs)) << "the stop never ended: " << h.workflowText();
    EXPECT_TRUE(h.recording()->state().finalizedRecordingPath) << h.workflowText();
}

TEST(HomeRecording, AutoStopEndsTheRecordingByItself) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("auto_stop");
    ASSERT_TRUE(h.ready());
    ASSERT_TRUE(await(h.settings->recording().updateAutoStopEnabled(true), 3 * kMinuteMs))
        << "the auto-stop setting was not saved";
    ASSERT_TRUE(await(h.settings->recording().updateAutoStopAfter(std::chrono::seconds(3)), 3 * kMinuteMs))
        << "the auto-stop time was not saved";
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << "the recording did not start: " << h.workflowText();
    auto* autoStop = h.find<app::ToolbarPill>("toolbar_auto_stop_pill");
    ASSERT_TRUE(pumpUntil([&] { return autoStop->isVisible(); }, 3 * kMinuteMs));
    EXPECT_TRUE(autoStop->text().startsWith("Stop in 00:00:0")) << autoStop->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 3 * kMinuteMs))
        << "no click: auto-stop stopped it";
    EXPECT_TRUE(fs::exists(*h.recording()->state().finalizedRecordingPath));
    EXPECT_FALSE(autoStop->isVisible());
}

TEST(HomeRecording, AnAreaTargetWithoutAnAreaShowsItsErrorUntilDismissed) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("no_area");
    ASSERT_TRUE(h.ready());
    ASSERT_TRUE(await(h.actions().setDisplayTargetMode(app::DisplayTargetMode::areaRecording), 3 * kMinuteMs))
        << "the area target was not set";
    ASSERT_TRUE(await(h.actions().scope().overlay.clearAreaRecordingSelection(), 3 * kMinuteMs)) << "the area was not cleared";
    h.click("home_record_button");
    auto* text = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(text);
    ASSERT_TRUE(pumpUntil([&] { return text->isVisible(); }, 3 * kMinuteMs)) << "the notice did not show";
    EXPECT_EQ(text->text(), "Please select an area to record first.");
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle);
    EXPECT_EQ(h.recording()->state().errorCode.value_or(""), "NO_AREA_SELECTED");

    h.click("toolbar_notice_dismiss");
    EXPECT_FALSE(h.recording()->state().hasError()) << "dismiss clears the workflow error";
    ASSERT_TRUE(pumpUntil([&] { return !h.find("toolbar_notice_lane")->isVisible(); }, 3 * kMinuteMs)) << "the notice did not go";
}

TEST(HomeRecording, EscapeCancelsTheCountdownAndNothingRecords) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    REQUIRE_XDOTOOL();
    RealHome h("countdown_escape");
    ASSERT_TRUE(h.ready());
    ASSERT_TRUE(await(h.settings->recording().updateCountdownEnabled(true), 3 * kMinuteMs))
        << "the countdown setting was not saved";
    ASSERT_TRUE(await(h.settings->recording().updateCountdownDuration(3), 3 * kMinuteMs)) << "the countdown length was not saved";
    h.click("home_record_button");
    auto* overlay = h.find("countdown_overlay");
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(pumpUntil([&] { return overlay->isVisible(); }, 3 * kMinuteMs)) << "the countdown did not show";
    EXPECT_EQ(h.find<QLabel>("countdown_seconds")->text(), "3");
    EXPECT_TRUE(h.actions().scope().countdown.active());
    // Only the countdown is in the middle: nothing of the hero shows through.
    for (const char* part : {"hero_title", "home_record_button", "hero_busy_layer", "hero_icon"})
        EXPECT_FALSE(h.find(part)->isVisible()) << part;

    ASSERT_TRUE(pressKeys(h.window.get(), "Escape"));
    ASSERT_TRUE(pumpUntil([&] { return !overlay->isVisible(); }, 3 * kMinuteMs)) << "Escape hides the countdown";
    EXPECT_FALSE(h.actions().scope().countdown.active());
    // Longer than the countdown would have run: still nothing records.
    pumpFor(3500);
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle);
    EXPECT_FALSE(h.recording()->isRecording());
    EXPECT_FALSE(h.recording()->state().sessionId.has_value()) << "no start call went out";
    EXPECT_EQ(h.find<app::HeroRecordButton>("home_record_button")->text(), "START RECORDING");
    EXPECT_TRUE(h.find("hero_title")->isVisible());
    EXPECT_TRUE(h.find("home_record_button")->isEnabled());
}

TEST(HomeRecording, TheSecondOfTwoMonitorsRecordsAtItsOwnSizeWithItsOwnPixels) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    // The 1920x1080 screen split into two monitors side by side.
    ScopedXrandrMonitor left("PELORIN_LEFT", "960/254x1080/286+0+0");
    ScopedXrandrMonitor right("PELORIN_RIGHT", "960/254x1080/286+960+0");
    ASSERT_TRUE(left.ok() && right.ok()) << "xrandr --setmonitor";
    // A red window on the right monitor, a blue one on the left; neither belongs to another.
    auto colour = [](QColor c, QRect r) {
        auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
        w->setGeometry(r);
        w->show();
        return w;
    };
    auto red = colour(Qt::red, QRect(1400, 100, 400, 700));
    auto blue = colour(Qt::blue, QRect(40, 900, 800, 160));

    RealHome h("second_monitor");
    ASSERT_TRUE(h.ready());
    ASSERT_TRUE(await(h.settings->recording().updateExcludeRecorderAppFromCapture(false), 3 * kMinuteMs))
        << "the capture setting was not saved";
    for (QWidget* w : {red.get(), blue.get()}) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->raise();
    }
    // The native side's id of the right monitor: the display whose frame starts at x 960.
    std::optional<int64_t> rightId;
    {
        auto reply = h.bridge->invokeMethod("getDisplays");
        ASSERT_TRUE(await(reply, 3 * kMinuteMs)) << "no answer to getDisplays";
        ASSERT_TRUE(reply.result().ok());
        if (const auto* list = reply.result().value().asList())
            for (const auto& d : *list)
                if (d.find("x") && d.find("x")->asNumber() == 960.0 && d.find("width")->asNumber() == 960.0)
                    rightId = d.find("id")->asInt();
    }
    ASSERT_TRUE(rightId) << "the native side lists the right monitor";
    auto& devices = h.actions().scope().devices;
    auto rightIndex = [&]() -> int {
        const auto& list = devices.displays();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == *rightId) return int(i);
        return -1;
    };
    ASSERT_TRUE(pumpUntil([&] { return rightIndex() >= 0; }, 3 * kMinuteMs)) << "the display list has both monitors";

    // Pick it in the source section as a user does; the first entry is the main display.
    auto* picker = h.find<ui::PlatformDropdown>("source_display_picker");
    ASSERT_TRUE(picker);
    const int index = 1 + rightIndex();
    ASSERT_LT(index, picker->labels().size()) << picker->labels().join(" | ").toStdString();
    EXPECT_TRUE(picker->labels().at(index).contains(QString::fromUtf8("960×1080")))
        << picker->labels().at(index).toStdString();
    picker->openMenu();
    picker->menu()->actions().at(index)->trigger();
    picker->menu()->close();
    ASSERT_TRUE(pumpUntil([&] { return devices.selectedDisplayId() == rightId; }, 3 * kMinuteMs))
        << "the right monitor was not chosen";

    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << "phase " << int(h.recording()->phase());
    ASSERT_TRUE(h.recordsFor(2, 3 * kMinuteMs)) << "the elapsed time did not reach 2 s";
    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 3 * kMinuteMs))
        << "the recording did not finish into a movie";
    const std::string movie = *h.recording()->state().finalizedRecordingPath;
    const auto probed = ffprobe(movie);
    ASSERT_TRUE(probed) << movie;
    EXPECT_EQ(probed->width, 960);
    EXPECT_EQ(probed->height, 1080);

    const auto frame = decodeFrame(movie, probed->width, probed->height, 1.0);
    ASSERT_TRUE(frame);
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    const QColor insideRed = frame->at(1600 - 960, 450);
    EXPECT_TRUE(isRed(insideRed)) << "the red window on the right monitor: " << insideRed.name().toStdString();
    const QColor whereBlueWouldBe = frame->at(400, 980);
    EXPECT_FALSE(isBlue(whereBlueWouldBe)) << "the left monitor's blue window is not in this movie";
}

TEST(HomeRecording, AMonitorRemovedWhileChosenLeavesTheListAndTheChoiceMovesToAListedOne) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    ScopedXrandrMonitor left("PELORIN_GONE_LEFT", "960/254x1080/286+0+0");
    auto right = std::make_unique<ScopedXrandrMonitor>("PELORIN_GONE_RIGHT", "640/169x480/127+1280+600");
    ASSERT_TRUE(left.ok() && right->ok()) << "xrandr --setmonitor";
    RealHome h("monitor_removed");
    ASSERT_TRUE(h.ready());
    auto& devices = h.actions().scope().devices;
    auto smallOne = [&]() -> std::optional<int64_t> {
        for (const auto& d : devices.displays())
            if (d.width == 640 && d.height == 480) return d.id;
        return std::nullopt;
    };
    ASSERT_TRUE(pumpUntil([&] { return smallOne().has_value(); }, 3 * kMinuteMs)) << "the 640x480 monitor is listed";
    const int64_t gone = *smallOne();
    ASSERT_TRUE(await(devices.setDisplay(gone), 3 * kMinuteMs)) << "the small monitor was not chosen";
    auto* picker = h.find<ui::PlatformDropdown>("source_display_picker");
    ASSERT_TRUE(picker);
    auto pickerNames = [&] { return picker->labels().join(" | "); };
    ASSERT_TRUE(pumpUntil([&] { return pickerNames().contains(QString::fromUtf8("640×480")); }, 3 * kMinuteMs))
        << pickerNames().toStdString();

    right.reset();  // xrandr --delmonitor
    ASSERT_TRUE(pumpUntil([&] { return !smallOne() && devices.selectedDisplayId() && *devices.selectedDisplayId() != gone; },
                          3 * kMinuteMs))
        << "the list and the choice follow the change";
    EXPECT_TRUE(pumpUntil([&] { return !pickerNames().contains(QString::fromUtf8("640×480")); }, 3 * kMinuteMs))
        << pickerNames().toStdString();
    const int64_t chosen = *devices.selectedDisplayId();
    QSize chosenSize;
    for (const auto& d : devices.displays())
        if (d.id == chosen) chosenSize = QSize(int(d.width), int(d.height));

    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << h.workflowText();
    ASSERT_TRUE(h.recordsFor(1, 3 * kMinuteMs)) << "the elapsed time did not reach 1 s";
    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 3 * kMinuteMs))
        << "the recording did not finish into a movie";
    const auto probed = ffprobe(*h.recording()->state().finalizedRecordingPath);
    ASSERT_TRUE(probed);
    EXPECT_EQ(QSize(probed->width, probed->height), chosenSize) << "the display shown as chosen is the one recorded";
}

TEST(HomeRecording, AFullDiskMidRecordingOpensWhatWasKeptAndSaysSo) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("full_disk");
    ASSERT_TRUE(h.ready());
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << h.workflowText();
    std::string inProgress;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const auto& e : fs::directory_iterator(AppPaths::tempDirectory()))
                if (e.path().extension() == ".mov") inProgress = e.path().string();
            return !inProgress.empty();
        },
        3 * kMinuteMs))
        << "the in-progress movie did not show in Temp";
    // A still screen's pictures reach the file a fragment and the encoder's delay late: wait
    // until more than half a second of them is on disk, however long the encoder holds them.
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto onDisk = media::measureVideoTrackEnd(inProgress);
            return onDisk.ok() && onDisk->end > 0.6;
        },
        3 * kMinuteMs))
        << "pictures reach the in-progress movie";

    // A file-size limit just above the movie stands in for a full disk: its next write fails.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = fs::file_size(inProgress) + 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool ended = pumpUntil([&] { return h.recording()->phase() != WorkflowPhase::recording; }, 3 * kMinuteMs);
    setrlimit(RLIMIT_FSIZE, &old);  // room again once the recording has ended
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ended) << "the failed write ends the recording";
    // The preview shell opens on the kept movie.
    ASSERT_TRUE(
        pumpUntil([&] { return h.recording()->showPreviewShell() && h.home()->shell()->currentPreview(); }, 3 * kMinuteMs))
        << h.workflowText();
    const auto& state = h.recording()->state();
    ASSERT_TRUE(state.finalizedRecordingPath);
    const std::string movie = *state.finalizedRecordingPath;
    EXPECT_EQ(state.previewPath.value_or(""), movie);
    EXPECT_EQ(fs::path(movie).parent_path(), fs::path(AppPaths::recordingsWorkspace()));
    auto track = capture::readMovieVideoTrack(movie);
    ASSERT_TRUE(track) << movie;
    EXPECT_GT(track->durationSeconds, 0.5) << "what was recorded before the failure plays";
    EXPECT_TRUE(state.keptAfterError);
    // Its last fragment was cut off mid-write; what the file holds shows and plays.
    ASSERT_TRUE(h.waitPreviewReady(3 * kMinuteMs)) << h.workflowText();
    // The cursor samples are kept: in the sidecar, or in the journal when the limit refused the
    // sidecar, which the preview's read then makes the sidecar, there being room again.
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(AppPaths::replacingExtension(movie, "cursor.json")); }, 3 * kMinuteMs))
        << "the failed recording keeps its cursor";
    EXPECT_FALSE(fs::exists(AppPaths::replacingExtension(movie, "cursor.journal")));
    auto& player = h.actions().scope().player;
    ASSERT_TRUE(pumpUntil([&] { return player.hasDuration() && player.durationMs() > 0; }, 3 * kMinuteMs))
        << "the length is known";
    auto pictures = media::measureVideoTrackEnd(movie);
    ASSERT_TRUE(pictures.ok()) << pictures.error().description;
    EXPECT_NEAR(player.durationMs() / 1000.0, pictures->end, 0.1) << "the length of the pictures the file holds";
    ASSERT_TRUE(pumpUntil([&] { return player.positionMs() > 300; }, 3 * kMinuteMs)) << "it plays";

    // The strip says so, in each language, with the place of the movie.
    auto* notice = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(notice);
    struct Language {
        app::AppLocaleSetting setting;
        const char* name;
        QString says;
    };
    const Language languages[] = {{app::AppLocaleSetting::en, "en", "was kept"},
                                  {app::AppLocaleSetting::ro, "ro", "a fost păstrat"},
                                  {app::AppLocaleSetting::ar, "ar", "تم الاحتفاظ"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.name);
        ASSERT_TRUE(await(h.settings->app().updateLocale(l.setting), 3 * kMinuteMs)) << "the language was not changed";
        ASSERT_TRUE(pumpUntil([&] { return notice->isVisible() && notice->text().contains(l.says); }, 3 * kMinuteMs))
            << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(QString::fromStdString(fs::path(movie).filename().string())));
        h.saveShotsInBothThemes(std::string("full-disk-") + l.name);
    }
    h.click("toolbar_notice_dismiss");
    EXPECT_TRUE(pumpUntil([&] { return !h.recording()->state().keptAfterError; }, 3 * kMinuteMs))
        << "the dismissed notice did not clear the kept state";

    // The fragment cut off mid-write was cut away: the header says what the file holds, and the
    // export is an ordinary one.
    EXPECT_NEAR(pictures->declared, pictures->end, 0.1) << "no lost fragment is declared";
    ASSERT_TRUE(await(h.settings->app().updateLocale(app::AppLocaleSetting::en), 3 * kMinuteMs))
        << "the language was not changed";
    auto& editing = h.actions().scope().postProcessing;
    h.home()->setFocus();
    QTest::keyClick(h.window.get(), Qt::Key_E, Qt::ControlModifier);
    QWidget* dialog = nullptr;  // the one open now (one closed earlier may still be around)
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (auto* d : h.window->findChildren<QWidget*>("export_file_dialog"))
                if (d->isVisible()) dialog = d;
            return dialog != nullptr;
        },
        3 * kMinuteMs))
        << "the export dialog did not open";
    dialog->findChild<QLineEdit*>("export_file_dialog_name_field")->setText("kept after a full disk");
    auto* button = dialog->findChild<QWidget*>("export_file_dialog_export_button");
    ASSERT_TRUE(pumpUntil([&] { return button->isVisible() && button->isEnabled(); }, 3 * kMinuteMs))
        << "the export button is not clickable";
    const ShownWith finished(notice, "Export successful");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(pumpUntil([&] { return editing.isExporting(); }, 3 * kMinuteMs)) << "the export did not start";
    ASSERT_TRUE(h.waitExportEnd()) << "the export did not end";
    ASSERT_TRUE(editing.hasExported());
    ASSERT_TRUE(pumpUntil([&] { return finished.seen(); }, 3 * kMinuteMs))
        << "the finished notice did not show: " << notice->text().toStdString();
    EXPECT_FALSE(finished.shownText().contains("header")) << finished.shownText().toStdString();
}

// A disk that Temp and Recordings share fills before the first picture is written: nothing is
// kept, and the strip says the recording was not saved because the disk is full.
TEST(HomeRecording, AFullDiskBeforeAnyPictureSavesNothingAndSaysTheDiskIsFull) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    SmallDisk disk(tempFile("disk", "not_saved"), 15);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // The app's data and cache folders on that disk, for this test only.
    ScopedEnv data("XDG_DATA_HOME", disk.folder() + "/data"), cache("XDG_CACHE_HOME", disk.folder() + "/cache");
    {
        RealHome h("disk_full_not_saved");
        ASSERT_TRUE(h.ready());
        // A picture that needs many times the room left, however much the start-up's own writes free.
        NoiseWindow noise(1440, 810, 480, 270);
        disk.fill(40'000);
        h.click("home_record_button");
        ASSERT_TRUE(pumpUntil([&] { return h.recording()->phase() == WorkflowPhase::idle && h.recording()->state().hasError(); },
                              3 * kMinuteMs))
            << h.workflowText();
        EXPECT_FALSE(h.recording()->state().finalizedRecordingPath);
        EXPECT_TRUE(fs::is_empty(AppPaths::recordingsWorkspace())) << "no movie without pictures is kept";
        auto* notice = h.find<QLabel>("toolbar_notice_text");
        ASSERT_TRUE(notice);
        disk.unfill();  // room for the settings the language and theme changes write
        struct Language {
            app::AppLocaleSetting setting;
            const char* name;
            QString says;
        };
        const Language languages[] = {
            {app::AppLocaleSetting::en, "en", "The recording was not saved: the disk is full."},
            {app::AppLocaleSetting::ro, "ro", QString::fromUtf8("Înregistrarea nu a fost salvată: discul este plin.")},
            {app::AppLocaleSetting::ar, "ar", QString::fromUtf8("لم يُحفظ التسجيل: القرص ممتلئ.")}};
        for (const auto& l : languages) {
            SCOPED_TRACE(l.name);
            ASSERT_TRUE(await(h.settings->app().updateLocale(l.setting), 3 * kMinuteMs)) << "the language was not changed";
            ASSERT_TRUE(pumpUntil([&] { return notice->isVisible() && notice->text().startsWith(l.says); }, 3 * kMinuteMs))
                << notice->text().toStdString();
            h.saveShotsInBothThemes(std::string("disk-full-not-saved-") + l.name);
        }
    }
}

// The disk that Temp and Recordings share is full when the record button is clicked: the start
// fails, the strip says the disk is full, nothing is left behind, and with room again the next
// click records.
TEST(HomeRecording, AStartOnAFullDiskSaysTheDiskIsFullAndTheNextStartWithRoomRecords) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    SmallDisk disk(tempFile("disk", "full_at_start"), 15);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ScopedEnv data("XDG_DATA_HOME", disk.folder() + "/data"), cache("XDG_CACHE_HOME", disk.folder() + "/cache");
    RealHome h("disk_full_at_start");
    ASSERT_TRUE(h.ready());
    disk.fill(0);
    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->phase() == WorkflowPhase::idle && h.recording()->state().hasError(); },
                          120000))
        << h.workflowText();
    EXPECT_EQ(h.recording()->state().errorCode.value_or(""), "DISK_FULL") << h.workflowText();
    auto* notice = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(pumpUntil([&] {
        return notice->isVisible() && notice->text().startsWith("The recording was not saved: the disk is full.");
    })) << notice->text().toStdString();
    auto nothingIn = [](const std::string& folder) { return !fs::exists(folder) || fs::is_empty(folder); };
    EXPECT_TRUE(nothingIn(AppPaths::recordingsWorkspace())) << "no movie is kept";
    EXPECT_TRUE(nothingIn(AppPaths::tempDirectory())) << "nothing is left in Temp";

    disk.unfill();
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 120000)) << h.workflowText();
    h.click("home_record_button");
    EXPECT_TRUE(h.waitPreviewReady(120000)) << h.workflowText();
}

// The Recordings folder on a small disk with 100 KB left, Temp on another: the movie cannot be
// moved there and is kept in Temp, and the notice names both long paths. In each language and at
// each window width the notice lane is as tall as its whole text: no line is cut at the top or
// the bottom, and no path runs past the lane's side.
TEST(HomeRecording, AFailedMoveIntoAFullRecordingsFolderShowsTheWholeNotice) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    SmallDisk disk(tempFile("disk", "move_fails"), 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ScopedEnv data("XDG_DATA_HOME", disk.folder() + "/a data folder with a rather long name, as some people give them");
    ScopedEnv cache("XDG_CACHE_HOME", tempFile("cache", "a_cache_folder_whose_long_name_has_no_space_in_it_anywhere_at_all"));
    RealHome h("move_fails");
    ASSERT_TRUE(h.ready());
    NoiseWindow noise(1760, 990, 160, 90);  // pictures that need more room than is left
    disk.fill(100'000);
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << h.workflowText();
    ASSERT_TRUE(h.recordsFor(3, 3 * kMinuteMs)) << "the elapsed time did not reach 3 s";
    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().keptAfterError.has_value(); }, 3 * kMinuteMs)) << h.workflowText();
    const std::string kept = h.recording()->state().finalizedRecordingPath.value_or("");
    EXPECT_EQ(fs::path(kept).parent_path(), fs::path(AppPaths::tempDirectory())) << "kept where it was recorded";
    disk.unfill();  // room for the settings the language and theme changes write

    auto* text = h.find<ui::WrappingLabel>("toolbar_notice_text");
    auto* lane = h.find("toolbar_notice_lane");
    auto* area = h.find("toolbar_status_area");
    auto* toolbar = h.find("home_toolbar");
    ASSERT_TRUE(text);
    ASSERT_TRUE(lane);
    ASSERT_TRUE(area);
    ASSERT_TRUE(toolbar);
    // What is wrong with the notice as laid out now; empty when all of it shows.
    auto clipped = [&]() -> std::string {
        if (!text->isVisible()) return "not shown";
        const QRect needed = QFontMetrics(text->font()).boundingRect(QRect(0, 0, text->width(), 1 << 20),
                                                                     Qt::TextWordWrap | Qt::TextWrapAnywhere, text->text());
        if (needed.height() > text->height())
            return "the text needs " + std::to_string(needed.height()) + " px, its label is " + std::to_string(text->height());
        if (needed.width() > text->width()) return "a line is wider than the label";
        if (!lane->rect().contains(text->geometry())) return "the label runs out of the lane";
        const QRect laneInArea(lane->mapTo(area, QPoint(0, 0)), lane->size());
        if (!area->rect().contains(laneInArea)) return "the status area cuts the lane";
        const QRect areaInToolbar = area->geometry();
        if (!toolbar->rect().contains(areaInToolbar)) return "the toolbar cuts the status area";
        return {};
    };
    // The window is `width` wide and its layout has settled: the toolbar's status area has ended
    // its animation towards the notice's height, and the layouts that and the resize asked for
    // have been carried out.
    auto laidOutAt = [&](int width) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return h.window->width() == width && !animationRuns();
    };
    struct Language {
        app::AppLocaleSetting setting;
        const char* name;
        QString says;
    };
    const Language languages[] = {{app::AppLocaleSetting::en, "en", "was kept"},
                                  {app::AppLocaleSetting::ro, "ro", QString::fromUtf8("a fost păstrat")},
                                  {app::AppLocaleSetting::ar, "ar", QString::fromUtf8("تم الاحتفاظ")}};
    int mostLines = 0;
    for (const auto& l : languages) {
        SCOPED_TRACE(l.name);
        ASSERT_TRUE(await(h.settings->app().updateLocale(l.setting), 3 * kMinuteMs));
        ASSERT_TRUE(pumpUntil([&] { return text->isVisible() && text->text().contains(l.says); }, 3 * kMinuteMs))
            << text->text().toStdString();
        EXPECT_TRUE(text->text().contains(QString::fromStdString(kept)));
        EXPECT_TRUE(text->text().contains("Recordings")) << "the destination is named: " << text->text().toStdString();
        for (const QSize window : {QSize(1920, 1050), QSize(1280, 800), QSize(1000, 800)}) {
            SCOPED_TRACE(std::to_string(window.width()) + "x" + std::to_string(window.height()));
            h.window->resize(window);
            ASSERT_TRUE(pumpUntil([&] { return laidOutAt(window.width()); }, 3 * kMinuteMs))
                << "the window was not laid out at its new width, with the toolbar's animations ended";
            EXPECT_EQ(clipped(), "") << text->text().toStdString();
            const int gap = lastLineLeadingGap(h, text);
            EXPECT_GE(gap, 0) << "no text painted";
            EXPECT_LE(gap, 6) << "the last line starts at the leading edge";
            mostLines = std::max(mostLines, text->lineCount(text->contentsRect().width()));
            if (window.width() == 1280) h.saveShotsInBothThemes(std::string("move-failed-") + l.name);
        }
    }
    EXPECT_GE(mostLines, 3) << "the notice was long enough to need a third line";
}

// A healthy -6 dBFS tone into the microphone: the input monitor never warns of low input, before,
// at the start of or during the recording (the warning would be recorded into the movie). The
// sound server plays the tone itself: a client player starved by a busy machine leaves the
// microphone really silent for a moment, which is rightly called low.
TEST(HomeRecording, AHealthyMicrophoneIsNeverCalledLowWhenARecordingStarts) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("mic_not_low");
    ASSERT_TRUE(h.ready());
    auto& devices = h.actions().scope().devices;
    ASSERT_TRUE(await(devices.setAudioSource(std::string("pelorin_mic")), 3 * kMinuteMs)) << "the microphone was not chosen";
    test::audio::ServerTone tone("pelorin_mic_sink", 1000);
    ASSERT_TRUE(tone.started()) << "pactl load-module module-sine";
    ASSERT_TRUE(pumpUntil([&] { return devices.micLevelLinear() > 0.3; }, 3 * kMinuteMs)) << "the tone reaches the monitor";

    std::vector<double> lowAt;  // dBFS of every level shown as low
    QObject::connect(&devices, &app::ChangeNotifier::changed, h.home(), [&] {
        if (devices.micIsLow()) lowAt.push_back(devices.micLevelDbfs());
    });
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording, 3 * kMinuteMs)) << "the recording starts: " << h.workflowText();
    ASSERT_TRUE(h.recordsFor(3, 3 * kMinuteMs)) << "the elapsed time reaches 3 s";
    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return !h.recording()->isRecording() && !h.recording()->isBusyTransitioning(); }, 3 * kMinuteMs))
        << "the recording stops";
    EXPECT_TRUE(lowAt.empty()) << lowAt.size() << " low readings, the first at " << lowAt.front() << " dBFS";
}
