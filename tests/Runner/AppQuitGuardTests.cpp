// Quitting while work runs, through the real ways out inside a running application loop: the
// status menu's quit item while recording leaves a finished movie; closing the last window
// while exporting cancels the export and removes its partial file. The loop ends only when the
// held quit goes through.
#include "Runner/AppQuitGuard.h"

#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Capture/ExportProbe.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Overlays/MenuBar/MenuBarController.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Preview/PreviewSlots.h"
#include "support/TempFiles.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
using test::args;
namespace fs = std::filesystem;

namespace {

// Runs the application loop until something quits it; gives up (exit code 3) after `ms`.
int runApplicationLoop(int ms = 90000) {
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    safety.start(ms);
    return QApplication::exec();
}

size_t partialFiles(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".export-") != std::string::npos;
    return n;
}

}  // namespace

TEST(AppQuitGuard, MenuQuitWhileRecordingFinishesTheMovieFirst) {
    REQUIRE_SOUND_SERVER();
    test::ProbeApp app;
    auto& workflow = app.listen("com.pelorin/workflow/events");
    ASSERT_TRUE(test::pumpUntil([] { return bool(PreviewSlots::currentWorkflowEventSink()); }));
    auto started = app.send("startRecording", args({{"sessionId", "quit_1"}, {"frameRate", 30}}));
    ASSERT_TRUE(test::pumpUntil([&] { return started->answered(); }, 20000));
    ASSERT_FALSE(started->error) << started->code();
    test::pumpFor(1200);

    MenuBarController* menu = app.window->menuBarController();
    ASSERT_NE(menu, nullptr);
    test::LogCapture logs;
    QTimer::singleShot(0, menu, [menu] {
        menu->menuNeedsUpdate();
        menu->menu()->findChild<QAction*>("status_menu_quit")->trigger();
    });
    EXPECT_EQ(runApplicationLoop(), 0);
    EXPECT_EQ(app.window->screenRecorder().state(), RecorderState::idle) << "finished before the loop ended";
    // The records name what was held: no export ran.
    EXPECT_TRUE(test::pumpUntil([&] { return logs.find("Main", "Quitting after the recording ended").size() == 1; }));
    EXPECT_EQ(logs.find("Main", "Quit held until the recording ended").size(), 1u);

    // The event reaches the probe on its side of the channel after the loop.
    auto finalizedPath = [&] {
        for (const auto& e : workflow)
            if (auto type = e.find("type"); type && type->asString() && *type->asString() == "recordingFinalized")
                return *e.find("path")->asString();
        return std::string();
    };
    ASSERT_TRUE(test::pumpUntil([&] { return !finalizedPath().empty(); }));
    const std::string finalized = finalizedPath();
    auto movie = test::ffprobe(finalized);
    ASSERT_TRUE(movie);
    EXPECT_GT(movie->duration, 0.5);
    EXPECT_GT(movie->width, 0);
}

TEST(AppQuitGuard, LeavingWhileExportingRemovesThePartialFile) {
    const auto dir = test::tempFile("quitguard", "export");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string raw = dir + "/long.mov";
    test::writeQuadrantMovie(raw, 640, 360, 30, 6.0);

    struct Case {
        const char* why;
        std::function<void(test::ProbeApp&)> leave;
    };
    const Case cases[] = {
        {"closing the last window", [](test::ProbeApp& app) { app.window->close(); }},
        {"relaunching", [](test::ProbeApp& app) { app.send("relaunchApp"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::ProbeApp app;
        int launches = 0;
        app.window->screenRecorder().launchNewInstance = [&launches] { return ++launches > 0; };
        app.window->show();
        auto exported = app.send("exportVideo", args({{"path", raw}, {"directoryOverride", dir}, {"filename", "leaving"},
                                                      {"resolutionPreset", "p2160"}}));
        ASSERT_TRUE(test::pumpUntil([&] {
            auto calls = app.callsNamed("updateExportProgress");
            return !calls.empty() && calls.back().arguments.asNumber().value_or(0) > 0;
        }, 60000));
        ASSERT_EQ(partialFiles(dir), 1u);

        // The way out asks the application to quit; the loop runs on until the export ended.
        test::LogCapture logs;
        QTimer::singleShot(0, app.window.get(), [&] { c.leave(app); });
        EXPECT_EQ(runApplicationLoop(), 0);
        EXPECT_TRUE(test::pumpUntil([&] { return logs.find("Main", "Quit held until the export ended").size() == 1; }))
            << "no recording ran";
        EXPECT_EQ(partialFiles(dir), 0u) << "removed before the loop ended";
        EXPECT_FALSE(app.window->screenRecorder().isExporting());
        EXPECT_FALSE(app.window->quitGuard().isHolding());
        // The answer reaches the probe on its side of the channel after the loop.
        ASSERT_TRUE(test::pumpUntil([&] { return exported->answered(); }, 2000));
        EXPECT_EQ(exported->code(), "EXPORT_ERROR");
        EXPECT_EQ(exported->message(), "Export cancelled");
        EXPECT_FALSE(fs::exists(dir + "/leaving.mov"));
    }
}
