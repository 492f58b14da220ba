// The whole start-up through the real engine, in a child process each (the shared instances
// of start-up exist once per process): the title shows, the day's log file starts with the
// "Logger initialized" record, the native menu strings are pushed, and a native side that
// never answers still lets the window show.
#include "App/app/infrastructure/logging/log_event.h"
#include "Engine/Engine.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" void PelorinAppMain(pelorin::engine::AppHost* host);

using namespace pelorin::engine;
using pelorin::test::pumpUntil;
namespace fs = std::filesystem;

namespace {

enum Exit { ok = 0, noTitle = 2, noLogFile = 3, noStringsPush = 4, badFirstLine = 5 };

void runStartup(bool nativeAnswers) {
    std::string data = pelorin::test::tempFile("startup", nativeAnswers ? "answering" : "silent");
    fs::remove_all(data);
    // The onboarding was finished before: the window opens on the home page.
    fs::create_directories(fs::path(data) / "com.vrel.pelorin");
    std::ofstream(fs::path(data) / "com.vrel.pelorin" / "ui_preferences.json") << R"({"onboarding_seen_v1":true})";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EngineLaunchOptions options;
    options.appEntry = &PelorinAppMain;
    EngineViewController view(options);
    MethodChannel native("com.pelorin/screen_recorder", view.engine().messenger());
    std::vector<std::string> calls;
    std::vector<ChannelReply> kept;
    native.setMethodCallHandler([&](const MethodCall& call, ChannelReply reply) {
        calls.push_back(call.method);
        if (!nativeAnswers) return kept.push_back(reply);
        if (call.method == "getPermissionStatus") {
            EncodableMap m;
            m.emplace_back("screenRecording", true);
            return reply->success(EncodableValue(m));
        }
        if (call.method == "getSaveFolder") return reply->success(EncodableValue("/tmp/pelorin-videos"));
        reply->success();
    });
    view.resize(800, 600);
    view.show();
    QLabel* title = nullptr;
    if (!pumpUntil([&] { return (title = view.findChild<QLabel*>("home_title")) && title->isVisible(); }, 10000))
        std::_Exit(noTitle);
    if (nativeAnswers &&
        !pumpUntil([&] { return std::count(calls.begin(), calls.end(), "cacheLocalizedStrings") == 1; }, 5000))
        std::_Exit(noStringsPush);
    fs::path logs = fs::path(data) / "com.vrel.pelorin" / "Logs" /
                    pelorin::app::dailyLogFileName(std::chrono::system_clock::now());
    if (!pumpUntil([&] { return fs::exists(logs) && fs::file_size(logs) > 0; }, 5000)) std::_Exit(noLogFile);
    std::ifstream in(logs);
    std::string first;
    std::getline(in, first);
    auto j = nlohmann::json::parse(first, nullptr, false);
    if (j.is_discarded() || j["category"] != "Log" || j["message"].get<std::string>().rfind("Logger initialized. SessionId: ", 0) != 0)
        std::_Exit(badFirstLine);
    std::_Exit(ok);
}

}  // namespace

TEST(AppStartup, StartsThroughTheEngineWithTheLogFileAndTitle) {
    REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runStartup(true), ::testing::ExitedWithCode(ok), "");
}

TEST(AppStartup, ANativeSideThatNeverAnswersStillShowsTheWindow) {
    REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runStartup(false), ::testing::ExitedWithCode(ok), "");
}
