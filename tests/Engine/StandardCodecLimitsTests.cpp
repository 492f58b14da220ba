// What hostile or oversized values cost the codec: memory reserved by declared counts, and
// values nested deeper than the decoder accepts on the encoding side.
#include "Engine/BinaryMessenger.h"
#include "Engine/MethodChannel.h"
#include "Engine/StandardCodec.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace pelorin::engine;

// ---- allocation accounting ------------------------------------------------------------------
// Global operator new counts the bytes asked for while a test has switched counting on.

namespace {
std::atomic<bool> gCounting{false};
std::atomic<size_t> gAllocated{0};

struct CountAllocations {
    CountAllocations() {
        gAllocated = 0;
        gCounting = true;
    }
    ~CountAllocations() { gCounting = false; }
    size_t bytes() const { return gAllocated.load(); }
};
}  // namespace

void* operator new(size_t n) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocated.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

const StandardMessageCodec& codec() { return StandardMessageCodec::instance(); }

void appendCount(BinaryMessage& m, uint32_t n) {
    m.push_back(255);
    for (int i = 0; i < 4; ++i) m.push_back(uint8_t(n >> (8 * i)));
}

// `levels` containers, each the first element of the one above and each declaring `count`
// entries, then `payload` zero bytes (nulls) that the innermost one really holds.
BinaryMessage nestedDeclaringHugeCounts(uint8_t containerType, int levels, uint32_t count, size_t payload) {
    BinaryMessage m;
    for (int i = 0; i < levels; ++i) {
        m.push_back(containerType);
        appendCount(m, count);
    }
    m.insert(m.end(), payload, 0);
    return m;
}

EncodableValue nestedLists(int depth) {
    EncodableValue v;
    for (int i = 0; i < depth; ++i) {
        EncodableList wrapper;
        wrapper.push_back(std::move(v));
        v = EncodableValue(std::move(wrapper));
    }
    return v;
}

EncodableValue nestedMaps(int depth) {
    EncodableValue v(1);
    for (int i = 0; i < depth; ++i) {
        EncodableMap wrapper;
        wrapper.emplace_back(EncodableValue("k"), std::move(v));
        v = EncodableValue(std::move(wrapper));
    }
    return v;
}

}  // namespace

TEST(StandardCodecLimits, NestedDeclaredCountsCostASmallMultipleOfTheMessage) {
    struct Case {
        const char* why;
        uint8_t type;
    };
    const Case cases[] = {{"lists", uint8_t(StandardType::List)}, {"maps", uint8_t(StandardType::Map)}};
    const size_t payload = 64 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int levels = StandardMessageCodec::kMaxDepth - 1;
        BinaryMessage m = nestedDeclaringHugeCounts(c.type, levels, uint32_t(payload / 2), payload);
        size_t cost = 0;
        {
            CountAllocations counter;
            auto r = codec().decode(m);
            cost = counter.bytes();
            EXPECT_FALSE(r.ok());  // the outer levels run out of bytes
        }
        // A list of nulls costs one EncodableValue per byte (doubled while growing); the bound
        // leaves room for that and one budgeted reservation, not for one per level.
        EXPECT_LT(cost, 6 * sizeof(EncodableValue) * m.size()) << "allocated " << cost << " for " << m.size();
    }
}

TEST(StandardCodecLimits, HonestLargeListsStillDecode) {
    EncodableList list(100000, EncodableValue(7));
    auto encoded = codec().encode(EncodableValue(list));
    ASSERT_TRUE(encoded.ok());
    auto decoded = codec().decode(*encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    EXPECT_EQ(decoded->asList()->size(), list.size());
}

TEST(StandardCodecLimits, EncodingStopsAtTheDecodersDepth) {
    struct Case {
        const char* why;
        EncodableValue value;
        bool encodes;
    };
    const int limit = StandardMessageCodec::kMaxDepth;
    const Case cases[] = {
        {"lists at the limit", nestedLists(limit), true},
        {"lists one past the limit", nestedLists(limit + 1), false},
        {"lists far past the limit", nestedLists(20000), false},
        {"maps at the limit", nestedMaps(limit), true},
        {"maps one past the limit", nestedMaps(limit + 1), false},
        {"a deep value inside a map key", EncodableValue(EncodableMap{{nestedLists(limit), EncodableValue(1)}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto encoded = codec().encode(c.value);
        ASSERT_EQ(encoded.ok(), c.encodes);
        if (c.encodes) {
            auto back = codec().decode(*encoded);
            ASSERT_TRUE(back.ok()) << back.error().description;
            EXPECT_EQ(back.value(), c.value);
        } else {
            EXPECT_EQ(encoded.error().domain, "StandardCodec");
        }
    }
    BinaryMessage partly{9, 9};
    EXPECT_FALSE(codec().writeValue(partly, nestedLists(limit + 1)).ok());
    EXPECT_EQ(partly, (BinaryMessage{9, 9})) << "a refused value leaves the buffer as it was";
}

TEST(StandardCodecLimits, TooDeepAnswersAndCallsFailAsEncodeErrors) {
    MessengerPair pair;
    MethodChannel native("limits", &pair.host());
    MethodChannel ui("limits", &pair.app());
    native.setMethodCallHandler([](const MethodCall&, ChannelReply reply) {
        reply->success(nestedLists(StandardMessageCodec::kMaxDepth + 1));
    });

    std::optional<ChannelError> replyError, callError;
    ui.invokeMethod("deep", EncodableValue(), [](const EncodableValue&) {},
                    [&](const ChannelError& e) { replyError = e; });
    ui.invokeMethod("deep", nestedLists(StandardMessageCodec::kMaxDepth + 1), [](const EncodableValue&) {},
                    [&](const ChannelError& e) { callError = e; });
    EXPECT_FALSE(callError) << "the answer comes on a later turn of the loop";
    ASSERT_TRUE(pelorin::test::pumpUntilThenWaitOut([&] { return replyError && callError; }));  // a failed call answers through the application
    EXPECT_EQ(replyError->code, "ENCODE_ERROR");
    EXPECT_EQ(callError->code, "ENCODE_ERROR");
}
