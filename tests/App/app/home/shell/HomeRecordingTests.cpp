// Recording from the home screen on the real display and native side: the hero button records
// a movie with its two sidecars and the toolbar shows the elapsed time; auto-stop ends a
// recording by itself; an area target without an area shows its error until dismissed.
#include "App/app/home/toolbar/home_toolbar.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/shell/hero_panel.h"
#include "App/app/home/toolbar/toolbar_parts.h"
#include "tests/App/app/home/RealHome.h"

#include <QLabel>

using namespace pelorin;
using namespace pelorin::test;
using app::WorkflowPhase;
namespace fs = std::filesystem;

namespace {

std::string withExtension(const std::string& movie, const std::string& ext) {
    return (fs::path(movie).replace_extension(ext)).string();
}

}  // namespace

TEST(HomeRecording, TheHeroButtonRecordsThreeSecondsIntoAMovieWithItsSidecars) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("hero_record");
    ASSERT_TRUE(h.home());
    auto* button = h.find<app::HeroRecordButton>("home_record_button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "START RECORDING");
    auto* pill = h.find<app::ToolbarPill>("toolbar_recording_pill");
    ASSERT_TRUE(pill);
    EXPECT_FALSE(pill->isVisible());

    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording)) << "phase " << int(h.recording()->phase());
    EXPECT_EQ(button->text(), "STOP");
    EXPECT_EQ(h.find<QLabel>("hero_title")->text(), "RECORDING IN PROGRESS");
    EXPECT_TRUE(pill->isVisible());
    pumpFor(3000);
    EXPECT_TRUE(pill->text().startsWith("00:00:0")) << pill->text().toStdString();
    EXPECT_GE(pill->text().right(1).toInt(), 2) << "the elapsed time ticks";
    EXPECT_FALSE(h.find("toolbar_auto_stop_pill")->isVisible()) << "auto-stop is off";

    h.click("home_record_button");
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 30000));
    const std::string movie = *h.recording()->state().finalizedRecordingPath;
    EXPECT_TRUE(fs::exists(movie)) << movie;
    EXPECT_GT(fs::file_size(movie), 0u);
    EXPECT_TRUE(fs::exists(withExtension(movie, ".cursor.json"))) << "cursor sidecar";
    EXPECT_TRUE(fs::exists(withExtension(movie, ".meta.json"))) << "metadata sidecar";
    EXPECT_FALSE(pill->isVisible());
    // The preview of this session replaces the hero.
    ASSERT_TRUE(pumpUntil([&] { return h.home()->shell()->currentPreview() != nullptr; }));
    EXPECT_EQ(h.home()->shell()->previewKey(),
              "preview-shell-" + QString::fromStdString(*h.recording()->state().sessionId));
}

TEST(HomeRecording, AutoStopEndsTheRecordingByItself) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("auto_stop");
    ASSERT_TRUE(h.home());
    ASSERT_TRUE(await(h.settings->recording().updateAutoStopEnabled(true)));
    ASSERT_TRUE(await(h.settings->recording().updateAutoStopAfter(std::chrono::seconds(3))));
    h.click("home_record_button");
    ASSERT_TRUE(h.waitPhase(WorkflowPhase::recording));
    auto* autoStop = h.find<app::ToolbarPill>("toolbar_auto_stop_pill");
    ASSERT_TRUE(pumpUntil([&] { return autoStop->isVisible(); }));
    EXPECT_TRUE(autoStop->text().startsWith("Stop in 00:00:0")) << autoStop->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return h.recording()->state().finalizedRecordingPath.has_value(); }, 30000))
        << "no click: auto-stop stopped it";
    EXPECT_TRUE(fs::exists(*h.recording()->state().finalizedRecordingPath));
    EXPECT_FALSE(autoStop->isVisible());
}

TEST(HomeRecording, AnAreaTargetWithoutAnAreaShowsItsErrorUntilDismissed) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("no_area");
    ASSERT_TRUE(h.home());
    ASSERT_TRUE(await(h.actions().setDisplayTargetMode(app::DisplayTargetMode::areaRecording)));
    ASSERT_TRUE(await(h.actions().scope().overlay.clearAreaRecordingSelection()));
    h.click("home_record_button");
    auto* text = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(text);
    ASSERT_TRUE(pumpUntil([&] { return text->isVisible(); }, 20000));
    EXPECT_EQ(text->text(), "Please select an area to record first.");
    EXPECT_EQ(h.recording()->phase(), WorkflowPhase::idle);
    EXPECT_EQ(h.recording()->state().errorCode.value_or(""), "NO_AREA_SELECTED");

    h.click("toolbar_notice_dismiss");
    EXPECT_FALSE(h.recording()->state().hasError()) << "dismiss clears the workflow error";
    ASSERT_TRUE(pumpUntil([&] { return !h.find("toolbar_notice_lane")->isVisible(); }));
    ASSERT_TRUE(pumpUntil([&] { return !h.find("toolbar_status_area")->isVisible(); }, 2000)) << "the strip slides out";
}
