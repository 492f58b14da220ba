// Damage rectangles become even patches of the frame, nothing when nothing inside changed, and a
// whole frame when that is cheaper.
#include "Frameworks/Capture/ChangedArea.h"

#include <gtest/gtest.h>

using namespace pelorin::capture;

TEST(ChangedArea, DamageBecomesEvenPatchesOfTheFrame) {
    // Patch coordinates count from the frame's top-left corner, while the damage in each case is
    // in the same coordinates as the frame itself.
    struct Expected {
        int x, y, w, h;
    };
    struct Case {
        const char* name;
        ScreenRect frame;
        std::vector<ScreenRect> damage;
        // At most one of these is set in a case, and either one goes with an empty patch list.
        bool unchanged, whole;
        std::vector<Expected> patches;
    };
    // Edges round outwards to even numbers after the frame's origin is subtracted: with origin
    // 100,100 the damage 105,111 sized 3x1 spans 5 to 8 and 11 to 12, which widens to 4 to 8 and
    // 10 to 12.
    const Case cases[] = {
        {"nothing changed", {100, 100, 400, 300}, {}, true, false, {}},
        {"change outside the frame", {100, 100, 400, 300}, {{0, 0, 50, 50}, {600, 100, 10, 10}}, true, false, {}},
        {"odd rectangle widened to even", {100, 100, 400, 300}, {{105, 111, 3, 1}}, false, false, {{4, 10, 4, 2}}},
        {"odd frame origin", {101, 99, 400, 300}, {{105, 111, 2, 2}}, false, false, {{4, 12, 2, 2}}},
        {"clipped to the frame", {100, 100, 400, 300}, {{90, 380, 30, 40}}, false, false, {{0, 280, 20, 20}}},
        {"odd frame width leaves the last column out", {0, 0, 101, 51}, {{99, 49, 5, 5}, {100, 0, 1, 1}}, false, false, {{98, 48, 2, 2}}},
        {"most of the frame: whole", {0, 0, 100, 100}, {{0, 0, 100, 60}}, false, true, {}},
        {"bands of one change are one patch", {0, 0, 400, 300}, {{10, 11, 20, 2}, {10, 13, 20, 2}, {10, 15, 20, 9}}, false, false, {{10, 10, 20, 14}}},
        {"overlapping changes are their bounding box", {0, 0, 400, 300}, {{10, 10, 20, 20}, {24, 6, 20, 10}, {100, 100, 4, 4}}, false, false,
         {{10, 6, 34, 24}, {100, 100, 4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangedArea a = changedAreaOf(c.damage, c.frame);
        EXPECT_EQ(a.unchanged, c.unchanged);
        EXPECT_EQ(a.wholeFrame, c.whole);
        // Stops the test on a mismatch, since the loop below indexes both lists by the expected
        // count; patches must also come in the listed order.
        ASSERT_EQ(a.patches.size(), c.patches.size());
        for (size_t i = 0; i < c.patches.size(); ++i) {
            EXPECT_EQ(a.patches[i].x, c.patches[i].x);
            EXPECT_EQ(a.patches[i].y, c.patches[i].y);
            EXPECT_EQ(a.patches[i].width, c.patches[i].w);
            EXPECT_EQ(a.patches[i].height, c.patches[i].h);
        }
    }
}

TEST(ChangedArea, ManySmallChangesAreOneWholeFrame) {
    std::vector<ScreenRect> damage;
    // The squares lie 10 pixels apart and cover only 320 of 1,000,000 pixels, so their number, not
    // their area, calls for the whole frame.
    for (int i = 0; i < 80; ++i) damage.push_back({i * 12, 0, 2, 2});
    const ChangedArea a = changedAreaOf(damage, {0, 0, 1000, 1000});
    EXPECT_TRUE(a.wholeFrame);
    EXPECT_TRUE(a.patches.empty());
}
