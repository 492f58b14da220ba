// Byte-exact vectors, round trips and hostile input for the standard message and method codecs.
#include "Engine/StandardCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace pelorin::engine;

namespace {

// Pins the wire format of two codecs by comparing encoded values with hand-written bytes, then
// feeds the decoders damaged input that they must refuse without crashing. Expected messages are
// built from small integers and little-endian numbers, and most fixed vectors run both ways: the
// value is encoded, and the written bytes are decoded on their own. One sample value holding all
// the value types seen here is the raw material for the round trip, truncation and mutation tests.
// The method codec tests reuse the same helpers, because calls and envelopes are made of the same
// encoded values. Random input comes from fixed seeds, so a failing buffer comes back on the next
// run.
const StandardMessageCodec& codec() { return StandardMessageCodec::instance(); }
const StandardMethodCodec& methods() { return StandardMethodCodec::instance(); }

// Takes ints so that 0xff and 'a' can stand side by side without casts. A number above 255 is cut
// to its low byte without warning, so 300 has to be written as 0x2c, 0x01.
BinaryMessage bytes(std::initializer_list<int> list) {
    BinaryMessage out;
    for (int b : list) out.push_back(uint8_t(b));
    return out;
}

// Writes the low n bytes of v, least significant first: 300 with n = 4 gives 2c 01 00 00. n must
// not exceed 8, since a shift by 64 is undefined.
void appendLE(BinaryMessage& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Names the int64 alternative outright, so that a small number such as 5 is held as an int64 and
// the encoder's own choice of width is what gets tested.
EncodableValue i64(int64_t v) { return EncodableValue(std::in_place_type<int64_t>, v); }

// Encodes, checks the bytes, decodes and checks the value comes back equal.
void expectVector(const EncodableValue& value, const BinaryMessage& expected) {
    BinaryMessage encoded = *codec().encode(value);
    EXPECT_EQ(encoded, expected);
    // Decodes the hand-written bytes, not the encoder's output, so a mistake made alike in both
    // directions cannot cancel itself out.
    auto decoded = codec().decode(expected);
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // vector.
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    EXPECT_EQ(decoded.value(), value);
}

// Covers each type byte used in the fixed vectors, 0 to 4 and 6 to 13, with the inner map placed
// at two different offsets. The value is the same on each call, so tests may build it again and
// compare.
EncodableValue sampleValue() {
    EncodableMap inner{{EncodableValue("k"), EncodableValue(1.25)},
                       {EncodableValue(7), EncodableValue(std::vector<int32_t>{1, -2, 3})}};
    // 1 << 40 does not fit 32 bits, so this element keeps its int64 form on the wire while the 42
    // before it is written as an int32.
    EncodableList list{EncodableValue(), EncodableValue(true), EncodableValue(false), EncodableValue(42),
                       i64(int64_t(1) << 40), EncodableValue(-0.5), EncodableValue("héllo"),
                       EncodableValue(std::vector<uint8_t>{1, 2, 3}), EncodableValue(std::vector<int64_t>{-1, 1LL << 50}),
                       EncodableValue(std::vector<double>{0.25, -8.0}), EncodableValue(inner)};
    EncodableMap top{{EncodableValue("type"), EncodableValue("playerTick")},
                     {EncodableValue("positionMs"), EncodableValue(1234)},
                     {EncodableValue("list"), EncodableValue(list)},
                     {EncodableValue("nested"), EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(inner)}})}};
    return EncodableValue(top);
}

}  // namespace

// ---- fixed vectors ------------------------------------------------------------------------

TEST(StandardMessageCodec, Scalars) {
    // Null, true and false are told apart by the type byte alone and carry no payload.
    expectVector(EncodableValue(), bytes({0}));
    expectVector(EncodableValue(true), bytes({1}));
    expectVector(EncodableValue(false), bytes({2}));
    expectVector(EncodableValue(1), bytes({3, 1, 0, 0, 0}));
    expectVector(EncodableValue(-1), bytes({3, 0xff, 0xff, 0xff, 0xff}));
    // The smallest int64 has just its top bit set, so the lone 0x80 in the last place shows that
    // the bytes run from least to most significant.
    expectVector(EncodableValue(int64_t(std::numeric_limits<int64_t>::min())),
                 bytes({4, 0, 0, 0, 0, 0, 0, 0, 0x80}));
}

TEST(StandardMessageCodec, IntegersPickInt32WhenTheyFit) {
    // The colour 0x7FFFFFFF fits int32; 0x80000000 (as a positive ARGB value) needs int64.
    expectVector(EncodableValue(0x7FFFFFFF), bytes({3, 0xff, 0xff, 0xff, 0x7f}));
    // 0x80000000 is 2147483648, one more than an int32 can hold. Written in four bytes it would
    // read back as a negative number.
    EXPECT_EQ(*codec().encode(EncodableValue(0x80000000u)), bytes({4, 0, 0, 0, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(*codec().encode(i64(0x80000000LL)), bytes({4, 0, 0, 0, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(*codec().encode(i64(0xFF8957E5LL)), bytes({4, 0xe5, 0x57, 0x89, 0xff, 0, 0, 0, 0}));
    // An int64 holding a small value is written as int32.
    EXPECT_EQ(*codec().encode(i64(5)), bytes({3, 5, 0, 0, 0}));
    // The lower edge belongs to the int32 range: -2147483648 still takes four bytes, and the next
    // line's -2147483649 is the first to need eight.
    EXPECT_EQ(*codec().encode(i64(std::numeric_limits<int32_t>::min())), bytes({3, 0, 0, 0, 0x80}));
    EXPECT_EQ(*codec().encode(i64(int64_t(std::numeric_limits<int32_t>::min()) - 1)),
              bytes({4, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff}));
    // An int64 on the wire stays int64 on decode, even when small.
    auto d = codec().decode(bytes({4, 5, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(d.ok());
    // Checks the type held as well as the number, since asInt() on the next lines gives 5 and
    // would not show that the width had changed.
    EXPECT_TRUE(d.value().is<int64_t>());
    EXPECT_EQ(d.value().asInt(), 5);
}

TEST(StandardMessageCodec, Float64IsAlignedToEight) {
    // type byte at 0, padding 1..7, payload at 8.
    expectVector(EncodableValue(1.0), bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // -2.5 is 0xC004000000000000 as an IEEE 754 double, so in little-endian order only the last
    // two bytes, 04 c0, are not zero.
    expectVector(EncodableValue(-2.5), bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xc0}));
}

// Each longer string moves the float's type byte one place on, and the padding shrinks to match:
// the byte after the type falls at 6, 7 or 8, which needs 2, 1 or 0 bytes of padding. All three
// messages therefore end up 16 bytes long.
TEST(StandardMessageCodec, Float64AfterOneCharStringIsPadded) {
    // [ "a", 1.0 ]: 12 2 | 7 1 'a' | 6 at offset 5, padding 6..7, payload at 8.
    EncodableValue v(EncodableList{EncodableValue("a"), EncodableValue(1.0)});
    expectVector(v, bytes({12, 2, 7, 1, 'a', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // [ "ab", 1.0 ]: 6 at offset 6, padding 7, payload at 8.
    EncodableValue w(EncodableList{EncodableValue("ab"), EncodableValue(1.0)});
    expectVector(w, bytes({12, 2, 7, 2, 'a', 'b', 6, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // [ "abc", 1.0 ]: 6 at offset 7, payload at 8 with no padding.
    EncodableValue x(EncodableList{EncodableValue("abc"), EncodableValue(1.0)});
    expectVector(x, bytes({12, 2, 7, 3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
}

TEST(StandardMessageCodec, Strings) {
    expectVector(EncodableValue(""), bytes({7, 0}));
    expectVector(EncodableValue("hello"), bytes({7, 5, 'h', 'e', 'l', 'l', 'o'}));
    // UTF-8 bytes are counted, not characters: "é" is two bytes.
    expectVector(EncodableValue("\xc3\xa9"), bytes({7, 2, 0xc3, 0xa9}));
}

// Lengths on both sides of each change of size form. Up to 253 the length is a single byte; 254
// and 255 in that place announce a 2-byte or a 4-byte length. That is why a length of 254 must
// itself be written as 254, 254, 0.
TEST(StandardMessageCodec, SizeClasses) {
    struct Case {
        size_t size;
        // The type byte and the encoded length; the test appends the characters themselves.
        BinaryMessage header;
    };
    const Case cases[] = {
        {0, bytes({7, 0})},
        {253, bytes({7, 253})},
        {254, bytes({7, 254, 254, 0})},
        {255, bytes({7, 254, 255, 0})},
        {65535, bytes({7, 254, 0xff, 0xff})},
        {65536, bytes({7, 255, 0, 0, 1, 0})},
        {70000, bytes({7, 255, 0x70, 0x11, 0x01, 0})},
    };
    for (const auto& c : cases) {
        std::string s(c.size, 'x');
        BinaryMessage expected = c.header;
        expected.insert(expected.end(), s.begin(), s.end());
        // Names the length in a failure message, because the check is made inside a helper shared
        // by all the cases.
        SCOPED_TRACE(c.size);
        expectVector(EncodableValue(s), expected);
    }
}

TEST(StandardMessageCodec, Uint8List) {
    expectVector(EncodableValue(std::vector<uint8_t>{}), bytes({8, 0}));
    expectVector(EncodableValue(std::vector<uint8_t>{1, 2, 255}), bytes({8, 3, 1, 2, 255}));
    std::vector<uint8_t> big(300, 9);
    // 300 is 0x012c, so the 2-byte length reads 2c 01. Single bytes need no alignment, and the
    // elements follow at once.
    BinaryMessage expected = bytes({8, 254, 0x2c, 0x01});
    expected.insert(expected.end(), big.begin(), big.end());
    expectVector(EncodableValue(big), expected);
}

TEST(StandardMessageCodec, Int32ListAlignedToFour) {
    // 9 2 at 0..1, padding 2..3, elements at 4.
    expectVector(EncodableValue(std::vector<int32_t>{1, -1}),
                 bytes({9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
    // Size class 254: 9 254 lo hi ends at 4, already aligned.
    std::vector<int32_t> big(300, 7);
    BinaryMessage expected = bytes({9, 254, 0x2c, 0x01});
    for (int32_t v : big) appendLE(expected, uint32_t(v), 4);
    expectVector(EncodableValue(big), expected);
    // Size class 255: 9 255 b0..b3 ends at 6, padding 6..7.
    std::vector<int32_t> huge(70000, -3);
    // 70000 is 0x00011170, giving the length bytes 70 11 01 00. The two zeros after them are
    // padding, not part of the length.
    BinaryMessage e2 = bytes({9, 255, 0x70, 0x11, 0x01, 0, 0, 0});
    for (int32_t v : huge) appendLE(e2, uint32_t(v), 4);
    expectVector(EncodableValue(huge), e2);
}

TEST(StandardMessageCodec, Int64AndFloat64ListsAlignedToEight) {
    expectVector(EncodableValue(std::vector<int64_t>{1}), bytes({10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    expectVector(EncodableValue(std::vector<double>{1.0}),
                 bytes({11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // An empty list is padded too: the type and length end at 2, and six zeros bring the message
    // to 8 although no element follows.
    expectVector(EncodableValue(std::vector<double>{}), bytes({11, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<int64_t> big(300, -1);
    // The 2-byte length ends at offset 4. That would do for int32 elements, but eight-byte ones
    // need four more bytes of padding.
    BinaryMessage expected = bytes({10, 254, 0x2c, 0x01, 0, 0, 0, 0});
    for (int64_t v : big) appendLE(expected, uint64_t(v), 8);
    expectVector(EncodableValue(big), expected);
    // After a one-char string inside a list: 12 2 7 1 'a' 11 1 at 0..6, padding 7, payload at 8.
    EncodableValue v(EncodableList{EncodableValue("a"), EncodableValue(std::vector<double>{1.0})});
    expectVector(v, bytes({12, 2, 7, 1, 'a', 11, 1, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
}

TEST(StandardMessageCodec, ListsAndMaps) {
    expectVector(EncodableValue(EncodableList{}), bytes({12, 0}));
    expectVector(EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
                 bytes({12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}));
    expectVector(EncodableValue(EncodableMap{}), bytes({13, 0}));
    expectVector(EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(1)}}),
                 bytes({13, 1, 7, 1, 'a', 3, 1, 0, 0, 0}));
    // Non-string keys and insertion order are kept.
    expectVector(EncodableValue(EncodableMap{{EncodableValue(2), EncodableValue()}, {EncodableValue(true), EncodableValue(false)}}),
                 bytes({13, 2, 3, 2, 0, 0, 0, 0, 1, 2}));
    // Size classes of lists and maps.
    EncodableList l254(254);
    BinaryMessage e = bytes({12, 254, 254, 0});
    // A list built from a count alone holds nulls, and each null is one zero byte, so 254 zeros
    // are the whole content.
    e.insert(e.end(), 254, 0);
    expectVector(EncodableValue(l254), e);
    EncodableList l70k(70000);
    BinaryMessage e2 = bytes({12, 255, 0x70, 0x11, 0x01, 0});
    e2.insert(e2.end(), 70000, 0);
    expectVector(EncodableValue(l70k), e2);
    EncodableMap m;
    BinaryMessage e3 = bytes({13, 254, 0x2c, 0x01});
    // Each entry takes six bytes: type 3, the key in four bytes, and a zero for the null value.
    // The map must come out in the order the entries were added.
    for (int i = 0; i < 300; ++i) {
        m.emplace_back(EncodableValue(i), EncodableValue());
        appendLE(e3, 3, 1);
        appendLE(e3, uint32_t(i), 4);
        e3.push_back(0);
    }
    expectVector(EncodableValue(m), e3);
}

TEST(StandardMessageCodec, NestedRoundTrip) {
    EncodableValue v = sampleValue();
    auto decoded = codec().decode(*codec().encode(v));
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    EXPECT_EQ(decoded.value(), v);
    EXPECT_EQ(*decoded.value().find("type")->asString(), "playerTick");
    // Encoding the decoded value again must give the same bytes, which catches a change of integer
    // width or entry order even if the comparison of values were to overlook it.
    EXPECT_EQ(*codec().encode(decoded.value()), *codec().encode(v));
}

TEST(StandardMessageCodec, SpecialDoublesRoundTrip) {
    for (double d : {0.0, -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::max()}) {
        auto r = codec().decode(*codec().encode(EncodableValue(d)));
        ASSERT_TRUE(r.ok());
        // Compares the bits, because 0.0 == -0.0 holds and a plain comparison would miss a lost
        // sign.
        EXPECT_EQ(std::memcmp(r.value().getIf<double>(), &d, sizeof d), 0);
    }
    auto nan = codec().decode(*codec().encode(EncodableValue(std::nan(""))));
    ASSERT_TRUE(nan.ok());
    // Only asks that the result is still a NaN; its bits are not compared.
    EXPECT_TRUE(std::isnan(*nan.value().getIf<double>()));
}

// ---- hostile input ------------------------------------------------------------------------

TEST(StandardMessageCodec, EveryTruncationIsAnError) {
    // The outermost map declares four entries and the message ends with the last of them, so no
    // shorter prefix can be a complete value.
    BinaryMessage full = *codec().encode(sampleValue());
    ASSERT_GT(full.size(), 100u);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        auto r = codec().decode(full.data(), cut);
        EXPECT_FALSE(r.ok()) << "prefix of " << cut << " bytes decoded";
        if (!r.ok()) {
            EXPECT_EQ(r.error().domain, "StandardCodec");
        }
    }
    EXPECT_TRUE(codec().decode(full).ok());
    // An empty message is not a null value for this codec; a null still needs its one type byte.
    EXPECT_FALSE(codec().decode(nullptr, 0).ok());
}

TEST(StandardMessageCodec, TrailingBytesRejected) {
    // A message holds exactly one value. The second zero would be a valid null by itself, yet it
    // is refused because the value before it was already complete.
    EXPECT_FALSE(codec().decode(bytes({0, 0})).ok());
    EXPECT_FALSE(codec().decode(bytes({3, 1, 0, 0, 0, 9})).ok());
    BinaryMessage m = *codec().encode(sampleValue());
    m.push_back(0);
    EXPECT_FALSE(codec().decode(m).ok());
}

TEST(StandardMessageCodec, UnknownTypesRejected) {
    // 5 is a gap between the integer and float types, and 14 and 15 lie just above 13, the map.
    for (int t : {5, 14, 15, 100, 255}) {
        auto r = codec().decode(bytes({t, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_FALSE(r.ok()) << t;
    }
}

// Most of these messages declare more than they carry: the int32 list promises 4294967295 elements
// and holds four bytes after its padding. The last ones break off inside an entry, a length or the
// padding. The test sees just the refusal, not how much was read or reserved on the way.
TEST(StandardMessageCodec, HugeDeclaredLengthsAreRejectedWithoutReading) {
    const BinaryMessage cases[] = {
        bytes({7, 255, 0xff, 0xff, 0xff, 0xff, 'a'}),
        bytes({8, 255, 0xff, 0xff, 0xff, 0xff, 1, 2}),
        bytes({9, 255, 0xff, 0xff, 0xff, 0xff, 0, 0, 1, 2, 3, 4}),
        bytes({10, 255, 0xff, 0xff, 0xff, 0x7f, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
        bytes({11, 254, 0xff, 0xff, 0, 0, 0, 0}),
        bytes({12, 255, 0xff, 0xff, 0xff, 0xff, 0}),
        bytes({13, 255, 0xff, 0xff, 0xff, 0xff, 0, 0}),
        bytes({13, 2, 0, 0, 0}),  // second entry lacks its key
        bytes({7, 254, 0x01}),    // size itself truncated
        bytes({9, 1, 0}),         // padding truncated
        bytes({6, 0, 0, 0}),      // float padding truncated
    };
    for (const auto& c : cases) EXPECT_FALSE(codec().decode(c).ok());
}

TEST(StandardMessageCodec, DepthLimit) {
    // Builds lists of one element inside each other around a null: depth 2 gives 12 1 12 1 0. The
    // message is well formed at any depth, so depth is the only ground for refusing it.
    auto nested = [](int depth) {
        BinaryMessage m;
        for (int i = 0; i < depth; ++i) {
            m.push_back(12);
            m.push_back(1);
        }
        m.push_back(0);
        return m;
    };
    // The limit itself is still accepted, and the null in the middle does not count as a level.
    EXPECT_TRUE(codec().decode(nested(StandardMessageCodec::kMaxDepth)).ok());
    auto tooDeep = codec().decode(nested(StandardMessageCodec::kMaxDepth + 1));
    EXPECT_FALSE(tooDeep.ok());
    // Far deeper input (would overflow a naive recursive decoder) is an error, not a crash.
    EXPECT_FALSE(codec().decode(nested(1'000'000)).ok());
    // Maps count too.
    BinaryMessage maps;
    // Each round opens a map with one entry and a null key whose value is the next map; the zero
    // after the loop is the innermost value. The input is otherwise valid, so 100 must stay above
    // kMaxDepth or this check fails.
    for (int i = 0; i < 100; ++i) {
        maps.push_back(13);
        maps.push_back(1);
        maps.push_back(0);
    }
    maps.push_back(0);
    EXPECT_FALSE(codec().decode(maps).ok());
}

TEST(StandardMessageCodec, RandomGarbageNeverCrashes) {
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        // Lengths run from 0 to 63, so the empty buffer is drawn as well.
        BinaryMessage m(rng() % 64);
        for (auto& b : m) b = uint8_t(rng());
        // Bias the first byte towards real type bytes so the decoder goes deep.
        if (!m.empty() && (rng() % 2)) m[0] = uint8_t(rng() % 16);
        auto r = codec().decode(m);
        if (r.ok()) {
            ++accepted;
            // Whatever decoded must encode again and decode to the same value (compared as
            // bytes, since a NaN never equals itself).
            BinaryMessage once = *codec().encode(r.value());
            auto again = codec().decode(once);
            ASSERT_TRUE(again.ok());
            // The comparison is with the first re-encoding and not with the random buffer, since
            // the encoder may write a value in fewer bytes than it arrived in: an int64 on the
            // wire holding 5 comes back out as an int32.
            EXPECT_EQ(*codec().encode(again.value()), once);
        }
        // Runs the same bytes through the method codec. Either outcome is fine, so the results are
        // dropped; what counts is that both calls return.
        auto env = methods().decodeEnvelope(m);
        auto call = methods().decodeMethodCall(m);
        (void)env;
        (void)call;
    }
    // The count is not checked, so the test also passes when no buffer was accepted.
    SUCCEED() << accepted << " random buffers happened to decode";
}

TEST(StandardMessageCodec, MutatedMessagesNeverCrash) {
    std::mt19937 rng(777);
    const BinaryMessage base = *codec().encode(sampleValue());
    for (int i = 0; i < 5000; ++i) {
        BinaryMessage m = base;
        int flips = 1 + int(rng() % 4);
        // Between one and four bytes are overwritten. Two writes may hit the same place or repeat
        // the old byte, so a message can come through unchanged and must then still decode.
        for (int f = 0; f < flips; ++f) m[rng() % m.size()] = uint8_t(rng());
        // About one message in three is also cut, always to less than its full length and
        // sometimes to nothing.
        if (rng() % 3 == 0) m.resize(rng() % m.size());
        auto r = codec().decode(m);
        if (r.ok()) {
            EXPECT_TRUE(codec().decode(*codec().encode(r.value())).ok());
        }
    }
}

// ---- method codec -------------------------------------------------------------------------

TEST(StandardMethodCodec, MethodCallBytes) {
    // A call is the method name as a string value followed directly by the arguments value, with
    // no header. Missing arguments are written as a null, the final 0.
    MethodCall call{"m", EncodableValue()};
    EXPECT_EQ(*methods().encodeMethodCall(call), bytes({7, 1, 'm', 0}));
    // Alignment counts from the start of the call: name "ab" ends at 4, float at 4, payload at 8.
    MethodCall withDouble{"ab", EncodableValue(1.0)};
    // Padding is three bytes here. Arguments encoded on their own and then appended would carry
    // seven, as the float would have counted from offset 0.
    EXPECT_EQ(*methods().encodeMethodCall(withDouble), bytes({7, 2, 'a', 'b', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    auto back = methods().decodeMethodCall(*methods().encodeMethodCall(withDouble));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().method, "ab");
    EXPECT_EQ(back.value().arguments, EncodableValue(1.0));
}

TEST(StandardMethodCodec, MethodCallRoundTripAndArgumentLookup) {
    MethodCall call{"startRecording", EncodableValue(EncodableMap{{EncodableValue("sessionId"), EncodableValue("rec_1")},
                                                                  {EncodableValue("frameRate"), EncodableValue(60)}})};
    auto back = methods().decodeMethodCall(*methods().encodeMethodCall(call));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().method, "startRecording");
    EXPECT_EQ(back.value().arguments, call.arguments);
    // argument() returns a pointer that is null when the key is absent, so it has to be checked
    // before the next line follows it.
    ASSERT_NE(back.value().argument("frameRate"), nullptr);
    EXPECT_EQ(back.value().argument("frameRate")->asInt(), 60);
    EXPECT_EQ(back.value().argument("missing"), nullptr);
}

TEST(StandardMethodCodec, MalformedCallsAreErrors) {
    // An empty call is an error, whereas decodeEnvelope() reads an empty message as "not
    // implemented".
    EXPECT_FALSE(methods().decodeMethodCall(bytes({})).ok());
    EXPECT_FALSE(methods().decodeMethodCall(bytes({7, 1, 'm'})).ok());           // no arguments
    EXPECT_FALSE(methods().decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})).ok());     // name not a string
    EXPECT_FALSE(methods().decodeMethodCall(bytes({7, 1, 'm', 0, 0})).ok());     // trailing
    // The name claims nine bytes and two are left.
    EXPECT_FALSE(methods().decodeMethodCall(bytes({7, 9, 'm', 0})).ok());        // name too long
}

TEST(StandardMethodCodec, SuccessEnvelope) {
    // The first 0 marks success and the second is the null result.
    EXPECT_EQ(*methods().encodeSuccessEnvelope(EncodableValue()), bytes({0, 0}));
    EXPECT_EQ(*methods().encodeSuccessEnvelope(EncodableValue(1)), bytes({0, 3, 1, 0, 0, 0}));
    // The envelope byte counts for alignment: float at 1, padding 2..7, payload at 8.
    EXPECT_EQ(*methods().encodeSuccessEnvelope(EncodableValue(1.0)),
              bytes({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    auto r = methods().decodeEnvelope(*methods().encodeSuccessEnvelope(sampleValue()));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().kind, MethodReply::Kind::Success);
    EXPECT_EQ(r.value().value, sampleValue());
}

TEST(StandardMethodCodec, ErrorEnvelope) {
    ChannelError e{"BAD_ARGS", std::string("Missing path"), EncodableValue()};
    // After the 1 that marks an error come the code, the message and the details, each an encoded
    // value; 8 and 12 are the lengths of the two strings.
    BinaryMessage expected = bytes({1, 7, 8, 'B', 'A', 'D', '_', 'A', 'R', 'G', 'S', 7, 12});
    for (char c : std::string("Missing path")) expected.push_back(uint8_t(c));
    expected.push_back(0);
    EXPECT_EQ(*methods().encodeErrorEnvelope(e), expected);
    auto r = methods().decodeEnvelope(expected);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().kind, MethodReply::Kind::Error);
    EXPECT_EQ(r.value().error.code, "BAD_ARGS");
    EXPECT_EQ(r.value().error.message, std::optional<std::string>("Missing path"));
    EXPECT_TRUE(r.value().error.details.isNull());

    ChannelError noMessage{"X", std::nullopt, EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(1)}})};
    // A missing message is written as null, the 0 after 'X'. An empty message would be 7 0, so the
    // two stay distinct after decoding.
    EXPECT_EQ(*methods().encodeErrorEnvelope(noMessage), bytes({1, 7, 1, 'X', 0, 13, 1, 7, 1, 'a', 3, 1, 0, 0, 0}));
    auto r2 = methods().decodeEnvelope(*methods().encodeErrorEnvelope(noMessage));
    ASSERT_TRUE(r2.ok());
    EXPECT_FALSE(r2.value().error.message.has_value());
    EXPECT_EQ(r2.value().error.details, noMessage.details);
    // An optional trailing stack trace (string) is accepted; anything else after it is not.
    BinaryMessage withTrace = *methods().encodeErrorEnvelope(noMessage);
    withTrace.insert(withTrace.end(), {7, 2, 'a', 't'});
    EXPECT_TRUE(methods().decodeEnvelope(withTrace).ok());
    // Even a single valid null after the trace is refused: the envelope must end there.
    withTrace.push_back(0);
    EXPECT_FALSE(methods().decodeEnvelope(withTrace).ok());
}

TEST(StandardMethodCodec, NotImplementedAndMalformedEnvelopes) {
    // An empty reply is a valid envelope with a meaning of its own, not a truncated one.
    auto r = methods().decodeEnvelope(BinaryMessage{});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().kind, MethodReply::Kind::NotImplemented);
    EXPECT_TRUE(StandardMethodCodec::notImplementedEnvelope().empty());
    EXPECT_FALSE(methods().decodeEnvelope(bytes({2, 0})).ok());               // unknown kind
    EXPECT_FALSE(methods().decodeEnvelope(bytes({0})).ok());                  // no value
    EXPECT_FALSE(methods().decodeEnvelope(bytes({0, 0, 0})).ok());            // trailing
    // Both remaining values are present as nulls, so the integer in place of the code is the only
    // thing wrong.
    EXPECT_FALSE(methods().decodeEnvelope(bytes({1, 3, 1, 0, 0, 0, 0, 0})).ok());  // code not a string
    EXPECT_FALSE(methods().decodeEnvelope(bytes({1, 7, 1, 'X', 3, 1, 0, 0, 0, 0})).ok());  // message an int
    EXPECT_FALSE(methods().decodeEnvelope(bytes({1, 7, 1, 'X', 0})).ok());    // details missing
    BinaryMessage err = *methods().encodeErrorEnvelope(ChannelError{"CODE", std::string("msg"), sampleValue()});
    // Starts at 1 because a cut of 0 leaves an empty envelope, which decodes as "not implemented".
    // Any other prefix stops before the details are complete.
    for (size_t cut = 1; cut < err.size(); ++cut)
        EXPECT_FALSE(methods().decodeEnvelope(BinaryMessage(err.begin(), err.begin() + cut)).ok()) << cut;
}
