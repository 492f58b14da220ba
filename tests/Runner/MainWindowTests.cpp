#include "Runner/MainWindow.h"

#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Frameworks/Foundation/UserDefaults.h"

#include "Engine/AppHost.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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
    gUiChannel->invokeMethod(NativeLogger::kReceiverReadyMethod);
}

std::vector<engine::EncodableMap> gSelections;

// Stands in for the App: keeps the log records and the bar's "nativeSelectionChanged" calls.
void selectionRecordingAppMain(engine::AppHost* host) {
    gUiChannel = std::make_unique<engine::MethodChannel>("com.pelorin/screen_recorder", host->messenger());
    gUiChannel->setMethodCallHandler([](const engine::MethodCall& call, engine::ChannelReply reply) {
        if (call.method == "log") gLogRecords.push_back(*call.arguments.asMap());
        if (call.method == "nativeSelectionChanged") gSelections.push_back(*call.arguments.asMap());
        reply->success();
    });
    gUiChannel->invokeMethod(NativeLogger::kReceiverReadyMethod);
}

std::string textOf(const engine::EncodableMap& m, const char* key) {
    const engine::EncodableValue v(m);
    auto f = v.find(key);
    return f && f->asString() ? *f->asString() : std::string();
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

// A desktop without a system tray has no status menu: the UI's log is told.
TEST(MainWindow, NoSystemTrayIsLoggedAsAWarning) {
    REQUIRE_DISPLAY();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the private display runs no tray";
    engine::EngineLaunchOptions options;
    options.appEntry = &testAppMain;
    {
        MainWindow window(options);
        auto warning = [] {
            for (const auto& r : gLogRecords)
                if (textOf(r, "category") == "MenuBar") return r;
            return engine::EncodableMap{};
        };
        ASSERT_TRUE(test::pumpUntil([&] { return !warning().empty(); }));
        EXPECT_EQ(textOf(warning(), "level"), "WARNING");
        EXPECT_EQ(textOf(warning(), "message"), "No system tray available: the status menu is not shown");
        gUiChannel.reset();
    }
    gLogRecords.clear();
}

// What the window's parts log as they go (here, as the facade goes) reaches the UI: the log's
// channel goes only after them.
TEST(MainWindow, WhatIsLoggedAsTheFacadeGoesReachesTheUi) {
    REQUIRE_DISPLAY();
    struct LogsAsItGoes {
        ~LogsAsItGoes() { NativeLogger::info("Test", "logged as the facade goes"); }
    };
    engine::EngineLaunchOptions options;
    options.appEntry = &testAppMain;
    std::weak_ptr<ScreenRecorderFacade> facade;
    {
        MainWindow window(options);
        ASSERT_TRUE(test::pumpUntil([&] { return window.engineView()->launchStatus().has_value(); }));
        facade = window.screenRecorder().weak_from_this();
        window.screenRecorder().onAreaSelectionCleared = [marker = std::make_shared<LogsAsItGoes>()] {};
        gUiChannel.reset();
    }
    ASSERT_TRUE(facade.expired()) << "the facade outlived the window";
    const auto arrived = std::count_if(gLogRecords.begin(), gLogRecords.end(), [](const engine::EncodableMap& r) {
        return textOf(r, "message") == "logged as the facade goes";
    });
    EXPECT_EQ(arrived, 1) << "the record logged as the facade went did not reach the UI";
    gLogRecords.clear();
}

// The UI's settings live in the window's tree and go with the window.
TEST(MainWindow, LoadsTheRealAppLibraryAndShowsItsFirstScreen) {
    QPointer<QObject> settings;
    {
        MainWindow window;
        window.show();
        ASSERT_TRUE(test::pumpUntil([&] { return window.engineView()->launchStatus().has_value(); }));
        ASSERT_TRUE(window.engineView()->launchStatus()->ok()) << window.engineView()->launchStatus()->error().description;
        // The UI starts asynchronously (logging, settings, the permission gate) and then shows the
        // onboarding on a fresh profile, else the home page with its title.
        auto shown = [&](const char* name) {  // each onboarding page has a title; one is shown
            for (QWidget* w : window.findChildren<QWidget*>(name))
                if (w->isVisible()) return true;
            return false;
        };
        ASSERT_TRUE(test::pumpUntil([&] { return shown("onboarding_title") || shown("home_title"); }, 15000));
        for (QObject* o : window.findChildren<QObject*>())
            if (std::string(o->metaObject()->className()) == "pelorin::app::SettingsController") settings = o;
        ASSERT_TRUE(settings) << "the UI's settings are not in the window's tree";
    }
    EXPECT_FALSE(settings) << "the UI's settings outlived the window";
}

// The bar's microphone choice goes through the real facade: an id the sound server does not
// list is refused, so the stored microphone stays, it stays marked in the popover, the UI is
// told of no change, and the refusal is logged with its reason.
TEST(MainWindow, TheBarKeepsThePreviousMicrophoneWhenTheFacadeRefusesAnUnlistedOne) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    engine::EngineLaunchOptions options;
    options.appEntry = &selectionRecordingAppMain;
    {
        MainWindow window(options);
        ASSERT_TRUE(test::pumpUntil([&] { return window.engineView()->launchStatus().has_value(); }));
        auto& facade = window.screenRecorder();
        ASSERT_TRUE(facade.selectAudioDevice(std::string("pelorin_mic")));
        PreRecordingBarController* bar = window.preRecordingBarController();
        bar->applyState({{"phase", 0}, {"selectedAudioSourceId", "pelorin_mic"}});
        bar->setVisible(true);
        ASSERT_TRUE(test::pumpUntil([&] { return bar->panel()->isVisible(); }));
        auto openMicPopover = [&]() -> OptionPickerPopover* {
            bar->handleBarAction("micTapped", std::nullopt);
            test::pumpUntil([&] { return bar->currentPopover() && bar->currentPopover()->isVisible(); });
            return bar->currentPopover();
        };
        OptionPickerPopover* popover = openMicPopover();
        ASSERT_NE(popover, nullptr);
        test::pumpFor(50);
        gSelections.clear();
        gLogRecords.clear();

        popover->onSelect("no-such-mic");
        auto refusal = [] {
            for (const auto& r : gLogRecords)
                if (textOf(r, "message") == "Mic selection refused") return r;
            return engine::EncodableMap{};
        };
        ASSERT_TRUE(test::pumpUntil([&] { return !refusal().empty(); }));
        test::pumpFor(100);
        EXPECT_EQ(textOf(refusal(), "level"), "WARNING");
        const engine::EncodableValue context = *engine::EncodableValue(refusal()).find("context");
        EXPECT_EQ(*context.find("id")->asString(), "no-such-mic");
        EXPECT_NE(context.find("error")->asString()->find("no-such-mic"), std::string::npos);
        EXPECT_TRUE(gSelections.empty()) << "the UI is not told of a refused microphone";
        EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(prefkeys::kAudioDeviceId), "pelorin_mic");

        ASSERT_TRUE(test::pumpUntil([&] { return bar->currentPopover() == nullptr; }));
        popover = openMicPopover();
        ASSERT_NE(popover, nullptr);
        std::vector<std::string> marked;
        for (auto* row : popover->rows())
            if (row->option().isSelected) marked.push_back(row->option().id);
        EXPECT_EQ(marked, std::vector<std::string>{"pelorin_mic"});
        bar->setVisible(false);
        gUiChannel.reset();
    }
    gLogRecords.clear();
    gSelections.clear();
}

// An always-on cursor highlight is a window of its own above everything; closing the main
// window still ends the application loop.
TEST(MainWindow, ClosingTheMainWindowEndsTheLoopWithTheHighlighterOnScreen) {
    REQUIRE_DISPLAY();
    test::ProbeApp app;
    app.window->show();
    ASSERT_TRUE(test::pumpUntil([&] { return app.window->isVisible(); }));
    ASSERT_FALSE(app.call("setCursorHighlightLinkedToRecording", test::args({{"linked", false}})).error);
    ASSERT_FALSE(app.call("setCursorHighlightEnabled", test::args({{"enabled", true}})).error);
    QWidget* highlight = app.window->screenRecorder().cursor().window();
    ASSERT_NE(highlight, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return highlight->isVisible(); }));

    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    safety.start(20000);
    QTimer::singleShot(0, app.window.get(), [&] { app.window->close(); });
    EXPECT_EQ(QApplication::exec(), 0) << "the loop ended by the close, not by the safety timer";
    EXPECT_TRUE(app.call("setCursorHighlightEnabled", test::args({{"enabled", false}})).answered());
    EXPECT_TRUE(app.call("setCursorHighlightLinkedToRecording", test::args({{"linked", true}})).answered());
}
