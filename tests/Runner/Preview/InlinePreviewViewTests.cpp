// The inline preview through its factory and the process-wide slots, on real movies: the
// events of open, play, pause, seek and close in order, failures, held requests, composition
// changes, and the picture the preview draws compared with the export's compositor.
#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Media/VideoFrameReader.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"
#include "Runner/Preview/PreviewTestSupport.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace pelorin {
namespace {

using test::PreviewEvents;

// The padding leaves a band of background around the video, which the picture comparison relies
// on. The colour is ARGB: 0xFF2040A0 is opaque with red 0x20, green 0x40 and blue 0xA0.
CompositionParams canvasParams() {
    CompositionParams p;
    p.targetWidth = 640;
    p.targetHeight = 360;
    p.padding = 20;
    p.backgroundColor = 0xFF2040A0;
    p.showCursor = true;
    p.zoomFactor = 2.0;
    return p;
}

// The events come first because the view reports to process-wide sinks: they must be set before
// the factory makes the view and cleared only after it is destroyed. The factory returns a raw
// pointer, which the unique_ptr takes over.
struct Preview {
    PreviewEvents events;
    InlinePreviewViewFactory factory{nullptr};
    std::unique_ptr<InlinePreviewView> view;

    Preview() { make(); }
    void make() {
        view.reset(factory.makePreviewView(1, engine::EncodableValue()));
        view->resize(640, 360);
        view->show();
    }
    // Counts every previewReady since the fixture was built, not since the latest open, so a test
    // that opens again has to pass a higher n.
    bool waitReady(size_t n = 1) {
        return test::pumpUntil([&] { return events.count("previewReady") >= n; }, 8000);
    }
};

TEST(InlinePreviewViewTest, OpenPlayPauseSeekCloseSendTheirEventsInOrder) {
    const auto movie = test::makePreviewMovie("events.mp4", 2.0);
    ASSERT_FALSE(movie.empty());
    Preview p;
    p.view->open(movie, "rec_1");
    // No events are pumped before these checks, so the first three events must have been sent from
    // within open itself.
    ASSERT_GE(p.events.all.size(), 3u);
    EXPECT_EQ(p.events.all[0].type(), "previewPreparing");
    EXPECT_EQ(p.events.all[1].type(), "playerTick");
    // The recorder's number() returns -1 for an absent key, so 0 also proves that the tick carries
    // a duration.
    EXPECT_EQ(p.events.all[1].number("durationMs"), 0) << "the duration is not loaded yet";
    EXPECT_EQ(p.events.all[2].text("state"), "playing");
    const std::string token = p.events.all[0].text("token");
    // 36 characters is the text form of a UUID, 32 hex digits and 4 hyphens; the next check wants
    // the letters in upper case.
    EXPECT_EQ(token.size(), 36u);
    EXPECT_EQ(token, QString::fromStdString(token).toUpper().toStdString());
    EXPECT_FALSE(p.view->canvasVisible()) << "hidden until ready";

    ASSERT_TRUE(p.waitReady());
    // ofType returns a temporary vector, so the event is copied out of it; a reference to front()
    // would dangle after this statement.
    const auto ready = p.events.ofType("previewReady").front();
    EXPECT_EQ(ready.text("token"), token);
    EXPECT_EQ(ready.text("sessionId"), "rec_1");
    EXPECT_EQ(ready.text("path"), movie);
    ASSERT_TRUE(ready.event.find("hasAudio"));
    EXPECT_EQ(*ready.event.find("hasAudio"), engine::EncodableValue(false)) << "a movie without sound";
    EXPECT_TRUE(p.view->canvasVisible());
    ASSERT_TRUE(test::pumpUntil([&] { return p.events.ofType("playerTick").back().number("durationMs") == 2000; }));

    // Paused first, so no playback tick can follow the seek and the last event is the seek's own
    // tick.
    p.view->pause();
    p.view->seek(1500);
    const auto tick = p.events.all.back();
    EXPECT_EQ(tick.type(), "playerTick");
    EXPECT_EQ(tick.number("positionMs"), 1500) << "the tick carries the requested position at once";
    EXPECT_EQ(tick.text("sessionId"), "rec_1");

    p.view->play();
    // The four states are playing from the open, paused, playing again and completed. Playback
    // resumes at 1.5 s of a 2 s movie, so about half a second is left to play.
    ASSERT_TRUE(test::pumpUntil([&] { return p.events.count("playerState") >= 4; }, 6000));
    EXPECT_EQ(p.events.ofType("playerState").back().text("state"), "completed") << "played to the end";
    EXPECT_EQ(p.events.ofType("playerTick").back().number("positionMs"), 0) << "rewound";

    // The second close and the play after it must send nothing: the expected sequence ends with a
    // single previewClosed. The seek adds no entry either, because sequence() leaves ticks out.
    p.view->close("reset");
    p.view->close("reset");
    p.view->play();
    const std::vector<std::string> expected{"previewPreparing", "playerState:playing", "previewReady",
                                            "playerState:paused", "playerState:playing", "playerState:completed",
                                            "previewClosed"};
    EXPECT_EQ(p.events.sequence(), expected);
    const auto closed = p.events.ofType("previewClosed").front();
    EXPECT_EQ(closed.text("reason"), "reset");
    EXPECT_EQ(closed.text("token"), token);
}

TEST(InlinePreviewViewTest, MissingFileReopensOnceThenFailsOnce) {
    Preview p;
    p.view->open("/nonexistent/folder/take.mov", "rec_2");
    ASSERT_TRUE(test::pumpUntil([&] { return p.events.count("previewFailed") == 1; }, 5000));
    // One failure has arrived by now; the extra time would let a third open or a second failure
    // show up before the counts are checked.
    test::pumpFor(400);
    const auto preparing = p.events.ofType("previewPreparing");
    ASSERT_EQ(preparing.size(), 2u) << "one safety-net reopen";
    // Each attempt gets its own token, and the one failure that is reported carries the second
    // attempt's, so a listener can tie it to the latest previewPreparing.
    EXPECT_NE(preparing[0].text("token"), preparing[1].text("token"));
    const auto failed = p.events.ofType("previewFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].text("reason"), "AVPlayerItem failed");
    EXPECT_FALSE(failed[0].text("error").empty());
    EXPECT_EQ(failed[0].text("token"), preparing[1].text("token"));
    EXPECT_EQ(p.events.count("previewReady"), 0u);
}

TEST(InlinePreviewViewTest, HeldRequestsReachANewViewInOrder) {
    const auto movie = test::makePreviewMovie("held.mp4", 2.0);
    ASSERT_FALSE(movie.empty());
    // Must exist before the factory call, since the view already sends events inside it. Its
    // destructor also empties the pending slots, so a test that stops early leaves no request
    // behind for the next one.
    PreviewEvents events;
    auto held = canvasParams();
    // Differs from the 20 of canvasParams, so the check on the first composition shows that the
    // held value was used.
    held.padding = 40;
    PreviewSlots::pendingPreviewParams() = held;
    PreviewSlots::pendingOpenRequest() = PendingOpenRequest{"rec_3", movie};
    // Held apart from the params, whose own segments are unset here; the new view has to merge the
    // two before it builds its first composition.
    PreviewSlots::pendingPreviewZoomSegments() = std::vector<ZoomTimelineSegment>{{500, 1500}};

    InlinePreviewViewFactory factory(nullptr);
    std::unique_ptr<InlinePreviewView> view(factory.makePreviewView(7, engine::EncodableValue()));
    view->resize(640, 360);
    EXPECT_EQ(PreviewSlots::currentPreviewView(), view.get());
    EXPECT_FALSE(PreviewSlots::pendingPreviewParams() || PreviewSlots::pendingOpenRequest() ||
                 PreviewSlots::pendingPreviewZoomSegments())
        << "every slot is emptied";
    const std::vector<std::string> inCall{"previewPreparing", "playerState:playing"};
    EXPECT_EQ(events.sequence(), inCall) << "the open happens within the factory call";
    EXPECT_EQ(events.count("playerTick"), 1u);

    ASSERT_TRUE(test::pumpUntil([&] { return events.count("previewReady") == 1; }, 8000));
    ASSERT_TRUE(view->currentCompositionParams());
    EXPECT_EQ(view->currentCompositionParams()->padding, 40) << "the held settings are the first composition";
    const std::vector<ZoomTimelineSegment> merged{{500, 1500}};
    EXPECT_EQ(view->currentCompositionParams()->zoomSegments, merged) << "with the held segments merged in";

    // A torn-down or destroyed view counts as absent, so later requests stay held.
    view->teardown("uiRequest");
    EXPECT_EQ(events.ofType("previewClosed").back().text("reason"), "uiRequest");
    // The view object still exists here, so teardown itself must empty the slot. The second view
    // is then destroyed without a teardown, which shows that destruction empties it too.
    EXPECT_EQ(PreviewSlots::currentPreviewView(), nullptr);
    std::unique_ptr<InlinePreviewView> second(factory.makePreviewView(8, engine::EncodableValue()));
    EXPECT_EQ(PreviewSlots::currentPreviewView(), second.get());
    second.reset();
    EXPECT_EQ(PreviewSlots::currentPreviewView(), nullptr);
}

TEST(InlinePreviewViewTest, ACompositionUpdateWhileTheMovieIsReadWaitsForItInsteadOfFailing) {
    const auto movie = test::makePreviewMovie("early-update.mp4", 2.0);
    ASSERT_FALSE(movie.empty());
    Preview p;
    p.view->open(movie, "rec_early");
    // No event is pumped after the open, so the movie is still being read when this update
    // arrives.
    p.view->updateComposition(canvasParams(), "externalUpdate", false, {});
    ASSERT_TRUE(p.waitReady()) << "failed: " << p.events.count("previewFailed");
    EXPECT_EQ(p.events.count("previewFailed"), 0u);
}

TEST(InlinePreviewViewTest, CompositionChangesKeepThePositionAndRebuildOnlyWhenNeeded) {
    const auto source = test::makePreviewMovie("rebuild-src.mp4", 2.0);
    ASSERT_FALSE(source.empty());
    // The test deletes its movie near the end, so it works on a copy. Overwriting lets it run
    // again when an earlier run stopped before the deletion.
    const auto movie = test::tempFile("preview", "rebuild.mp4");
    std::filesystem::copy_file(source, movie, std::filesystem::copy_options::overwrite_existing);
    Preview p;
    p.view->updateComposition(canvasParams(), "externalUpdate", false, {});
    p.view->open(movie, "rec_4");
    ASSERT_TRUE(p.waitReady());
    p.view->pause();
    p.view->seek(1000);
    // Opening may itself have counted as a rebuild, so all later checks are relative to this
    // number.
    const int rebuilds = p.view->rebuildCount();

    struct Light {
        const char* why;
        std::function<void(CompositionParams&)> change;
    } lights[] = {{"corner radius", [](CompositionParams& c) { c.cornerRadius = 12; }},
                  {"background colour", [](CompositionParams& c) { c.backgroundColor = 0xFF00FF00; }},
                  {"cursor size", [](CompositionParams& c) { c.cursorSize = 2; }},
                  {"zoom factor", [](CompositionParams& c) { c.zoomFactor = 3; }},
                  {"audio", [](CompositionParams& c) { c.audioGainDb = 6; }}};
    // Never reset inside the loop: the changes add up, so each update differs from the one before
    // in a single setting, and the count stays a test of that setting alone.
    auto params = canvasParams();
    for (const auto& l : lights) {
        SCOPED_TRACE(l.why);
        l.change(params);
        // The callback writes to this local of the loop body, which works only because a light
        // update calls it before updateComposition returns.
        bool done = false;
        p.view->updateComposition(params, "externalUpdate", false, [&](bool ok) { done = ok; });
        EXPECT_TRUE(done) << "a light update completes at once";
        EXPECT_EQ(p.view->rebuildCount(), rebuilds);
    }
    EXPECT_EQ(p.view->canvasState().backgroundArgb, 0xFF00FF00u);

    // Padding moves the content frame, so it cannot be applied as a light update. The steps from
    // 20 to 30, 40 and 50 come with no pumping between them, and only the last value counts.
    for (double padding : {30.0, 40.0, 50.0}) {
        params.padding = padding;
        p.view->updateComposition(params, "externalUpdate", false, {});
    }
    EXPECT_EQ(p.view->rebuildCount(), rebuilds) << "rebuilds wait for the settings to settle";
    ASSERT_TRUE(test::pumpUntil([&] { return p.view->rebuildCount() == rebuilds + 1; }, 2000));
    // Reaching one rebuild is not enough; a late second one for an earlier padding would show
    // during this wait.
    test::pumpFor(250);
    EXPECT_EQ(p.view->rebuildCount(), rebuilds + 1) << "three quick changes, one rebuild";
    EXPECT_EQ(p.view->currentCompositionParams()->padding, 50);
    // The tolerance is one frame at 30 a second, so anything from about 0.967 to 1.033 s passes.
    EXPECT_NEAR(p.view->player()->currentTime(), 1.0, 1.0 / 30) << "the position survives the rebuild";
    EXPECT_EQ(p.view->player()->rate(), 0.0) << "and a paused preview stays paused";

    // Audio-only changes: limited, and a gain that is not a number mixes as 0 dB.
    struct Mix {
        const char* why;
        // Gain is held to 0 to 24 dB and volume to 0 to 100 percent: 30 and 150 are stored as 24
        // and 100, -5 and -10 as 0 and 0. NaN compares false with every limit, so it needs a case
        // of its own; the volume of 50 given with it is kept.
        double gain, volume, storedGain, storedVolume;
    } mixes[] = {{"above the limits", 30, 150, 24, 100}, {"below", -5, -10, 0, 0}, {"not a number", NAN, 50, 0, 50}};
    for (const auto& m : mixes) {
        SCOPED_TRACE(m.why);
        p.view->updateAudioMixOnly(m.gain, m.volume);
        EXPECT_EQ(p.view->currentCompositionParams()->audioGainDb, m.storedGain);
        EXPECT_EQ(p.view->currentCompositionParams()->audioVolumePercent, m.storedVolume);
    }

    // A resize rescales at once and rebuilds once the render size settles.
    p.view->resize(320, 180);
    // The view is slightly taller than the 640 x 360 canvas needs (330 x 9 / 16 is about 185.6,
    // below 186), so the width limits the fit and the canvas is exactly 330 wide at density 1.
    p.view->resize(330, 186);
    EXPECT_EQ(p.view->rebuildCount(), rebuilds + 1);
    ASSERT_TRUE(test::pumpUntil([&] { return p.view->rebuildCount() == rebuilds + 2; }, 2000));
    EXPECT_EQ(p.view->currentPreviewProfile()->canvasRenderWidth, 330) << "the view's pixels at its density";

    std::filesystem::remove(movie);
    params.padding = 10;
    // The padding change needs the file again. Here the third argument is true, and the error is
    // expected right after the call, without the wait for the settings to settle.
    p.view->updateComposition(params, "externalUpdate", true, {});
    const auto error = p.events.ofType("playerError");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].text("code"), "VIDEO_FILE_MISSING");
    EXPECT_EQ(error[0].text("message"), "Recording file was moved or deleted " + movie + ".");
}

TEST(InlinePreviewViewTest, PreviewPictureMatchesTheExportCompositor) {
    const auto movie = test::makePreviewMovie("parity.mp4", 2.0);
    ASSERT_FALSE(movie.empty());
    Preview p;
    auto params = canvasParams();
    params.cornerRadius = 16;
    p.view->updateComposition(params, "externalUpdate", false, {});
    p.view->open(movie, "rec_5");
    ASSERT_TRUE(p.waitReady());
    p.view->pause();
    p.view->seek(500);
    auto* player = p.view->player();
    // After the seek the widget may still hold an earlier frame or one of another size. Both the
    // time and the width must match before the picture can be compared.
    ASSERT_TRUE(test::pumpUntil([&] {
        const auto f = player->videoWidget()->frame();
        return std::abs(player->displayedFrameTime() - 0.5) < 1e-6 && f && f->width == p.view->canvasState().canvasWidth;
    }));
    test::pumpFor(100);
    const auto shown = player->videoWidget()->frame();

    const auto& layout = *p.view->currentLayout();
    // The expected picture is decoded by a separate reader, so nothing comes from the player
    // except the canvas state.
    auto reader = media::VideoFrameReader::open(
        movie, {int(std::max(layout.renderSize.width, layout.renderSize.height)), 0});
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader.value()->seek(0.5));
    auto frame = reader.value()->next();
    // The first test is for a read that failed, the second for one that succeeded but gave no
    // frame.
    ASSERT_TRUE(frame && frame.value());
    media::RgbaImage expected;
    media::composeCanvasFrame(p.view->canvasState(), *frame.value()->image, expected);
    // These must stop the test when they fail: the loops below use the expected size to index the
    // rows of the shown picture.
    ASSERT_EQ(expected.width, shown->width);
    ASSERT_EQ(expected.height, shown->height);
    double diff = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width * 4; ++x) diff += std::abs(int(expected.row(y)[x]) - int(shown->row(y)[x]));
    // The mean difference per byte, over all four channels, must stay under one level of 255. For
    // 640 x 360 that is 921600 bytes, so the sum has to stay below 921600; small rounding
    // differences pass, a shifted picture does not.
    EXPECT_LT(diff / (expected.width * expected.height * 4.0), 1.0) << "same state, same picture";
    // Pixel (1, 1) lies in the padding, clear of the video and its rounded corners. Byte 2 of an
    // RGBA pixel is blue, 0xA0 in canvasParams.
    const uint8_t* corner = shown->at(1, 1);
    EXPECT_EQ(int(corner[2]), 0xA0) << "the canvas background is drawn around the video";
}

TEST(InlinePreviewViewTest, ReadySaysWhetherTheRecordingHasSound) {
    // The third argument adds a sine tone as an AAC track; the event order test covers the silent
    // movie, where the same key must be present and false.
    const auto movie = test::makePreviewMovie("sound.mp4", 1.0, true);
    ASSERT_FALSE(movie.empty());
    Preview p;
    p.view->open(movie, "rec_sound");
    ASSERT_TRUE(p.waitReady());
    const auto ready = p.events.ofType("previewReady").front();
    ASSERT_TRUE(ready.event.find("hasAudio"));
    EXPECT_EQ(*ready.event.find("hasAudio"), engine::EncodableValue(true));
}

}  // namespace
}  // namespace pelorin
