#include "Runner/MainWindow.h"

#include "Runner/Logging/NativeLogger.h"

#include "Engine/AppHost.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

using namespace pelorin;

namespace {

std::vector<engine::EncodableMap> gLogRecords;
std::unique_ptr<engine::MethodChannel> gUiChannel;

// Stands in for the App: listens to native log records from the start.
void testAppMain(engine::AppHost* host) {
    gUiChannel = std::make_unique<engine::MethodChannel>("com.pelorin/screen_recorder", host->messenger());
    gUiChannel->setMethodCallHandler([](const engine::MethodCall& call, engine::ChannelReply reply) {
        if (call.method == "log") gLogRecords.push_back(*call.arguments.asMap());
        reply->success();
    });
}

}  // namespace

TEST(MainWindow, HostsTheEngineAndForwardsTheFirstLogRecordToTheUi) {
    engine::EngineLaunchOptions options;
    options.appEntry = &testAppMain;
    {
        MainWindow window(options);
        EXPECT_EQ(window.windowTitle(), "Pelorin");
        EXPECT_EQ(window.centralWidget(), window.engineView());
        // Records reach the UI once its handler is installed (earlier ones are not repeated): a
        // record logged after the UI started arrives with its level and category.
        ASSERT_TRUE(test::pumpUntil([&] { return window.engineView()->launchStatus().has_value(); }));
        test::pumpFor(20);
        NativeLogger::info("Main", "Logger configured");
        auto configured = [] {
            for (const auto& r : gLogRecords) {
                const engine::EncodableValue value(r);
                if (auto m = value.find("message"); m && *m->asString() == "Logger configured") return true;
            }
            return false;
        };
        ASSERT_TRUE(test::pumpUntil(configured));
        engine::EncodableValue record;
        for (const auto& r : gLogRecords)
            if (*engine::EncodableValue(r).find("message")->asString() == "Logger configured") record = engine::EncodableValue(r);
        EXPECT_EQ(*record.find("message")->asString(), "Logger configured");
        EXPECT_EQ(*record.find("level")->asString(), "INFO");
        EXPECT_EQ(*record.find("category")->asString(), "Main");
        ASSERT_TRUE(window.engineView()->launchStatus().has_value());
        EXPECT_TRUE(window.engineView()->launchStatus()->ok());
        gUiChannel.reset();
    }
    gLogRecords.clear();
}

TEST(MainWindow, LoadsTheRealAppLibraryAndShowsTheTitle) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(test::pumpUntil([&] { return window.engineView()->launchStatus().has_value(); }));
    ASSERT_TRUE(window.engineView()->launchStatus()->ok()) << window.engineView()->launchStatus()->error().description;
    // The UI starts asynchronously (logging, settings, the permission gate) and then shows the title.
    QWidget* title = nullptr;
    ASSERT_TRUE(test::pumpUntil([&] { return (title = window.findChild<QWidget*>("home_title")) && title->isVisible(); },
                                15000));
}
