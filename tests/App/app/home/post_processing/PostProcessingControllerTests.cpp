// The post-processing controller over the real channels: what "processVideo" carries and when,
// overlapping recompositions, the live audio pushes with their debounce, and the player's
// cursor warning.
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/preview/player_controller.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
namespace cr = pelorin::crashreport;

namespace {

// Wires the controller to a stubbed native side but attaches no recording, so that each test
// decides when one is present. Members are declared in dependency order, because later
// initializers use earlier ones.
struct Editing {
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    std::string storePath = freshStorePath("postprocessing");
    SettingsController settings{bridge, storeOpener(storePath)};
    cr::CrashReportClient client;
    PelorinTelemetry telemetry{client};
    PlayerController player{bridge};
    std::unique_ptr<PostProcessingController> edit;

    Editing() {
        cr::Options o;
        o.outboxFolder = tempFile("postprocessing", "outbox");
        client.init(o);
        auto loading = settings.loadPreferences();
        EXPECT_TRUE(await(loading));
        native.answers["processVideo"] = Answer::of(EncodableValue("/processed.mov"));
        // Forgets the calls made while the preferences loaded, so counts cover the controller
        // alone.
        native.calls.clear();
        edit = std::make_unique<PostProcessingController>(bridge, player, settings, telemetry);
    }
    // Gives the arguments of the newest processVideo call. It waits just for a first call to
    // exist, so a test that expects a further one must call settle() before it.
    EncodableValue lastArgs() {
        waitComes([&] { return native.count("processVideo") > 0; }, "a processVideo call");
        return native.callsOf("processVideo").back().arguments;
    }
    // Runs the event loop briefly so that queued requests reach the stub; a check that nothing was
    // sent means little without it.
    void settle() { pumpFor(20); }
};

}  // namespace

// Covers the three ways a request has no target: nothing attached yet, a session id that is not
// the attached one, and a detached recording. Each task must still complete.
TEST(PostProcessingRequests, NothingIsSentWithoutARecording) {
    Editing e;
    QSignalSpy notified(e.edit.get(), &ChangeNotifier::changed);
    auto before = e.edit->applyProcessing();
    ASSERT_TRUE(await(before));
    e.edit->attachToRecording("rec_1", "/r.mov");
    auto other = e.edit->prepareInitialPreview("rec_2");
    ASSERT_TRUE(await(other));
    e.edit->detachRecording();
    auto after = e.edit->applyProcessing();
    ASSERT_TRUE(await(after));
    EXPECT_EQ(e.native.count("processVideo"), 0u);
    EXPECT_EQ(notified.size(), 2) << "only the attach and the detach notify";
}

TEST(PostProcessingRequests, TheRequestCarriesTheWholeEditState) {
    Editing e;
    e.edit->attachToRecording("rec_1", "/r.mov");
    auto first = e.edit->prepareInitialPreview("rec_1");
    ASSERT_TRUE(await(first));
    EXPECT_EQ(e.edit->processedPath(), std::optional<std::string>("/processed.mov"));
    EXPECT_FALSE(e.edit->isProcessing());
    const auto args = e.lastArgs();
    std::vector<std::string> keys;
    for (const auto& [k, v] : *args.asMap()) keys.push_back(*k.asString());
    // Compared with an export request, this one has no autoNormalizeOnExport, targetLoudnessDbfs,
    // filename or directoryOverride. The order of the keys is checked too.
    EXPECT_EQ(keys, (std::vector<std::string>{"layoutPreset", "resolutionPreset", "fitMode", "path", "padding",
                                              "cornerRadius", "backgroundColor", "backgroundImagePath", "cursorSize",
                                              "zoomFactor", "showCursor", "audioGainDb", "audioVolumePercent",
                                              "sessionId", "format", "codec", "bitrate"}))
        << "no zoomSegments key without a zoom editor";
    EXPECT_TRUE(args.find("backgroundColor")->isNull());
    EXPECT_TRUE(args.find("backgroundImagePath")->isNull());
    EXPECT_EQ(*args.find("format"), EncodableValue("mov"));
    EXPECT_EQ(*args.find("codec"), EncodableValue("hevc"));
    EXPECT_EQ(*args.find("bitrate"), EncodableValue("auto"));
    // Composition starts from the recording itself, not from the processed file that
    // processedPath() now names.
    EXPECT_EQ(*args.find("path"), EncodableValue("/r.mov"));
}

// The plain slider setters change state without asking for a new composition, while discrete
// choices ask for exactly one. The rows that expect zero also prove that attaching sends no
// request by itself.
TEST(PostProcessingRequests, WhichChangesRecompose) {
    struct Case {
        const char* why;
        std::function<void(PostProcessingController&)> change;
        bool recomposes;
    };
    const Case cases[] = {
        {"padding slider", [](auto& c) { c.setPadding(12); }, false},
        {"corner slider", [](auto& c) { c.setRadius(8); }, false},
        {"cursor size slider", [](auto& c) { c.setCursorSize(2); }, false},
        {"zoom intensity slider", [](auto& c) { c.setZoomFactor(2); }, false},
        {"show cursor", [](auto& c) { c.setShowCursor(false); }, true},
        {"background colour", [](auto& c) { c.setBackgroundColor(0xFF112233u); }, true},
        {"background image", [](auto& c) { c.setBackgroundImagePath("/bg.png"); }, true},
        {"fit mode", [](auto& c) { c.setFitMode(FitMode::fill); }, true},
        {"canvas aspect", [](auto& c) { c.setLayoutPreset(LayoutPreset::square11); }, true},
        {"audio gain", [](auto& c) { c.setAudioGainDbEnd(6); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh controller for each row keeps the count free of requests from the row before.
        Editing e;
        e.edit->attachToRecording("rec_1", "/r.mov");
        c.change(*e.edit);
        e.settle();
        EXPECT_EQ(e.native.count("processVideo"), c.recomposes ? 1u : 0u);
    }
}

TEST(PostProcessingRequests, BackgroundColourAndImageExcludeEachOther) {
    Editing e;
    e.edit->attachToRecording("rec_1", "/r.mov");
    e.edit->setBackgroundImagePath("/bg.png");
    // Setting the colour must drop the image at once, before any request goes out, so that no
    // request carries both.
    e.edit->setBackgroundColor(0xFF112233u);
    EXPECT_FALSE(e.edit->backgroundImagePath());
    e.settle();
    EXPECT_EQ(*e.lastArgs().find("backgroundColor"), EncodableValue(int64_t(0xFF112233u)));
    EXPECT_TRUE(e.lastArgs().find("backgroundImagePath")->isNull());
    e.edit->setBackgroundImagePath("/bg.png");
    EXPECT_FALSE(e.edit->backgroundColor());
    // Clearing the colour leaves no background at all: the image it replaced earlier does not come
    // back.
    e.edit->setBackgroundColor(std::nullopt);
    EXPECT_FALSE(e.edit->backgroundColor());
    EXPECT_FALSE(e.edit->backgroundImagePath());
}

// Answers two overlapping requests in reverse order. The newer answer must win whenever it
// arrives, and the processing state must last until both are answered.
TEST(PostProcessingRequests, OverlappingRecompositionsKeepTheNewestAnswer) {
    Editing e;
    std::vector<pelorin::engine::ChannelReply> held;
    // Keeps the processVideo replies in order of arrival, so held[0] belongs to applyProcessing()
    // and held[1] to the cursor change.
    e.native.native.setMethodCallHandler([&](const pelorin::engine::MethodCall& call, pelorin::engine::ChannelReply r) {
        if (call.method == "processVideo") held.push_back(r);
        else r->success();
    });
    e.edit->attachToRecording("rec_1", "/r.mov");
    auto older = e.edit->applyProcessing();
    e.edit->setShowCursor(false);
    ASSERT_TRUE(pumpUntil([&] { return held.size() == 2; }));
    EXPECT_TRUE(e.edit->isProcessing());
    // Answers the newer request first, which makes the older answer below the late one.
    held[1]->success(EncodableValue("/newest.mov"));
    pumpFor(20);
    EXPECT_TRUE(e.edit->isProcessing()) << "processing lasts until the last request answers";
    held[0]->success(EncodableValue("/older.mov"));
    ASSERT_TRUE(await(older));
    pumpFor(20);
    EXPECT_FALSE(e.edit->isProcessing());
    EXPECT_EQ(e.edit->processedPath(), std::optional<std::string>("/newest.mov")) << "a late older answer is ignored";
}

// The failure stays inside the controller: the task completes, the processing flag drops, and the
// path is still the recording's own, as attaching had set it.
TEST(PostProcessingRequests, AFailedRecompositionKeepsThePathAndEndsProcessing) {
    Editing e;
    e.native.answers["processVideo"] = Answer::fail("COMPOSE_FAILED", "no");
    e.edit->attachToRecording("rec_1", "/r.mov");
    auto t = e.edit->applyProcessing();
    ASSERT_TRUE(await(t));
    EXPECT_FALSE(e.edit->isProcessing());
    EXPECT_EQ(e.edit->processedPath(), std::optional<std::string>("/r.mov"));
}

// Walks one controller through dragging and releasing the audio sliders. Drag changes are delayed
// and merged, a release pushes at once and stores the value as the default, and values are clamped
// to their range.
TEST(PostProcessingAudio, ClampsDebouncesAndPushesAtRelease) {
    Editing e;
    e.edit->setAudioGainDb(5);
    pumpFor(200);
    EXPECT_EQ(e.native.count("updateAudioPreview"), 0u) << "nothing without a processed path";

    e.edit->attachToRecording("rec_1", "/r.mov");
    // The changes come 100 ms apart, less than the wait, so each one restarts it and a single push
    // results, carrying the last gain, 12.
    for (double v : {30.0, 10.0, 12.0}) {
        e.edit->setAudioGainDb(v);
        pumpFor(100);
    }
    EXPECT_EQ(e.native.count("updateAudioPreview"), 0u) << "each drag change restarts the wait";
    ASSERT_TRUE(pumpUntil([&] { return e.native.count("updateAudioPreview") == 1; }));
    EXPECT_EQ(e.native.callsOf("updateAudioPreview")[0].arguments,
              emap({{"sessionId", "rec_1"}, {"gain", 12.0}, {"volume", 100.0}}));

    // This starts a delayed push of 50 that the release on the next line must replace. The release
    // value of -5 is clamped, so the one push that arrives carries volume 0.
    e.edit->setAudioVolumePercent(50);
    e.edit->setAudioVolumePercentEnd(-5);
    ASSERT_TRUE(pumpUntil([&] { return e.native.count("updateAudioPreview") == 2; }));
    // Waits on past the release, so that a delayed push which had survived it would show up as a
    // third call.
    pumpFor(200);
    EXPECT_EQ(e.native.count("updateAudioPreview"), 2u) << "the release cancels the pending push";
    EXPECT_EQ(e.native.callsOf("updateAudioPreview")[1].arguments,
              emap({{"sessionId", "rec_1"}, {"gain", 12.0}, {"volume", 0.0}}));
    e.edit->setAudioGainDbEnd(99);
    EXPECT_EQ(e.edit->audioGainDb(), 24.0);
    EXPECT_EQ(e.settings.postProcessing().postAudioGainDb(), 24.0) << "the release sets the default";
    // Still 0 from the volume release above; releasing the gain leaves the stored volume alone.
    EXPECT_EQ(e.settings.postProcessing().postAudioVolumePercent(), 0.0);

    // Gives the next attach something to reset: the padding goes from 30 back to 0, while the gain
    // returns as the stored 24.
    e.edit->setPadding(30);
    e.edit->attachToRecording("rec_2", "/s.mov");
    EXPECT_EQ(e.edit->padding(), 0.0) << "a new attach resets the edit state";
    EXPECT_EQ(e.edit->audioGainDb(), 24.0) << "with the audio from the current defaults";
}

// A warning about missing cursor data must switch the cursor off and mark it unavailable in one
// step, with one notification. Other codes are ignored.
TEST(PostProcessingWarnings, MissingCursorDataTurnsTheCursorOff) {
    Editing e;
    e.edit->attachToRecording("rec_1", "/r.mov");
    // Created after the attach, whose own notification would otherwise be counted.
    QSignalSpy notified(e.edit.get(), &ChangeNotifier::changed);
    emit e.player.warningCode("SOMETHING_ELSE");
    EXPECT_TRUE(e.edit->cursorAvailable());
    emit e.player.warningCode("CURSOR_FILE_MISSING");
    EXPECT_FALSE(e.edit->cursorAvailable());
    EXPECT_FALSE(e.edit->showCursor());
    EXPECT_EQ(notified.size(), 1);
    emit e.player.warningCode("CURSOR_FILE_MISSING");
    EXPECT_EQ(notified.size(), 1) << "already off: no notification";
    e.settle();
    // This differs from setShowCursor(false), which does ask for a new composition.
    EXPECT_EQ(e.native.count("processVideo"), 0u) << "no recomposition follows";
}
