/*
 * Checks the parts that decide when zoom is on and how quickly the view follows the pointer: the
 * delayed on/off switch, the smoothing factor, the flag text and the lookup of a cursor frame by
 * time. The switch and the frame lookup carry state between calls, so their steps run in order on
 * one object. The smoothing factor and the flag are computed from their arguments row by row.
 */
#include "Runner/Capture/Zoom/CursorFrameResolver.h"
#include "Runner/Capture/Zoom/ZoomFollowSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelorin;

TEST(ZoomHysteresis, TurnsOnAndOffAfterItsDelays) {
    struct Step { double t; bool raw; bool expected; };
    struct Case { const char* why; std::vector<Step> steps; };
    const std::vector<Case> cases = {
        {"on after 0.2 s of raw", {{0.0, true, false}, {0.1, true, false}, {0.2, true, true}}},
        {"off after 0.3 s of not raw, once on for 0.3 s",
         {{0.7, true, false}, {1.0, true, true}, {1.05, false, true}, {1.3, false, true}, {1.35, false, false}}},
        {"each change of raw restarts the wait",
         {{0.0, true, false}, {0.1, false, false}, {0.15, true, false}, {0.35, true, false}, {0.36, true, true}}},
        {"stays on for the minimum time even after raw drops",
         {{0.0, true, false}, {0.2, true, true}, {0.21, false, true}, {0.49, false, true}, {0.51, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new object for each case, because the pending wait and the on state carry over from
        // one update to the next. In the restart case raw comes back at 0.15, and 0.35 - 0.15
        // falls just short of 0.2 in doubles, so the switch turns on at 0.36.
        ZoomHysteresis h;
        for (const auto& s : c.steps) {
            SCOPED_TRACE(s.t);
            EXPECT_EQ(h.update(s.raw, s.t), s.expected);
        }
    }
}

TEST(ZoomHysteresis, ResetWaitsAgainFromTheNextChange) {
    ZoomHysteresis h;
    h.update(true, 0.0);
    ASSERT_TRUE(h.update(true, 0.3));
    h.reset();
    // Raw was already true before the reset, yet the wait counts from this call: 5.1 is too early
    // and 5.2 is enough.
    EXPECT_FALSE(h.update(true, 5.0));
    EXPECT_FALSE(h.update(true, 5.1));
    EXPECT_TRUE(h.update(true, 5.2));
}

TEST(FollowAlpha, IndependentOfTheStepRateAndLimited) {
    struct Case { const char* why; double strength, dt, fps, expected; };
    const double nan = std::nan("");
    // The unclamped rows fit 1 - (1 - strength)^(dt * fps): two steps give 1 - 0.85^2 = 0.2775. A
    // dt of 1 s is cut to 1/15, which is four steps: 1 - 0.85^4 = 0.4780.
    const std::vector<Case> cases = {
        {"one reference step gives the strength", 0.15, 1.0 / 60, 60, 0.15},
        {"two steps' worth", 0.15, 1.0 / 30, 60, 0.2775},
        {"half a step", 0.15, 1.0 / 120, 60, 0.0780},
        {"strength above 0.5 limited", 1.0, 1.0 / 60, 60, 0.5},
        {"strength below 0.05 limited", 0.01, 1.0 / 60, 60, 0.05},
        {"strength not a number", nan, 1.0 / 60, 60, 0.15},
        {"dt 0 counts as 1/240", 0.15, 0, 60, 0.0398},
        {"dt 1 s counts as 1/15", 0.15, 1.0, 60, 0.4780},
        {"dt not a number counts as 1/60", 0.15, nan, 60, 0.15},
        {"reference rate 0 counts as 60", 0.15, 1.0 / 60, 0, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The expected values are rounded to four decimals, hence half a unit of the fourth as
        // tolerance.
        EXPECT_NEAR(followAlpha(c.strength, c.dt, c.fps), c.expected, 5e-5);
    }
}

TEST(ZoomParity, FlagRule) {
    struct Case { const char* why; const char* value; bool on; };
    const std::vector<Case> cases = {
        {"TRUE with spaces and newline", " TRUE\n", true}, {"1", "1", true}, {"yes", "yes", true},
        {"on is not a switch", "on", false}, {"2", "2", false}, {"unset", nullptr, false}, {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parseZoomParityFlag(c.value), c.on);
    }
}

TEST(CursorFrameResolver, ForwardScanAndBackwardSearch) {
    CursorFrameResolver r;
    EXPECT_FALSE(r.frame(0.5).has_value()) << "empty resolver";
    r.load({{0.0, 0.1, 0.1, 0}, {1.0 / 60, 0.2, 0.2, 1}, {2.0 / 60, 0.3, 0.3, 2}});
    struct Step { const char* why; double t; std::optional<int64_t> sprite; };
    const std::vector<Step> steps = {
        {"between frames: the earlier", 0.02, 1}, {"before the first", -0.01, std::nullopt},
        {"after the last", 10, 2}, {"backwards: binary search", 0.01, 0}, {"forward again", 0.034, 2},
        {"exactly on a frame", 1.0 / 60, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.why);
        auto f = r.frame(s.t);
        // Stops on a mismatch, because the next check dereferences s.sprite whenever f holds a
        // frame.
        ASSERT_EQ(f.has_value(), s.sprite.has_value());
        if (f) { EXPECT_EQ(f->spriteID, *s.sprite); }
    }
}
