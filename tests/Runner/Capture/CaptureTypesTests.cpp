// The capture value types: quality presets and their sizes, target modes, target equality; how
// a failed start is told.
#include "Runner/Capture/CaptureTypes.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace pelorin;

// Checks each preset in both directions, text to value and back, plus its size. The native preset
// has the size 0 by 0, meaning no fixed target.
TEST(CaptureTypes, RecordingQualityParsesExactlyAndKnowsItsSize) {
    struct Row {
        const char* raw;
        RecordingQuality quality;
        PixelSize size;
    };
    const Row rows[] = {
        {"sd", RecordingQuality::sd, {854, 480}},
        {"hd720", RecordingQuality::hd720, {1280, 720}},
        {"fhd", RecordingQuality::fhd, {1920, 1080}},
        {"uhd2k", RecordingQuality::uhd2k, {2560, 1440}},
        {"uhd4k", RecordingQuality::uhd4k, {3840, 2160}},
        {"uhd8k", RecordingQuality::uhd8k, {7680, 4320}},
        {"vertical4k", RecordingQuality::vertical4k, {2160, 3840}},
        {"native", RecordingQuality::native, {0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(recordingQualityFromRaw(r.raw), r.quality);
        EXPECT_EQ(rawValue(r.quality), r.raw);
        EXPECT_EQ(targetPixelSize(r.quality), r.size);
    }
    // Parsing neither folds case nor trims spaces, so near misses and the empty string give no
    // value.
    for (const char* bad : {"Vertical4K", "VERTICAL4K", "vertical", "4k", "SD", " sd", "sd ", ""}) {
        EXPECT_FALSE(recordingQualityFromRaw(bad)) << bad;
    }
}

// The raw numbers 0 to 5 are all in use and must survive the round trip.
TEST(CaptureTypes, DisplayTargetModeFromItsNumber) {
    for (int64_t raw = 0; raw <= 5; ++raw) {
        auto mode = displayTargetModeFromRaw(raw);
        ASSERT_TRUE(mode) << raw;
        EXPECT_EQ(rawValue(*mode), raw);
    }
    EXPECT_EQ(displayTargetModeFromRaw(3), DisplayTargetMode::areaRecording);
    // 1 << 40 has zero in its low 32 bits, so narrowing it to a 32-bit integer before the range
    // check would accept it as mode 0.
    for (int64_t bad : {int64_t(6), int64_t(-1), int64_t(1) << 40}) EXPECT_FALSE(displayTargetModeFromRaw(bad)) << bad;
}

// Changes one field at a time and then makes the targets equal again, so each inequality has a
// single cause.
TEST(CaptureTypes, TargetEquality) {
    CaptureTarget a;
    a.mode = DisplayTargetMode::areaRecording;
    a.displayID = 7;
    a.cropRect = gfx::Rect{10, 20, 300, 200};
    CaptureTarget b = a;
    EXPECT_EQ(a, b);
    b.cropRect = gfx::Rect{10, 20, 301, 200};  // one point wider
    EXPECT_NE(a, b);
    b = a;
    b.cropRect.reset();
    EXPECT_NE(a, b);
    a.cropRect.reset();
    EXPECT_EQ(a, b);  // both absent
    // An optional holding 0 differs from an empty one, so window id 0 is not the same as no
    // window.
    b.windowID = 0;   // present (0) is not absent
    EXPECT_NE(a, b);
    a.windowID = 0;
    EXPECT_EQ(a, b);
    b.mode = DisplayTargetMode::singleAppWindow;
    EXPECT_NE(a, b);
}

// Recognising a full disk depends on the error's domain as well as its code: MovieWriter uses
// negative errno values, Posix positive ones.
TEST(CaptureTypes, AStartThatFoundTheDiskOrQuotaFullIsToldAsDiskFull) {
    struct Row {
        const char* why;
        Error error;
        const char* code;
    };
    // The answer for failures that are not about space; startFailure must hand it back with its
    // code and message unchanged.
    const engine::ChannelError otherwise{"OUTPUT_ERROR", std::string("Cannot add movie output."), {}};
    const Row rows[] = {
        {"the movie writer found no space", Error{"MovieWriter", -ENOSPC, "Cannot write the movie header: full"}, "DISK_FULL"},
        {"the movie writer met the quota", Error{"MovieWriter", -EDQUOT, "Cannot open the movie: quota"}, "DISK_FULL"},
        {"a file step found no space", Error{"Posix", ENOSPC, "write: full"}, "DISK_FULL"},
        {"the movie writer failed otherwise", Error{"MovieWriter", -EACCES, "Cannot open the movie"}, "OUTPUT_ERROR"},
        {"an errno-like code of another domain", Error{"VideoRecordingPipeline", ENOSPC, "begun"}, "OUTPUT_ERROR"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        const auto told = startFailure(r.error, otherwise);
        EXPECT_EQ(told.code, r.code);
        // A full disk is told with the description of the underlying error, other failures with
        // the fallback's message.
        EXPECT_EQ(told.message, std::string(told.code == "DISK_FULL" ? r.error.description : *otherwise.message));
    }
}
