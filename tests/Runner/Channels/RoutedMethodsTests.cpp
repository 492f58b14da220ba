// Methods routed to the facade, the preview slots and the pre-recording bar, checked through
// what they leave behind: stored preferences, held preview requests, workflow events and the
// bar's panel.
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"
#include "Runner/Preview/PreviewSlots.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace pelorin;
using engine::EncodableList;
using engine::EncodableValue;
using test::args;

// Each row makes one call and then reads the text stored under one key, so it checks the
// conversion of the argument and the choice of key together. The rows share one app and one
// preference store and run in order: shape 2 is stored under pref.overlayShapeId before the
// invalid 7 has to turn it into 5.
TEST(RoutedMethods, SettingsReachTheNativePreferences) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto& ud = foundation::UserDefaults::standard();
    struct Case {
        const char* why;
        const char* method;
        EncodableValue arguments;
        const char* key;
        std::string stored;
    };
    // Numbers outside their range end in two ways: mode 9 falls back to 0, while sizes are
    // clamped, 80 up to 120 and 1e12 down to 32767. "yes" and "no" are text rather than booleans,
    // so their content is ignored and the setting's default is stored, 0 for the exclusion and 1
    // for the mirror.
    const Case cases[] = {
        {"mode out of range stores 0", "setDisplayTargetMode", args({{"mode", 9}}), "pref.displayTargetMode", "0"},
        {"mode as whole real", "setDisplayTargetMode", args({{"mode", 2.0}}), "pref.displayTargetMode", "2"},
        {"blank template becomes the default", "setFileNameTemplate", args({{"template", "  \n "}}),
         "pref.fileNameTemplate", "{appname}-{date}-{time}"},
        {"template trimmed", "setFileNameTemplate", args({{"template", "  {date} "}}), "pref.fileNameTemplate", "{date}"},
        {"shape from the fallback key", "setCameraOverlayShape", args({{"shape", 2}}), "pref.overlayShapeId", "2"},
        {"invalid shape stored as 5", "setCameraOverlayShape", args({{"shapeId", 7}}), "pref.overlayShapeId", "5"},
        {"no shape at all", "setCameraOverlayShape", EncodableValue(), "pref.overlayShapeId", "5"},
        {"mic exclusion defaults to true", "setExcludeMicFromSystemAudio", EncodableValue(),
         "pref.excludeMicFromSystemAudio", "1"},
        {"app exclusion defaults to false", "setExcludeRecorderApp", args({{"exclude", "yes"}}), "pref.excludeRecorderApp", "0"},
        {"mirror given as text mirrors", "setOverlayMirror", args({{"mirrored", "no"}}), "overlayMirror", "1"},
        {"size below the minimum", "setCameraOverlaySize", args({{"size", 80.0}}), "pref.overlaySize", "120"},
        {"size beyond any screen", "setCameraOverlaySize", args({{"size", 1e12}}), "pref.overlaySize", "32767"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto a = app.call(c.method, c.arguments);
        EXPECT_FALSE(a.error) << a.code();
        EXPECT_EQ(ud.stringForKey(c.key).value_or("<none>"), c.stored);
    }
    // Quality is not replaced by a default as the settings above are: a name it does not know is
    // answered with an error.
    EXPECT_EQ(app.call("setRecordingQuality", args({{"quality", "FHD"}})).code(), "BAD_QUALITY");
    // in_place_type picks the 64-bit alternative explicitly, so 1LL << 40, which is 1099511627776,
    // reaches the handler at full width.
    EXPECT_EQ(app.call("setDisplayTargetMode", args({{"mode", EncodableValue(std::in_place_type<int64_t>, 1LL << 40)}})).code(),
              "") << "a mode beyond 32 bits is still a number; the facade stores 0";
}

TEST(RoutedMethods, ColoursFromARGB) {
    struct Case { const char* why; int64_t argb; QColor expected; };
    // The bytes are alpha, red, green and blue from bit 31 down. 0x1FF8957E5 has bit 32 set as
    // well; with that dropped, FF is the alpha and 89, 57, E5 are the colour.
    const Case cases[] = {
        {"opaque green", 0xFF00FF00LL, QColor::fromRgbF(0, 1, 0, 1)},
        {"transparent green", 0x0000FF00LL, QColor::fromRgbF(0, 1, 0, 0)},
        {"bits above 31 ignored", 0x1FF8957E5LL, QColor::fromRgb(0x89, 0x57, 0xE5, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QColor got = channels::handlers::colorFromARGB(c.argb);
        // One step of an 8-bit channel is 1/255, about 0.0039, so 1e-3 forgives QColor's rounding
        // but still catches a channel that is off by one.
        EXPECT_NEAR(got.redF(), c.expected.redF(), 1e-3);
        EXPECT_NEAR(got.greenF(), c.expected.greenF(), 1e-3);
        EXPECT_NEAR(got.blueF(), c.expected.blueF(), 1e-3);
        EXPECT_NEAR(got.alphaF(), c.expected.alphaF(), 1e-3);
    }
}

TEST(RoutedMethods, PreviewRequestsBeforeAViewExistAreHeldAndClosingEmptiesThem) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto& workflow = app.listen("com.pelorin/workflow/events");
    // The sink must be in place before previewClose is called, or the event checked at the end
    // would have no listener to go to.
    ASSERT_TRUE(test::pumpUntil([] { return bool(PreviewSlots::currentWorkflowEventSink()); }));
    // With a view present the requests would not have to wait in the slots, so the rest of the
    // test depends on this.
    ASSERT_EQ(PreviewSlots::currentPreviewView(), nullptr);

    app.call("previewOpen", args({{"path", "/tmp/first.mov"}, {"sessionId", "s1"}}));
    app.call("previewOpen", args({{"path", "/tmp/second.mov"}, {"sessionId", "s2"}}));
    ASSERT_TRUE(PreviewSlots::pendingOpenRequest());
    EXPECT_EQ(PreviewSlots::pendingOpenRequest()->sessionId, "s2") << "a second open replaces the first";

    // The first map has both bounds, 100 and 900; the second lacks endMs, so one segment of the
    // two is kept.
    auto segments = EncodableValue(EncodableList{args({{"startMs", 100}, {"endMs", 900}}), args({{"startMs", 5}})});
    // The held request is s2 by now, and segments are matched against its session.
    app.call("previewSetZoomSegments", args({{"sessionId", "other"}, {"segments", segments}}));
    EXPECT_FALSE(PreviewSlots::pendingPreviewZoomSegments()) << "segments of another session are dropped";
    app.call("previewSetZoomSegments", args({{"sessionId", "s2"}, {"segments", segments}}));
    ASSERT_TRUE(PreviewSlots::pendingPreviewZoomSegments());
    EXPECT_EQ(PreviewSlots::pendingPreviewZoomSegments()->size(), 1u) << "maps without both bounds are skipped";

    // Playback requests without a view are answered and change nothing.
    EXPECT_TRUE(app.call("previewPlay", args({{"sessionId", "s2"}})).value->isNull());
    EXPECT_TRUE(app.call("previewPeekTo", args({{"sessionId", "s2"}, {"ms", 1500}})).value->isNull());

    EXPECT_TRUE(app.call("previewClose", args({{"sessionId", "s2"}})).value->isNull());
    EXPECT_FALSE(PreviewSlots::pendingOpenRequest());
    EXPECT_FALSE(PreviewSlots::pendingPreviewZoomSegments());
    EXPECT_FALSE(PreviewSlots::pendingPreviewParams());
    // The event travels apart from the call's answer, so it may come later; the wait also ensures
    // that back() is not used on an empty list.
    ASSERT_TRUE(test::pumpUntil([&] { return !workflow.empty(); }));
    EXPECT_EQ(*workflow.back().find("type")->asString(), "previewClosed");
    EXPECT_EQ(*workflow.back().find("sessionId")->asString(), "s2");
    EXPECT_EQ(*workflow.back().find("reason")->asString(), "uiRequest");
}

// Visibility follows from three things the calls change: whether the bar is enabled, the last
// state sent, and whether the user dismissed it. Every step builds on what the steps before it
// left, so their order matters.
TEST(RoutedMethods, PreRecordingBarShowsOnlyWhenTheRulesAllow) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto* bar = app.window->preRecordingBarController();
    ASSERT_NE(bar, nullptr);
    // The panel may not exist yet, which counts as not shown; it is fetched anew at each check.
    auto shown = [&] { return bar->panel() && bar->panel()->isVisible(); };
    test::pumpFor(50);
    EXPECT_FALSE(shown()) << "not on screen before the UI sent any bar state";

    app.call("setPreRecordingBarEnabled", args({{"enabled", true}}));
    app.call("setPreRecordingBarState", args({{"phase", 0}}));
    EXPECT_TRUE(shown());
    // A countdown hides the bar even in phase 0. The next call leaves countdownActive out and the
    // bar returns, so a missing flag means false and not the previous value.
    app.call("setPreRecordingBarState", args({{"phase", 0}, {"countdownActive", true}}));
    EXPECT_FALSE(shown());
    app.call("setPreRecordingBarState", args({{"phase", 0}}));
    EXPECT_TRUE(shown());
    app.call("togglePreRecordingBar");
    EXPECT_FALSE(shown()) << "toggling a visible bar dismisses it";
    app.call("setPreRecordingBarState", args({{"phase", 0}}));
    EXPECT_FALSE(shown()) << "phase 0 after phase 0 keeps the dismissal";
    // Leaving phase 0 is what ends the dismissal; the return to 0 then shows the bar again.
    app.call("setPreRecordingBarState", args({{"phase", 2}}));
    app.call("setPreRecordingBarState", args({{"phase", 0}}));
    EXPECT_TRUE(shown()) << "a new idle stretch re-arms the bar";
    // Despite its name this also disables the bar, which is why the show request that follows has
    // no effect.
    app.call("setPreRecordingBarVisible", args({{"enabled", false}}));
    EXPECT_FALSE(shown());
    app.call("showPreRecordingBar");
    EXPECT_FALSE(shown()) << "a disabled bar ignores show";
    // Without arguments the call enables the bar, and since the last state is still phase 0 it
    // appears at once, with no new state or show request.
    app.call("setPreRecordingBarEnabled");
    EXPECT_TRUE(shown());
}
