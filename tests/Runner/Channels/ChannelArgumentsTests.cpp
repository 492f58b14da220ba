// Typed reads of channel arguments: a wrong kind is an absent key, ids never wrap, non-finite
// reals are absent, sizes and frame origins stay within what a screen can hold.
#include "Runner/Channels/ChannelArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelorin::channels;
using pelorin::engine::EncodableList;
using pelorin::engine::EncodableMap;
using pelorin::engine::EncodableValue;

namespace {

// Builds a map with a single entry, the smallest argument a keyed read can be tried on.
EncodableValue one(const char* key, EncodableValue v) { return EncodableValue(EncodableMap{{EncodableValue(key), std::move(v)}}); }
// Names the 64-bit kind explicitly, because a plain int literal such as 7 makes the 32-bit kind.
// This way small values can be given in either width.
EncodableValue i64(int64_t v) { return EncodableValue(std::in_place_type<int64_t>, v); }
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(ChannelArguments, TypedReadsTreatWrongKindsAsAbsent) {
    // One value is read through all four typed readers, and an empty optional means that reader
    // must report the key as absent.
    struct Case {
        const char* why;
        EncodableValue value;
        std::optional<bool> boolean;
        std::optional<int64_t> integer;
        std::optional<double> real;
        std::optional<std::string> string;
    };
    // Widening goes one way: an integer can also be read as a real, but 3.0 is not an integer and
    // true is not a number. 1 << 40 is exact as a double, so equality is fair there.
    const Case cases[] = {
        {"bool", true, true, {}, {}, {}},
        {"int32", 7, {}, 7, 7.0, {}},
        {"int64", i64(int64_t(1) << 40), {}, int64_t(1) << 40, double(int64_t(1) << 40), {}},
        {"real", 2.5, {}, {}, 2.5, {}},
        {"whole real is not an integer", 3.0, {}, {}, 3.0, {}},
        {"NaN is absent", kNaN, {}, {}, {}, {}},
        {"infinity is absent", kInf, {}, {}, {}, {}},
        {"negative infinity is absent", -kInf, {}, {}, {}, {}},
        {"string", "true", {}, {}, {}, "true"},
        {"null", EncodableValue(), {}, {}, {}, {}},
        {"list", EncodableValue(EncodableList{EncodableValue(1)}), {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EncodableValue map = one("k", c.value);
        ChannelArguments a(map);
        EXPECT_EQ(a.boolean("k"), c.boolean);
        EXPECT_EQ(a.integer("k"), c.integer);
        EXPECT_EQ(a.real("k"), c.real);
        EXPECT_EQ(a.string("k"), c.string);
        // A key that is not in the map gives the same answer as one holding the wrong kind.
        EXPECT_FALSE(a.boolean("other"));
    }
    // No map at all: every key is absent.
    for (const EncodableValue& notAMap : {EncodableValue(), EncodableValue(3), EncodableValue("k")}) {
        // The bare text "k" equals the key asked for below, but a value that is not a map has no
        // entries, so it must not match.
        ChannelArguments a(notAMap);
        EXPECT_FALSE(a.hasMap());
        EXPECT_FALSE(a.string("k"));
        EXPECT_FALSE(a.stringMap());
    }
}

TEST(ChannelArguments, IdentifiersAndModesNeverWrapAround) {
    // Both readers accept whole numbers and reals, unlike integer(), which refuses reals. They
    // differ in range: identifier needs a value that fits 32 unsigned bits, signedNumber one that
    // fits 64 signed bits.
    struct Case {
        const char* why;
        EncodableValue value;
        std::optional<uint32_t> id;
        std::optional<int64_t> mode;
    };
    // Cutting 0x100000005 to 32 bits would give 5, a valid id of something else, so it has to be
    // absent. The real 5e9 is too large for an id but fits a mode. 1e30 fits neither, and casting
    // it to an integer would be undefined behaviour, so the range has to be tested before the
    // conversion.
    const Case cases[] = {
        {"small id", 42, 42u, 42},
        {"largest 32-bit id", i64(0xFFFFFFFFLL), 0xFFFFFFFFu, 0xFFFFFFFFLL},
        {"one past 32 bits is absent, not 0", i64(0x100000000LL), {}, 0x100000000LL},
        {"id 2^32 + 5 is absent, not 5", i64(0x100000005LL), {}, 0x100000005LL},
        {"negative id is absent", -1, {}, -1},
        {"real id truncated", 7.9, 7u, 7},
        {"real id out of range", 5e9, {}, 5000000000LL},
        {"mode out of 64-bit range", 1e30, {}, {}},
        {"NaN", kNaN, {}, {}},
        {"string", "3", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EncodableValue map = one("id", c.value);
        ChannelArguments a(map);
        EXPECT_EQ(a.identifier("id"), c.id);
        EXPECT_EQ(a.signedNumber("id"), c.mode);
    }
}

TEST(ChannelArguments, SizesAndFramesStayOnAScreen) {
    // An extent is a length and is held between 0 and kMaxScreenExtent. A coordinate may be
    // negative and is held between minus and plus that limit.
    struct Case {
        const char* why;
        EncodableValue value;
        std::optional<double> extent;
        std::optional<double> coordinate;
    };
    // -50 becomes 0 as an extent but stays -50 as a coordinate. Finite values are clamped however
    // large they are, so 1e300 gives the limit, whereas infinity and NaN are absent rather than
    // clamped.
    const Case cases[] = {
        {"ordinary", 220.0, 220.0, 220.0},
        {"huge", 1e300, kMaxScreenExtent, kMaxScreenExtent},
        {"negative", -50.0, 0.0, -50.0},
        {"hugely negative", -1e300, 0.0, -kMaxScreenExtent},
        {"integer", 80, 80.0, 80.0},
        {"NaN", kNaN, {}, {}},
        {"infinite", kInf, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EncodableValue map = one("size", c.value);
        ChannelArguments a(map);
        EXPECT_EQ(a.screenExtent("size"), c.extent);
        EXPECT_EQ(a.screenCoordinate("size"), c.coordinate);
    }
}

TEST(ChannelArguments, ListsOfMapsAndStringMapsAreAllOrNothing) {
    EncodableValue good = one("segments", EncodableValue(EncodableList{EncodableValue(EncodableMap{}),
                                                                       one("startMs", 1)}));
    // An empty map counts as a valid element, so both entries are kept.
    EXPECT_EQ(ChannelArguments(good).listOfMaps("segments")->size(), 2u);
    EncodableValue mixed = one("segments", EncodableValue(EncodableList{one("startMs", 1), EncodableValue(3)}));
    // One element of the wrong kind discards the whole list. Dropping just that element would hand
    // the caller a shorter list with no sign that something was lost.
    EXPECT_FALSE(ChannelArguments(mixed).listOfMaps("segments"));
    // The elements here are maps, but a key that is not text disqualifies them as well.
    EncodableValue intKeys = one("segments", EncodableValue(EncodableList{
                                                 EncodableValue(EncodableMap{{EncodableValue(1), EncodableValue(2)}})}));
    EXPECT_FALSE(ChannelArguments(intKeys).listOfMaps("segments"));

    EncodableValue texts(EncodableMap{{EncodableValue("a"), EncodableValue("x")}, {EncodableValue("b"), EncodableValue("y")}});
    EXPECT_EQ(ChannelArguments(texts).stringMap()->size(), 2u);
    EncodableValue oneNumber(EncodableMap{{EncodableValue("a"), EncodableValue("x")}, {EncodableValue("b"), EncodableValue(2)}});
    // The same rule for values: "a" is fine, but the number under "b" makes the whole map absent.
    EXPECT_FALSE(ChannelArguments(oneNumber).stringMap());
    EncodableValue empty{EncodableMap{}};
    // An empty map is a present result with no entries, which callers can tell from the absent
    // result for a wrong kind.
    EXPECT_TRUE(ChannelArguments(empty).stringMap()->empty());
}
