// Native-to-UI traffic of the main window: the screen-recorder events, the bar's actions and
// the calls the window forwards, as the probe App receives them.
#include "Runner/Channels/EventHandlers.h"
#include "Runner/Channels/ProbeApp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelorin;
using engine::EncodableMap;
using engine::EncodableValue;

// The limit itself is not low: -32.0 gives false and -32.01 gives true. The measured flag gates
// the result, so -180 from a muted source counts as low while -160 with nothing measured does not.
// NaN compares false with every number and therefore ends up as not low.
TEST(EventChannels, MicrophoneLevelIsLowStrictlyBelowMinus32WhenMeasured) {
    struct Case { const char* why; double dbfs; bool measured; bool low; };
    const Case cases[] = {
        {"exactly -32", -32.0, true, false}, {"just below", -32.01, true, true}, {"loud", -3.0, true, false},
        {"measured silence (a muted source)", -180.0, true, true}, {"not a number", std::nan(""), true, false},
        {"silence where nothing was measured", -160.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EncodableValue e(channels::microphoneLevelEvent({0.5, c.dbfs, c.measured}));
        EXPECT_EQ(*e.find("type")->asString(), "microphoneLevel");
        EXPECT_EQ(*e.find("isLow")->getIf<bool>(), c.low);
    }
}

TEST(EventChannels, ScreenRecorderEventsReachAListeningUiOnly) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    app.window->handleMicrophoneLevel({0.1, -40.0});  // nobody listens: dropped
    auto& events = app.listen("com.pelorin/screen_recorder/events");
    // The subscription takes effect only while the loop is pumped. Sending before the sink is set
    // would lose the events, as happened to the level above.
    ASSERT_TRUE(test::pumpUntil([&] { return app.window->eventHandler().sink != nullptr; }));
    app.window->sendDeviceListChanged("audioSourcesChanged");
    app.window->sendDeviceListChanged("videoSourcesChanged");
    // Had the level sent before the subscription been kept, it would sit at index 0 and shift the
    // types checked below.
    ASSERT_TRUE(test::pumpUntil([&] { return events.size() == 2; }));
    app.window->handleMicrophoneLevel({0.25, -12.0});
    ASSERT_TRUE(test::pumpUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(*events[0].find("type")->asString(), "audioSourcesChanged");
    EXPECT_EQ(*events[1].find("type")->asString(), "videoSourcesChanged");
    // -12.0 has an exact binary form, so comparing doubles with EXPECT_EQ holds. It also lies
    // above -32, so the event is not low whatever the measured flag defaults to.
    EXPECT_EQ(*events[2].find("dbfs")->getIf<double>(), -12.0);
    EXPECT_FALSE(*events[2].find("isLow")->getIf<bool>());
}

TEST(EventChannels, WindowForwardsNativeActionsToTheUi) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    EncodableMap payload{{EncodableValue("id"), EncodableValue(3)}};
    app.window->handlePreRecordingBarAction("micTapped", &payload);
    app.window->handlePreRecordingBarAction("closeTapped", nullptr);
    app.window->sendIndicatorStopTapped();
    app.window->sendMenuBarToggleRequest();
    app.window->sendCameraOverlayMoved({{EncodableValue("normalizedX"), EncodableValue(0.25)},
                                        {EncodableValue("normalizedY"), EncodableValue(0.75)}});
    app.window->sendExportProgress(0.5);
    app.window->handleAreaSelectionCleared();
    // Seven calls are due: two bar actions and one each from the five other senders above.
    ASSERT_TRUE(test::pumpUntil([&] { return app.nativeCalls.size() >= 7; }));

    auto actions = app.callsNamed("preRecordingBarAction");
    // Stops here on a wrong count, because the next lines index both entries.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(*actions[0].arguments.find("type")->asString(), "micTapped");
    EXPECT_EQ(*actions[0].arguments.find("payload")->find("id")->asInt(), 3);
    EXPECT_TRUE(actions[1].arguments.find("payload")->isNull()) << "no payload travels as null";
    // The window does more than forward bar actions: after these two its own dismissal flag is
    // set, without the UI having answered anything.
    EXPECT_TRUE(app.window->barFlags().preRecordingBarDismissedForCurrentCycle);
    EXPECT_EQ(app.callsNamed("indicatorStopTapped").size(), 1u);
    EXPECT_EQ(app.callsNamed("menuBarToggleRequest").size(), 1u);
    EXPECT_EQ(*app.callsNamed("cameraOverlayMoved")[0].arguments.find("normalizedY")->getIf<double>(), 0.75);
    // Progress travels as a bare double, so it is read from the arguments directly and not through
    // a key.
    EXPECT_EQ(*app.callsNamed("updateExportProgress")[0].arguments.getIf<double>(), 0.5);
    EXPECT_EQ(app.callsNamed("areaSelectionCleared").size(), 1u);
}

TEST(EventChannels, BarStateMethodsMoveTheWindowsFlags) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    // Held by reference, so each check below reads the flags as the latest call left them.
    const auto& bar = app.window->barFlags();
    EXPECT_TRUE(app.call("setPreRecordingBarState", test::args({{"countdownActive", true}, {"phase", 0}})).value->isNull());
    EXPECT_TRUE(bar.isCountdownActive);
    // Phase 0 alone would show the bar; the running countdown is what hides it.
    EXPECT_FALSE(bar.shouldShowPreRecordingBar());
    // Without arguments: BAD_ARGS and the countdown flag stays.
    EXPECT_EQ(app.call("setPreRecordingBarState").code(), "BAD_ARGS");
    EXPECT_TRUE(bar.isCountdownActive);
    // Countdown missing counts as false; phase missing keeps the stored phase.
    app.call("setPreRecordingBarState", test::args({{"phase", 3}}));
    // The string "yes" is not a bool and does not start a countdown. This call carries no phase,
    // so the 3 read below was stored by the call before it.
    app.call("setPreRecordingBarState", test::args({{"countdownActive", "yes"}}));
    EXPECT_FALSE(bar.isCountdownActive);
    EXPECT_EQ(bar.appPhaseRaw, 3);

    // The Visible and Enabled methods move the same flag: this one clears it and the next sets it
    // again.
    app.call("setPreRecordingBarVisible", test::args({{"enabled", false}}));
    EXPECT_FALSE(bar.preRecordingBarEnabled);
    app.call("setPreRecordingBarEnabled");  // missing "enabled" enables
    EXPECT_TRUE(bar.preRecordingBarEnabled);
    // No update feed is configured here: the check cannot start.
    EXPECT_EQ(*app.call("checkForUpdates").value->getIf<bool>(), false);
    EXPECT_TRUE(app.call("cacheLocalizedStrings", EncodableValue(EncodableMap{})).value->isNull());
}
