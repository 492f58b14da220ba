/*
 * Checks how cursor frames turn into automatic zoom segments and how neighbouring segments are
 * merged. Synthetic pointer tracks at 60 frames per second switch between two sprites or leave the
 * area, and buildSegments turns them into spans in milliseconds. Its on and off delays shift both
 * ends of a span, so the expected values differ from the times given to the track. Merging is
 * tested apart, on plain lists of spans.
 */
#include "Runner/Capture/Zoom/ZoomTimelineBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace pelorin;

namespace {

// Frames at 60 per second over `seconds`, each frame's sprite (and position) from `at`.
std::vector<CursorFrame> frames60(double seconds, const std::function<CursorFrame(double)>& at) {
    std::vector<CursorFrame> out;
    // The last frame lies one step before the end: 5 s gives 300 frames, the last at 299/60 =
    // 4.983 s. A segment ending at 5000 therefore took its end from the duration, not from a
    // frame.
    const int n = int(seconds * 60);
    for (int i = 0; i < n; ++i) {
        CursorFrame f = at(i / 60.0);
        // The frame helpers below leave t at 0, so the real time is set here.
        f.t = i / 60.0;
        out.push_back(f);
    }
    return out;
}

CursorFrame inside(int64_t sprite) { return CursorFrame{0, 0.5, 0.5, sprite}; }
// An x of 1.2 lies beyond the right edge of the area, whose coordinates run from 0 to 1.
CursorFrame outside() { return CursorFrame{0, 1.2, 0.5, -1}; }

// Sprite 1 on [from, to) of each span, sprite 0 elsewhere.
std::function<CursorFrame(double)> spriteOneDuring(std::vector<std::pair<double, double>> spans) {
    // Copies the spans, because the returned function outlives the parameter. The 1e-9 slack keeps
    // rounding in i / 60.0 from moving a span edge by a frame.
    return [spans](double t) {
        for (auto [a, b] : spans)
            if (t >= a - 1e-9 && t < b - 1e-9) return inside(1);
        return inside(0);
    };
}

}  // namespace

TEST(ZoomTimelineBuilder, SegmentsFollowTheHysteresisRule) {
    struct Case {
        const char* why;
        std::vector<CursorFrame> frames;
        double duration;
        std::vector<AutoZoomSegment> expected;
    };
    // Starts lie 0.2 s and ends 0.3 s after the sprite changes, plus one frame where the double
    // difference falls just short. From 2.0 the start is 2200; from 1.0 it is 73/60 s, so 1217. An
    // end at 1.5 gives 1800, but one at 2.5 gives 169/60 s, so 2817.
    const std::vector<Case> cases = {
        {"one second of another sprite: on at 2.2 s, off only at 199/60", frames60(5, spriteOneDuring({{2.0, 3.0}})), 5.0,
         {{2200, 3317}}},
        {"0.15 s of another sprite never turns on", frames60(5, spriteOneDuring({{1.0, 1.15}})), 5.0, {}},
        {"two bursts 400 ms apart stay apart", frames60(5, spriteOneDuring({{1.0, 1.5}, {2.0, 2.5}})), 5.0,
         {{1217, 1800}, {2200, 2817}}},
        {"leaving the area ends the segment at once",
         frames60(5, [](double t) { return t >= 2.5 - 1e-9 ? outside() : (t >= 2.0 - 1e-9 ? inside(1) : inside(0)); }),
         5.0, {{2200, 2500}}},
        {"zoomed until the end closes with the duration", frames60(5, spriteOneDuring({{4.0, 6.0}})), 5.0,
         {{4200, 5000}}},
        {"pointer never inside: nothing", frames60(3, [](double) { return outside(); }), 3.0, {}},
        {"no frames", {}, 5.0, {}},
        {"duration not a number", frames60(5, spriteOneDuring({{2.0, 3.0}})), std::nan(""), {}},
        {"negative duration", frames60(5, spriteOneDuring({{2.0, 3.0}})), -1.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ZoomTimelineBuilder().buildSegments(c.frames, c.duration, 60), c.expected);
    }
}

TEST(ZoomTimelineBuilder, SegmentsShorterThanTwoSamplesAreDropped) {
    // Outside the area the raw segment closes at once, so its length is set by the pointer.
    auto zoomThenLeave = [](double onAt, double leaveAt) {
        // After half a second outside, the pointer returns with sprite 0, so no second segment can
        // start and blur the result.
        return frames60(5, [=](double t) {
            if (t >= leaveAt - 1e-9 && t < leaveAt + 0.5) return outside();
            return t >= onAt - 1e-9 && t < leaveAt ? inside(1) : inside(0);
        });
    };
    // On at 73/60 s (72/60 - 1.0 falls just short of 0.2); leaves one sample later: 16 ms, dropped.
    EXPECT_TRUE(ZoomTimelineBuilder().buildSegments(zoomThenLeave(1.0, 74.0 / 60), 5, 60).empty());
    // Leaves two samples later: 33 ms, kept.
    EXPECT_EQ(ZoomTimelineBuilder().buildSegments(zoomThenLeave(1.0, 75.0 / 60), 5, 60),
              (std::vector<AutoZoomSegment>{{1217, 1250}}));
}

TEST(ZoomSegments, MergeSortsAndFoldsWithinTheGap) {
    struct Case {
        const char* why;
        int64_t gap;
        std::vector<ZoomTimelineSegment> in, out;
    };
    // Spans are sorted by start, then each start is compared with the end reached so far. In the
    // first row 2100 - 2000 = 100 folds and the end grows to 2500, while 5000 - 2500 stays apart.
    // A contained span must not pull the end back: 3000 stays 3000.
    const std::vector<Case> cases = {
        {"unsorted, close pair folds", 120, {{5000, 6000}, {1000, 2000}, {2100, 2500}}, {{1000, 2500}, {5000, 6000}}},
        {"contained segment", 120, {{1000, 3000}, {1500, 2000}}, {{1000, 3000}}},
        {"gap 119 of the builder's rule", 120, {{1000, 2000}, {2119, 3000}}, {{1000, 3000}}},
        {"gap exactly 120 folds", 120, {{1000, 2000}, {2120, 3000}}, {{1000, 3000}}},
        {"gap 121 stays apart", 120, {{0, 1000}, {1121, 1500}}, {{0, 1000}, {1121, 1500}}},
        {"manual pair 100 ms apart", 120, {{0, 1000}, {1100, 1500}}, {{0, 1500}}},
        {"empty", 120, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(mergeSegments(c.gap, c.in), c.out);
    }
}
