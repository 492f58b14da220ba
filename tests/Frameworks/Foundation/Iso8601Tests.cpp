/*
 * Checks the conversion between time points and ISO 8601 text in both directions, using one fixed
 * instant as the main reference. Formatting is compared with literal strings and parsing with
 * milliseconds since the epoch, then round trips tie the two together. The last tests cover zone
 * offsets and text that must give no result.
 */
#include "Frameworks/Foundation/Iso8601.h"

#include <gtest/gtest.h>

using namespace pelorin::foundation;
using namespace std::chrono;

namespace {
system_clock::time_point at(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }
// 2026-12-14T13:45:07.123Z
constexpr int64_t kSample = 1797255907123;
}  // namespace

TEST(Iso8601, FormatsWithoutFractionalSeconds) {
    EXPECT_EQ(Iso8601::format(at(kSample)), "2026-12-14T13:45:07Z");
    EXPECT_EQ(Iso8601::format(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Iso8601::format(at(951782400000)), "2000-02-29T00:00:00Z");
    // The millisecond before the epoch lies in the previous second, so formatting must floor;
    // truncating toward zero would give 1970-01-01T00:00:00Z.
    EXPECT_EQ(Iso8601::format(at(-1)), "1969-12-31T23:59:59Z");
}

TEST(Iso8601, FormatsWithMilliseconds) {
    EXPECT_EQ(Iso8601::formatWithMilliseconds(at(kSample)), "2026-12-14T13:45:07.123Z");
    EXPECT_EQ(Iso8601::formatWithMilliseconds(at(kSample - 123 + 5)), "2026-12-14T13:45:07.005Z");
    // Truncated, not rounded.
    auto t = at(kSample) + microseconds(999);
    EXPECT_EQ(Iso8601::formatWithMilliseconds(t), "2026-12-14T13:45:07.123Z");
}

TEST(Iso8601, ParsesBothForms) {
    auto a = Iso8601::parse("2026-12-14T13:45:07Z");
    ASSERT_TRUE(a);
    EXPECT_EQ(duration_cast<milliseconds>(a->time_since_epoch()).count(), kSample - 123);
    auto b = Iso8601::parse("2026-12-14T13:45:07.123Z");
    ASSERT_TRUE(b);
    EXPECT_EQ(duration_cast<milliseconds>(b->time_since_epoch()).count(), kSample);
}

TEST(Iso8601, RoundTrips) {
    for (int64_t ms : {int64_t(0), kSample, int64_t(4102444800000), int64_t(-86400000 * 365LL)}) {
        EXPECT_EQ(Iso8601::parse(Iso8601::formatWithMilliseconds(at(ms))), at(ms));
        // The double modulo keeps the remainder in 0..999 for negative times too; for kSample it
        // is 123, so kSample - 123 is expected.
        EXPECT_EQ(Iso8601::parse(Iso8601::format(at(ms))), at(ms - ((ms % 1000) + 1000) % 1000));
    }
}

TEST(Iso8601, ParsesOffsetsIntoUtc) {
    EXPECT_EQ(Iso8601::parse("2026-12-14T15:45:07+02:00"), Iso8601::parse("2026-12-14T13:45:07Z"));
    // An offset is subtracted to reach UTC, here 12:15:07 plus 1:30, and its colon may be left
    // out.
    EXPECT_EQ(Iso8601::parse("2026-12-14T12:15:07-0130"), Iso8601::parse("2026-12-14T13:45:07Z"));
}

TEST(Iso8601, RejectsMalformedText) {
    for (const char* bad : {"", "2026-12-14", "2026-12-14T13:45:07", "2026-13-14T13:45:07Z", "2026-02-30T00:00:00Z",
                            "2026-12-14T24:00:00Z", "2026-12-14T13:45:07.Z", "2026-12-14T13:45:07Zjunk",
                            "26-12-14T13:45:07Z", "2026-12-14 13:45:07Z"}) {
        EXPECT_FALSE(Iso8601::parse(bad)) << bad;
    }
}
