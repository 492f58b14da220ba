/*
 * Checks the JSON text form of a recording's metadata: which members are written and in what
 * order, what survives a round trip, and which texts the decoder refuses. The tests build their
 * records from one helper with fixed inputs, so they can expect literal values. One test reads the
 * encoded text itself with a regular expression, since a parsed object would not show the order in
 * the file. The strictness test goes the other way, altering a good encoding one member at a time
 * and decoding it again.
 */
#include "Runner/Metadata/RecordingMetadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace pelorin;

namespace {

// The epoch as start time makes startedAt predictable. No end time is set here, so a test that
// needs endedAt assigns it afterwards.
RecordingMetadata sample(bool crop, bool window) {
    RecordingMetadataInputs in;
    in.displayMode = window ? 2 : 3;
    // 2^32 - 1, the largest 32-bit value, so a round trip through a signed 32-bit number would
    // show.
    in.displayID = 4294967295u;
    if (crop) in.cropRect = gfx::Rect{10, 20.5, 300, 200};
    in.frameRate = 30;
    in.quality = RecordingQuality::uhd4k;
    in.cursorLinked = true;
    if (window) in.windowID = 77;
    return makeRecordingMetadata(in, "1.2.3", "com.vrel.pelorin", std::chrono::system_clock::time_point{});
}

// Keys as they appear in the file, in order.
std::vector<std::string> keysInOrder(const std::string& text) {
    std::vector<std::string> keys;
    // With multiline, ^ matches at each line start, so a key is found only when it begins its
    // line. Keys of nested objects match too: those of cropRect follow it directly in the list.
    std::regex key(R"re(^\s*"([A-Za-z]+)"\s*:)re", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

}  // namespace

TEST(RecordingMetadataFormat, SortedKeysAndOptionalMembersLeftOut) {
    const auto area = encodeRecordingMetadata(sample(true, false));
    EXPECT_EQ(keysInOrder(area),
              (std::vector<std::string>{"appVersion", "bundleId", "cropRect", "height", "width", "x", "y", "cursorEnabled",
                                        "cursorLinked", "displayID", "displayMode", "excludedRecorderApp", "frameRate",
                                        "overlayEnabled", "quality", "schemaVersion", "startedAt"}));
    // An absent optional is left out altogether, not written as null.
    EXPECT_EQ(area.find("null"), std::string::npos);
    EXPECT_NE(area.find("\"startedAt\": \"1970-01-01T00:00:00.000Z\""), std::string::npos);

    const auto full = encodeRecordingMetadata(sample(false, false));
    EXPECT_EQ(full.find("cropRect"), std::string::npos);
    EXPECT_EQ(full.find("windowID"), std::string::npos);

    auto window = sample(true, true);
    window.endedAt = "1970-01-01T00:00:01.000Z";
    const auto keys = keysInOrder(encodeRecordingMetadata(window));
    // windowID sorts after startedAt, so it closes the list once it is present.
    EXPECT_EQ(keys.back(), "windowID");
    EXPECT_NE(std::find(keys.begin(), keys.end(), "endedAt"), keys.end());
}

TEST(RecordingMetadataFormat, RoundTripAndBundleFallbacks) {
    auto m = sample(true, true);
    m.endedAt = "2025-03-04T09:05:08.000Z";
    auto back = decodeRecordingMetadata(encodeRecordingMetadata(m));
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(back.value(), m);

    auto unknown = makeRecordingMetadata({}, "", "", std::chrono::system_clock::now());
    EXPECT_EQ(unknown.appVersion, "unknown");
    EXPECT_EQ(unknown.bundleId, "com.pelorin.app");
    EXPECT_EQ(makeRecordingMetadata(RecordingMetadataInputs{}).appVersion, "1.0.0") << "the short version, no build";
}

TEST(RecordingMetadataFormat, DecodingIsStrictAboutRequiredMembers) {
    const auto good = nlohmann::json::parse(encodeRecordingMetadata(sample(true, true)));
    struct Case {
        const char* why;
        std::function<void(nlohmann::json&)> change;
        bool decodes;
    };
    // Each change breaks or bends one member. 4294967296 is one above the sample's displayID, the
    // first value that no longer fits.
    const Case cases[] = {
        {"an extra member is ignored", [](auto& j) { j["extra"] = 1; }, true},
        {"endedAt may be missing", [](auto& j) { j.erase("endedAt"); }, true},
        {"quality missing", [](auto& j) { j.erase("quality"); }, false},
        {"required member null", [](auto& j) { j["bundleId"] = nullptr; }, false},
        {"boolean as number", [](auto& j) { j["cursorEnabled"] = 1; }, false},
        {"displayID above 32 bits", [](auto& j) { j["displayID"] = 4294967296LL; }, false},
        {"negative windowID", [](auto& j) { j["windowID"] = -1; }, false},
        {"cropRect without height", [](auto& j) { j["cropRect"].erase("height"); }, false},
        {"frameRate as text", [](auto& j) { j["frameRate"] = "30"; }, false},
        {"schemaVersion 9 is read, not checked", [](auto& j) { j["schemaVersion"] = 9; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh copy for each case keeps one change from leaking into the next.
        auto j = good;
        c.change(j);
        EXPECT_EQ(decodeRecordingMetadata(j.dump()).ok(), c.decodes);
    }
    // Valid JSON that is not an object fails, as does text cut short.
    EXPECT_FALSE(decodeRecordingMetadata("[1]").ok());
    EXPECT_FALSE(decodeRecordingMetadata("{").ok());
}
