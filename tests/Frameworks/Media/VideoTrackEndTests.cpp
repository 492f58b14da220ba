// Where a movie's pictures really end, checked against a full decode of the same file.
#include "Frameworks/Media/VideoTrackEnd.h"

#include "Frameworks/Media/MediaAsset.h"
#include "Frameworks/Media/VideoFrameReader.h"

#include "Frameworks/Media/DamagedMovies.h"
#include "Frameworks/Media/MovieFixture.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pelorin;
using namespace pelorin::media;

namespace {

// The end of the last picture a full decode gives (30 pictures a second).
double decodedEnd(const std::string& path) {
    auto reader = VideoFrameReader::open(path, {.maxLongEdge = 0, .decoderThreads = 1, .yuv420 = true});
    // A file that does not open gives -1, and one that opens without a single picture gives about
    // -0.97. Neither comes near a real end, so the comparison in the test fails rather than
    // passing by chance.
    if (!reader.ok()) return -1;
    double last = -1;
    while (true) {
        auto f = (*reader)->next();
        // A read error and an empty result both stop the loop, so a file cut off in the middle
        // still gives the time of the last picture that decoded.
        if (!f.ok() || !*f) break;
        last = (*f)->time;
    }
    // A picture's time is where it starts, so one picture's length is added: in a whole 4 s movie
    // the last one starts at 119/30 = 3.967 and ends at 4.0.
    return last + 1.0 / 30;
}

}  // namespace

TEST(VideoTrackEnd, FollowsThePicturesTheFileHoldsNotItsHeader) {
    const auto dir = test::tempFolder("media", "track-end");
    // A raw recording (fragments), 4 s at 30 pictures a second with a tone.
    const auto recording = dir + "/recording.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 4.0, {{440, 0.3f}});
    const auto indexFirst = dir + "/index-first.mov";
    ASSERT_TRUE(test::remuxIndexFirst(recording, indexFirst));
    const auto endless = dir + "/endless.mov";
    ASSERT_TRUE(test::remuxIndexFirst(recording, endless));
    ASSERT_GE(test::declareEndlessDuration(endless), 3);
    const auto recordingCut = dir + "/recording-cut.mov", indexFirstCut = dir + "/index-first-cut.mov";
    // The cuts come after the remux, so the index at the front still describes the whole 4 s
    // although half the file is gone.
    test::cutOff(recording, recordingCut, 0.5);
    test::cutOff(indexFirst, indexFirstCut, 0.5);

    struct Case {
        const char* why;
        std::string path;
        double minDeclared;  // the header says at least this
        bool cut;            // pictures were lost
        bool lies;           // the header declares far more than the pictures
    };
    const std::vector<Case> cases = {
        {"intact recording", recording, 3.9, false, false},
        {"index at the front", indexFirst, 3.9, false, false},
        {"header declares 49 days", endless, 49 * 86400.0, false, true},
        // Fragments declare only what they hold, so the header stays about right.
        {"recording cut off in half", recordingCut, 0, true, false},
        {"index at the front, cut off in half", indexFirstCut, 3.9, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto end = measureVideoTrackEnd(c.path);
        ASSERT_TRUE(end.ok()) << end.error().description;
        // The measured end may differ from the decoded one by one picture and a millisecond, 0.034
        // s in all.
        EXPECT_NEAR(end->end, decodedEnd(c.path), 1.0 / 30 + 1e-3);
        EXPECT_GE(end->declared, c.minDeclared);
        if (c.cut) {
            // 3.95 lies below the start of the last picture, 3.967, so a cut file has to have lost
            // at least that one. The lower bound proves that pictures were still found.
            EXPECT_LT(end->end, 3.95);
            EXPECT_GT(end->end, 0.5);
        } else {
            EXPECT_NEAR(end->end, 4.0, 1e-3);
        }
        // Half a second of slack keeps rounding in a header from counting as a lie: an intact
        // movie compares 4.0 with about 3.5 (false), the endless one 4.0 with more than 4 million
        // (true).
        EXPECT_EQ(end->end < end->declared - 0.5, c.lies);
    }
}

TEST(VideoTrackEnd, InputsWithoutPicturesGiveTheirErrors) {
    const auto dir = test::tempFolder("media", "track-end-bad");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(dir + "/text.mov") << "this is not a movie";
    test::writeToneWav(dir + "/tone.wav", 0.5);
    const auto recording = dir + "/recording.mov", headerOnly = dir + "/header-only.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 2.0);
    ASSERT_TRUE(test::remuxIndexFirst(recording, dir + "/index-first.mov"));
    // Cutting the copy with the index in front is what separates this case from the unreadable
    // one: the video track is still described, but no picture follows.
    test::cutOff(dir + "/index-first.mov", headerOnly, -1);

    struct Case { const char* why; std::string path; MediaAssetError error; };
    const std::vector<Case> cases = {
        {"missing", dir + "/missing.mov", MediaAssetError::notFound},
        {"not a movie", dir + "/text.mov", MediaAssetError::unreadable},
        {"no video track", dir + "/tone.wav", MediaAssetError::noVideoTrack},
        {"the pictures were cut off", headerOnly, MediaAssetError::noPictures},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto end = measureVideoTrackEnd(c.path);
        ASSERT_FALSE(end.ok());
        EXPECT_EQ(end.error().code, int(c.error)) << end.error().description;
    }
}
