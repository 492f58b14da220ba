// The preview's cursor sprite and live zoom on a real movie with its cursor sidecar: the sidecar
// read once off the main thread and applied to its own open, automatic zoom on a sprite change with smoothing, zoom segments
// with their end excluded, the centre kept inside the content, and the cursor hidden while the
// zoom still follows.
#include "Runner/Preview/InlinePreviewView.h"

#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"
#include "Runner/Preview/PreviewTestSupport.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>

namespace pelorin {
namespace {

// Members are destroyed in reverse order, so the view goes before the events: whatever it still
// sends while being destroyed reaches a live recorder, and only then are the process-wide sinks
// cleared. Keep events declared above the view.
struct CursorPreview {
    test::PreviewEvents events;
    InlinePreviewViewFactory factory{nullptr};
    std::unique_ptr<InlinePreviewView> view;
    std::string movie;
    CompositionParams params;

    // The sidecar must be on disk before a test opens the movie, because an open looks for it
    // once. An empty movie path means ffmpeg failed; the constructor cannot return that, so tests
    // assert on movie or on openAndWait.
    explicit CursorPreview(const std::string& name, bool writeSidecar = true) {
        movie = test::makePreviewMovie(name, 2.0);
        if (writeSidecar) CursorSidecar::write(CursorSidecar::sidecarPath(movie), test::previewCursor());
        view.reset(factory.makePreviewView(1, engine::EncodableValue()));
        view->resize(640, 360);
        params.targetWidth = 640;
        params.targetHeight = 360;
        params.zoomFactor = 2.0;
        params.showCursor = true;
    }
    // Movie and sidecar load independently and may finish in either order, hence the wait for
    // both. The count must be exactly 1, so this serves only a fixture's first open. The pause
    // keeps playback from moving the position between a test's seeks and its checks.
    bool openAndWait() {
        view->updateComposition(params, "externalUpdate", false, {});
        view->open(movie, "rec_z");
        if (!test::pumpUntil([&] { return events.count("previewReady") == 1 && view->cursorLoaded(); }, 8000))
            return false;
        view->pause();
        return true;
    }
    // Content frame of the layout and the render scale.
    gfx::Rect content() const { return view->currentLayout()->contentFrame; }
    double scale() const { return view->currentPreviewProfile()->renderScale; }
};

TEST(InlinePreviewCursorZoomTest, SidecarIsReadOnceOffTheMainThreadForItsOwnOpen) {
    CursorPreview p("async-cursor.mp4");
    ASSERT_FALSE(p.movie.empty());
    p.view->open(p.movie, "rec_async");
    // Nothing pumps the event loop between the open and this check, so a result handed back
    // through the loop cannot have been applied yet.
    EXPECT_FALSE(p.view->cursorLoaded()) << "open returns before the sidecar is read";
    EXPECT_TRUE(test::pumpUntil([&] { return p.view->cursorLoaded(); }, 5000)) << "then it is applied";

    // A second open before the first one's sidecar arrives: only its own cursor is applied.
    const auto otherMovie = test::makePreviewMovie("async-cursor-other.mp4", 2.0);
    ASSERT_FALSE(otherMovie.empty());
    auto wide = test::previewCursor();
    // The width tells the two recordings apart: 4 in the first sidecar, 6 in this one. The pixel
    // buffer has to grow with it, to 6 wide x 4 high x 4 bytes = 96.
    for (auto& sprite : wide.sprites) {
        sprite.width = 6;
        sprite.pixels.assign(6 * 4 * 4, 255);
    }
    CursorSidecar::write(CursorSidecar::sidecarPath(otherMovie), wide);
    p.view->updateComposition(p.params, "externalUpdate", false, {});
    // The first open may or may not have sent its previewReady by now, so the wait below compares
    // with this count instead of a fixed number.
    const size_t readyBefore = p.events.count("previewReady");
    p.view->open(p.movie, "rec_first");
    p.view->open(otherMovie, "rec_second");
    ASSERT_TRUE(test::pumpUntil([&] { return p.events.count("previewReady") > readyBefore && p.view->cursorLoaded(); }, 8000));
    p.view->pause();
    p.view->seek(500);
    ASSERT_TRUE(p.view->canvasState().cursor.sprite);
    EXPECT_EQ(p.view->canvasState().cursor.sprite->width, 6) << "the second open's sprite";

    // A sidecar missing at the open is read once: written later, it is not picked up.
    const auto lateMovie = test::makePreviewMovie("late-cursor.mp4", 2.0);
    ASSERT_FALSE(lateMovie.empty());
    p.view->open(lateMovie, "rec_late");
    // This pause lets the open look for the sidecar and find none before it is written; the longer
    // one after the write gives an unwanted second read time to show.
    test::pumpFor(300);
    CursorSidecar::write(CursorSidecar::sidecarPath(lateMovie), test::previewCursor());
    test::pumpFor(1500);
    EXPECT_FALSE(p.view->cursorLoaded()) << "no reads after the first";
}

// Only a sidecar that cannot be read is a fault (one ERROR); a journal left by a full disk
// is the cursor; neither file is a recording kept without one: a warning, no ERROR.
TEST(InlinePreviewCursorZoomTest, TheCursorComesFromTheSidecarOrTheJournalAndIsMissingOnlyWithoutBoth) {
    // One way of leaving files beside the movie before the open. The logged text marks the end of
    // the cursor's load, and problems is the exact, ordered list of warnings and errors the case
    // may produce.
    struct Case {
        const char* why;
        std::function<void(const std::string& movie)> leave;
        bool loaded;
        const char* logged;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"only the journal",
         [](const std::string& movie) {
             // The recorder numbers its sprites from 0.
             auto cursor = test::previewCursor();
             for (auto& s : cursor.sprites) s.id = s.id == 7 ? 0 : 1;
             // Frames must follow the renumbering of their sprites, 7 to 0 and 9 to 1; -1 stays,
             // as it marks a pointer outside the area.
             for (auto& f : cursor.frames) f.spriteID = f.spriteID == 7 ? 0 : f.spriteID == 9 ? 1 : -1;
             auto journal = CursorJournal::create(CursorJournal::journalPath(movie), 0);
             for (const auto& s : cursor.sprites) journal->sprite(s);
             journal->timeZero(0);
             // Journal times are whole nanoseconds: the frame at 0.5 s is written as 500000000.
             // With time zero set to 0 they match the movie's own clock.
             for (const auto& f : cursor.frames) journal->frame(int64_t(f.t * 1e9), f);
             journal->close();
         },
         true, "Successfully loaded cursor recording", {}},
        {"neither file", [](const std::string&) {}, false, "No cursor recording beside the movie",
         {"WARNING Player: No cursor recording beside the movie", "WARNING Player: Cursor requested but cursorRecording is nil"}},
        {"an undecodable sidecar",
         [](const std::string& movie) { std::ofstream(CursorSidecar::sidecarPath(movie)) << "{\"frames\": 3}"; }, false,
         "Failed to load cursor recording",
         {"ERROR Player: Failed to load cursor recording", "WARNING Player: Cursor requested but cursorRecording is nil"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Declared before the preview, so it captures the whole life of the view, and made anew
        // for each case, so no case sees another's problems.
        test::LogCapture logs;
        CursorPreview p("cursor-source-" + std::to_string(++n) + ".mp4", false);
        ASSERT_FALSE(p.movie.empty());
        c.leave(p.movie);
        p.view->updateComposition(p.params, "externalUpdate", false, {});
        p.view->open(p.movie, "rec_source");
        ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Player", c.logged).empty(); }, 60000)) << c.logged;
        // A missing cursor is told to the UI and logged once the movie is there: wait for both.
        const size_t warnings = c.loaded ? 0u : 1u;
        // The wait accepts more than expected, and the exact comparisons at the end of the loop
        // then catch extras. For a loaded cursor both limits are 0, so it is met from the start.
        EXPECT_TRUE(test::pumpUntil(
            [&] { return p.events.count("playerWarning") >= warnings && logs.problems().size() >= c.problems.size(); }, 60000))
            << "the warnings of a missing cursor did not come";
        EXPECT_EQ(p.view->cursorLoaded(), c.loaded);
        if (c.loaded) {
            ASSERT_TRUE(test::pumpUntil([&] { return p.events.count("previewReady") == 1; }, 60000));
            p.view->pause();
            p.view->seek(500);
            EXPECT_TRUE(p.view->canvasState().cursorVisible) << "the journal's sprite at 0.5 s";
        }
        EXPECT_EQ(p.events.count("playerWarning"), warnings) << "\"Cursor data is missing\" only without data";
        EXPECT_EQ(logs.problems(), c.problems);
    }
}

TEST(InlinePreviewCursorZoomTest, AutomaticZoomFollowsASpriteChangeSmoothly) {
    CursorPreview p("auto-zoom.mp4");
    ASSERT_TRUE(p.openAndWait());
    p.view->seek(500);
    EXPECT_EQ(p.view->smoothZoom(), 1.0) << "the default sprite (the first inside the area) does not zoom";
    EXPECT_TRUE(p.view->canvasState().cursorVisible);

    std::vector<double> zooms;
    for (int i = 0; i <= 36; ++i) {  // 0.9 s to 1.5 s: sprite 9 from 1.0 s
        // Ticks are sent by hand at 60 a second, so the times do not depend on real playback.
        // Index 12 is 1.1 s, only 0.1 s after the sprite change; the wait ends at 1.2 s (index
        // 18), which leaves 0.3 s of smoothing, enough to pass 1.5 but not to reach 2.
        p.view->emitPlayerTick(0.9 + i / 60.0);
        zooms.push_back(p.view->smoothZoom());
    }
    EXPECT_EQ(zooms[12], 1.0) << "the hysteresis waits 0.2 s after the change";
    EXPECT_GT(zooms.back(), 1.5);
    EXPECT_LT(zooms.back(), 2.0) << "ordinary ticks approach the target, they do not jump";
    EXPECT_TRUE(std::is_sorted(zooms.begin(), zooms.end()));

    p.view->seek(200);
    EXPECT_EQ(p.view->smoothZoom(), 1.0) << "a seek backwards restarts the zoom from 1";
}

TEST(InlinePreviewCursorZoomTest, SegmentsZoomUntilTheirEndAndKeepTheViewInsideTheContent) {
    CursorPreview p("segments.mp4");
    ASSERT_TRUE(p.openAndWait());
    p.view->seek(1500);
    p.view->updateZoomSegmentsOnly({{1000, 2000}});
    EXPECT_EQ(p.view->smoothZoom(), 2.0) << "new segments snap to the target";
    const auto cf = p.content();
    const auto& state = p.view->canvasState();
    EXPECT_NEAR(state.zoomScale, 2.0, 1e-9);
    // At zoom 2 half the content's width is visible, so the centre cannot come nearer to an edge
    // than a quarter of it. The pointer is at x = 0; with content 600 wide the centre stops at 150
    // from the left edge, and the render scale then turns that into canvas pixels.
    EXPECT_NEAR(state.zoomCenter.x, (cf.minX() + cf.width / 4) * p.scale(), 1e-6)
        << "the pointer at the left edge holds the centre a quarter in";

    struct Case {
        const char* why;
        int64_t ms;
        double zoom;
    } cases[] = {{"inside the segment", 1999, 2.0}, {"at its end", 2000, 1.0}, {"before its start", 999, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        p.view->seek(c.ms);
        // Handing over the same segments after the seek makes the zoom snap at the new position,
        // so exact values can be compared without smoothing.
        p.view->updateZoomSegmentsOnly({{1000, 2000}});
        EXPECT_EQ(p.view->smoothZoom(), c.zoom);
    }

    p.view->seek(1500);
    auto hidden = p.params;
    hidden.showCursor = false;
    // The fixture's params know nothing of segments given through updateZoomSegmentsOnly, so this
    // full composition carries them itself.
    hidden.zoomSegments = std::vector<ZoomTimelineSegment>{{1000, 2000}};
    p.view->updateComposition(hidden, "externalUpdate", false, {});
    EXPECT_FALSE(p.view->canvasState().cursorVisible) << "the cursor is hidden";
    EXPECT_EQ(p.view->smoothZoom(), 2.0) << "the zoom still follows the pointer";

    auto noZoom = hidden;
    // The position is still inside the segment, so the identity can only come from the switch.
    noZoom.zoomEnabled = false;
    p.view->updateComposition(noZoom, "externalUpdate", false, {});
    EXPECT_EQ(p.view->canvasState().zoomScale, 1.0) << "zoom switched off: identity";
}

}  // namespace
}  // namespace pelorin
