// The pre-recording bar's visibility rule over sequences of triggers.
#include "Runner/Channels/PreRecordingBarVisibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using pelorin::channels::PreRecordingBarVisibility;

namespace {

using Step = std::function<void(PreRecordingBarVisibility&)>;
// Captured by value because the step runs long after this function has returned.
Step phase(int64_t p) { return [p](auto& b) { b.setAppPhase(p); }; }
Step enable(bool e) { return [e](auto& b) { b.setPreRecordingBarEnabled(e); }; }
Step show() { return [](auto& b) { b.showPreRecordingBar(); }; }
// Visibility is read when the step runs, not when the table is built. Toggling twice therefore
// passes true, which dismisses, and then false, which shows the bar again.
Step toggle() { return [](auto& b) { b.togglePreRecordingBar(b.shouldShowPreRecordingBar()); }; }
Step closeTapped() { return [](auto& b) { b.dismissForCurrentCycle(); }; }
// The countdown and area flags are plain fields set directly; the rule reads them on each query,
// so clearing one is enough to show the bar again.
Step countdown(bool on) { return [on](auto& b) { b.isCountdownActive = on; }; }
Step area(bool on) { return [on](auto& b) { b.isAreaSelectionInProgress = on; }; }

}  // namespace

TEST(PreRecordingBarVisibility, Sequences) {
    struct Case {
        const char* why;
        std::vector<Step> steps;
        bool shown;
    };
    // Phase 0 re-arms a closed bar only when it follows a busy phase: closed then 0 stays hidden,
    // while closed, 2, 0 shows.
    const Case cases[] = {
        {"idle and enabled at start", {}, true},
        {"closed stays closed while idle", {closeTapped(), phase(0)}, false},
        {"a busy phase and back re-arms a closed bar", {closeTapped(), phase(2), phase(0)}, true},
        {"busy phase hides", {phase(1)}, false},
        {"unknown phase hides like busy", {phase(42)}, false},
        {"disabled: show does nothing", {enable(false), show()}, false},
        {"disabled: toggle does nothing", {enable(false), toggle()}, false},
        {"enabling again shows when idle", {enable(false), enable(true)}, true},
        {"enabling clears a dismissal", {closeTapped(), enable(true)}, true},
        {"toggle while visible dismisses", {toggle()}, false},
        {"toggle twice shows again", {toggle(), toggle()}, true},
        {"toggle while recording re-arms but shows nothing", {closeTapped(), phase(3), toggle()}, false},
        {"...and the bar shows when idle again", {closeTapped(), phase(3), toggle(), phase(0)}, true},
        {"countdown hides", {countdown(true)}, false},
        {"countdown over shows", {countdown(true), countdown(false)}, true},
        {"area drag hides", {area(true)}, false},
        {"area done shows", {area(true), area(false)}, true},
        {"explicit show clears a dismissal", {closeTapped(), show()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new bar for each row, so no dismissal or phase carries over.
        PreRecordingBarVisibility bar;
        for (const auto& step : c.steps) step(bar);
        // Only the state after the last step is checked, so a sequence whose midpoint matters has
        // a shorter row of its own.
        EXPECT_EQ(bar.shouldShowPreRecordingBar(), c.shown);
    }
}
