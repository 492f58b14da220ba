// The timeline's scrub bar, time pill and ruler: taps, drags and hovers reaching the player
// as seeks and peeks, the inert timeline before the duration is known, and the ruler's and
// time pill's numbers.
#include "tests/App/app/home/timeline/TimelineFixture.h"

#include "App/app/home/timeline/ruler_painter.h"
#include "App/app/home/timeline/timeline_time_format.h"

#include <QLabel>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// Drives the scrub area with synthetic mouse events and checks both ends of the path: the player's
// position and playhead in the widgets, and the preview calls recorded on the stub native side.
// Those calls arrive through the event loop, so the tests pump before reading their counts and
// arguments. With a 10 s duration on the 1000 px track, one pixel stands for 10 ms, which gives
// the expected positions. The plain tests at the end need no widget: they feed tables of values to
// the time formatters and to the ruler's layout.
class ScrubTest : public TimelineFixture {
public:
    int64_t lastMs(const std::string& method) const {
        const auto args = lastArgs(method);
        const auto* ms = args.find("ms");
        // A missing or non-integer argument gives -1, which can't pass for one of the expected
        // positions, as none is negative.
        return ms && ms->asInt() ? *ms->asInt() : -1;
    }
};

TEST_F(ScrubTest, TapDragAndHoverSeekAndPeekThroughThePlayer) {
    start({});
    auto* area = scrub();
    // A tap seeks at its down position; the playhead follows at once.
    click(area, 250);
    ASSERT_TRUE(pumpUntil([&] { return native.count("previewSeekTo") == 1; }));
    EXPECT_EQ(lastMs("previewSeekTo"), 2500);
    EXPECT_EQ(player->positionMs(), 2500);
    EXPECT_DOUBLE_EQ(area->playheadX(), 250.0);
    // The pill drops fractions of a second: 2500 ms reads 00:02.
    EXPECT_EQ(timeline()->timePill()->text(), "00:02 / 00:10");

    // Hover peeks without moving the playhead; leaving returns to the committed position.
    QTest::mouseMove(area, at(700));
    ASSERT_TRUE(pumpUntil([&] { return native.count("previewPeekTo") == 1; }));
    EXPECT_EQ(lastMs("previewPeekTo"), 7000);
    EXPECT_EQ(area->hoverMs(), std::optional<int64_t>(7000));
    EXPECT_TRUE(player->isPeeking());
    // Plays the part of the player reporting the peeked frame's position while the peek is still
    // on.
    tick(7000);
    EXPECT_EQ(player->positionMs(), 2500) << "ticks of a peek leave the playhead";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(area, &leave);
    EXPECT_FALSE(area->hoverMs());
    // Leaving restores the frame with a second seek to 2500 ms, not with another peek.
    ASSERT_TRUE(pumpUntil([&] { return native.count("previewSeekTo") == 2; }));
    EXPECT_EQ(lastMs("previewSeekTo"), 2500);

    // A drag ends any peek, then every update seeks; no hover marker while scrubbing.
    const size_t before = native.count("previewSeekTo");
    QTest::mousePress(area, Qt::LeftButton, {}, at(100));
    moveHeld(area, at(300));
    EXPECT_TRUE(area->isScrubbing());
    EXPECT_FALSE(area->hoverMs());
    moveHeld(area, at(600));
    moveHeld(area, at(2000));  // beyond the right edge: clamped
    QTest::mouseRelease(area, Qt::LeftButton, {}, at(2000));
    EXPECT_FALSE(area->isScrubbing());
    // Three held moves, three more seeks. The last pointer position would be 20000 ms unclamped,
    // so 10000 shows the clamp.
    ASSERT_TRUE(pumpUntil([&] { return native.count("previewSeekTo") == before + 3; }));
    EXPECT_EQ(lastMs("previewSeekTo"), 10000);
    // Still the one peek from the hover above: the drag added none.
    EXPECT_EQ(native.count("previewPeekTo"), 1u);
}

TEST_F(ScrubTest, BeforeTheDurationIsKnownTheTimelineIsInertButClosable) {
    start({}, /*withDuration=*/false);
    EXPECT_EQ(timeline()->timePill()->text(), "--:--");
    EXPECT_EQ(scrub()->progress(), 0.0);
    EXPECT_EQ(scrub()->playheadX(), 0.0);
    EXPECT_FALSE(named("timeline_toolbar_add_group")->isVisible());
    EXPECT_FALSE(named("timeline_toolbar_selection_group")->isVisible());
    EXPECT_FALSE(named("timeline_mode_chip")->isVisible());
    EXPECT_FALSE(track()->isVisible());
    // The ruler: one tick labelled 0:00 at the left edge.
    const auto ticks = RulerPainter::layout(scrub()->ruler().totalMs, scrub()->width());
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].label, "0:00");
    EXPECT_TRUE(ticks[0].minorXs.empty());

    click(scrub(), 500);
    drag(scrub(), 100, 400);
    QTest::mouseMove(scrub(), at(300));
    // Gives a wrongly sent call time to arrive; without the wait the zero counts below could pass
    // too early.
    pumpFor(30);
    EXPECT_EQ(native.count("previewSeekTo"), 0u);
    EXPECT_EQ(native.count("previewPeekTo"), 0u);

    QTest::mouseClick(named("timeline_close_button"), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(ScrubTest, APositionBeyondTheDurationPinsThePlayheadToTheRightEdge) {
    start({});
    tick(12000);
    EXPECT_DOUBLE_EQ(scrub()->playheadX(), double(kTrackWidth));
    // Just the playhead is clamped; the pill shows the reported 12 s even past the 10 s total.
    EXPECT_EQ(timeline()->timePill()->text(), "00:12 / 00:10");
}

TEST(TimelineTimeFormat, PillAndRulerTexts) {
    struct Row {
        const char* why;
        int64_t ms;
        const char* pill;
        const char* ruler;
    };
    // The last millisecond before the hour guards against rounding up. 3723000 ms is 3600 + 120 +
    // 3 s: the pill splits off the hour, while the ruler counts 62 minutes.
    const Row rows[] = {
        {"zero", 0, "00:00", "0:00"},
        {"minutes and seconds padded", 247000, "04:07", "4:07"},
        {"one ms short of an hour", 3599999, "59:59", "59:59"},
        {"exactly one hour", 3600000, "1:00:00", "60:00"},
        {"past an hour", 3723000, "1:02:03", "62:03"},
        {"ruler never splits hours", 4500000, "1:15:00", "75:00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(formatTimelineTime(r.ms), r.pill);
        EXPECT_EQ(formatRulerLabel(r.ms), r.ruler);
    }
}

TEST(RulerPainterLayout, StepsTicksAndLabels) {
    struct Row {
        const char* why;
        int64_t totalMs;
        double width;
        int64_t step;
        std::vector<const char*> labels;
        // Runs parallel to labels, one entry per major tick, so a new row needs both lists at the
        // same length.
        std::vector<size_t> minorCounts;
    };
    // In the first row a 30 s step puts majors at 0, 30, 60 and 90 s, as 120 s is past the total.
    // Four evenly spaced minors would be 6 s apart, so the first after 90 s would fall at 96 s,
    // beyond 95 s.
    const Row rows[] = {
        {"650 px over 95 s: 30 s steps, no minors past the last", 95000, 650, 30000,
         {"0:00", "0:30", "1:00", "1:30"}, {4, 4, 4, 0}},
        {"under 100 px draws nothing", 95000, 99, 0, {}, {}},
        {"3 h in 200 px: beyond the table, 90 min", 3 * 3600000, 200, 5400000, {"0:00", "90:00", "180:00"}, {4, 4, 0}},
        {"nothing without a total", 0, 800, 0, {}, {}},
        {"10 s in 1000 px: one second", 10000, 1000, 1000,
         {"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06", "0:07", "0:08", "0:09", "0:10"},
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(RulerPainter::stepFor(r.totalMs, r.width), r.step);
        const auto ticks = RulerPainter::layout(r.totalMs, r.width);
        // Must stop the test on a mismatch, because the loop indexes the row's lists by tick.
        ASSERT_EQ(ticks.size(), r.labels.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i].label, r.labels[i]);
            EXPECT_EQ(ticks[i].minorXs.size(), r.minorCounts[i]);
            // For example, 30000 of 95000 ms across 650 px lies at about 205.26. A zero total is
            // never divided by, since that row expects no ticks.
            EXPECT_NEAR(ticks[i].x, double(ticks[i].ms) / double(r.totalMs) * r.width, 1e-9);
        }
    }
}

}  // namespace
