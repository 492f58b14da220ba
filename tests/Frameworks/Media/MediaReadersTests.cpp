/*
 * Reads movies with known contents back through the asset probe, the picture reader and the sound
 * reader, and compares sizes, times, colours and samples with what was written. Two movies are
 * made on first use and shared: coloured quadrants with two tones, and numbered pictures that show
 * exactly where a seek landed. The readers are pulled: next or read is called until it succeeds
 * with nothing, which is the end, while a failed result is an error. A picture seek only sets the
 * target, and the decoding towards it, with any failure on the way, shows in the following next.
 */
#include "Frameworks/Media/AudioTrackMixer.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Frameworks/Media/PcmReader.h"
#include "Frameworks/Media/VideoFrameReader.h"

#include "Frameworks/Media/MovieFixture.h"
#include "Frameworks/Media/PlayerTestMovie.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::media;

namespace {

// One fixture movie for the whole program: 2 s of 320x240 quadrants at 30 fps, two tones.
const std::string& quadrantMovie() {
    // Written once, at the first call, and the reference stays good for the whole program. Tests
    // share the file, so one that wants to damage it has to work on a copy. Each tone becomes its
    // own sound track, in the order given: track 0 peaks at 0.5 and track 1 at 0.25.
    static const std::string path = [] {
        auto p = test::tempFile("media", "quadrants.mov");
        test::writeQuadrantMovie(p, 320, 240, 30, 2.0, {{440, 0.5f}, {1000, 0.25f}});
        return p;
    }();
    return path;
}

// 4 s of numbered pictures at 30 fps, a keyframe every 30.
const std::string& numberedMovie() {
    // 120 pictures with keyframes at 0, 30, 60 and 90; the seek cases below are chosen around
    // these borders. Tests check the path for being empty before they open it.
    static const std::string path = test::makeNumberedMovie("numbered.mp4", 120, 30);
    return path;
}

// The tolerance takes up what the trip through YUV and the coding changes; it is far smaller than
// the distance between the quadrant colours.
void expectColour(const RgbaImage& image, int x, int y, test::Rgb c, int tolerance = 12) {
    const uint8_t* p = image.at(x, y);
    EXPECT_NEAR(p[0], c.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(p[1], c.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(p[2], c.b, tolerance) << "blue at " << x << "," << y;
}

}  // namespace

// Two tones were written, so two sound tracks must be found beside the single picture track.
TEST(MediaAsset, ProbesTracksSizeRateAndDuration) {
    auto info = probeMediaAsset(quadrantMovie());
    ASSERT_TRUE(info.ok()) << info.error().description;
    ASSERT_EQ(info->videoTracks.size(), 1u);
    EXPECT_EQ(info->videoTracks[0].displayWidth(), 320);
    EXPECT_EQ(info->videoTracks[0].displayHeight(), 240);
    EXPECT_NEAR(info->videoTracks[0].frameRate, 30, 0.5);
    EXPECT_NEAR(info->duration, 2.0, 0.1);
    EXPECT_EQ(info->audioTracks.size(), 2u);
}

// Each input goes through the probe and through the picture reader, since they may disagree: a
// sound file is a good asset but has nothing for the picture reader.
TEST(MediaAsset, BadInputsGiveTheirErrors) {
    const auto text = test::tempFile("media", "notamovie.mov");
    std::ofstream(text) << "this is not a movie";
    const auto wav = test::tempFile("media", "tone.wav");
    test::writeToneWav(wav, 0.5);
    struct Case { const char* why; std::string path; int assetCode; int videoCode; };
    const std::vector<Case> cases = {
        {"missing file", "/nonexistent/clip.mov", int(MediaAssetError::notFound), int(VideoReadError::notFound)},
        {"text file", text, int(MediaAssetError::unreadable), int(VideoReadError::unreadable)},
        {"audio only", wav, 0, int(VideoReadError::noVideoTrack)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto info = probeMediaAsset(c.path);
        // A code of 0 stands for a probe that succeeds, as with the sound file, which has one
        // sound track and no pictures.
        if (c.assetCode) {
            ASSERT_FALSE(info.ok());
            EXPECT_EQ(info.error().code, c.assetCode);
        } else {
            ASSERT_TRUE(info.ok());
            EXPECT_TRUE(info->videoTracks.empty());
            EXPECT_EQ(info->audioTracks.size(), 1u);
        }
        auto reader = VideoFrameReader::open(c.path);
        ASSERT_FALSE(reader.ok());
        EXPECT_EQ(reader.error().code, c.videoCode);
    }
}

TEST(VideoFrameReader, DecodesEveryPictureInOrderWithItsColours) {
    auto reader = VideoFrameReader::open(quadrantMovie());
    ASSERT_TRUE(reader.ok()) << reader.error().description;
    int count = 0;
    double last = -1;
    while (true) {
        // Two layers to check: the result fails on an error, and a result that succeeded but holds
        // nothing is the end of the movie.
        auto f = (*reader)->next();
        ASSERT_TRUE(f.ok()) << f.error().description;
        if (!*f) break;
        // Starting from -1 lets the first picture, at time 0, pass the same strictly rising check
        // as the others.
        EXPECT_GT((*f)->time, last);
        last = (*f)->time;
        // One picture is enough for the colours, taken at the middle of each quadrant, away from
        // the borders where coding and chroma blur mix neighbours.
        if (count == 0) {
            const auto& img = *(*f)->image;
            ASSERT_EQ(img.width, 320);
            ASSERT_EQ(img.height, 240);
            expectColour(img, 80, 60, test::kQuadRed);
            expectColour(img, 240, 60, test::kQuadGreen);
            expectColour(img, 80, 180, test::kQuadBlue);
            expectColour(img, 240, 180, test::kQuadWhite);
        }
        ++count;
    }
    // 2 s at 30 fps are 60 pictures, and the last one begins at 59/30 = 1.967 s, not at 2 s.
    EXPECT_EQ(count, 60);
    EXPECT_NEAR(last, 59.0 / 30, 1e-3);
}

TEST(VideoFrameReader, SeekLandsOnThePictureShownAndScalesDown) {
    // The long edge goes from 320 to 160, and the height follows at the same ratio, from 240 to
    // 120.
    auto reader = VideoFrameReader::open(quadrantMovie(), {.maxLongEdge = 160});
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ((*reader)->width(), 160);
    EXPECT_EQ((*reader)->height(), 120);
    // A picture is shown from its own time until the next one begins: 1.01 s is 30.3 pictures in,
    // so picture 30 at 1.0 s is right. Beyond the end the last picture stands in, with no error.
    struct Case { const char* why; double at; double expected; };
    const std::vector<Case> cases = {
        {"between pictures: the one shown", 1.01, 1.0}, {"backwards", 0.2, 0.2}, {"past the end: the last", 5.0, 59.0 / 30},
        {"start", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE((*reader)->seek(c.at).ok());
        auto f = (*reader)->next();
        ASSERT_TRUE(f.ok() && *f);
        EXPECT_NEAR((*f)->time, c.expected, 1e-3);
        EXPECT_EQ((*f)->image->width, 160);
    }
}

// The decoder's own threads (a single one, a few, one per core) must not change which
// picture a seek lands on.
const int kDecoderThreadCounts[] = {1, 4, 0};

// After any seek the picture handed out is the one of that time, decoded exactly; only it is
// converted (not the pictures decoded on the way), and the pictures after it follow in order.
TEST(VideoFrameReader, SeekHandsOutTheExactPictureAndConvertsOnlyIt) {
    ASSERT_FALSE(numberedMovie().empty());
    for (int threads : kDecoderThreadCounts) {
        SCOPED_TRACE("decoder threads " + std::to_string(threads));
        auto opened = VideoFrameReader::open(numberedMovie(), {.decoderThreads = threads});
        ASSERT_TRUE(opened.ok());
        auto& reader = **opened;
        // The cases run on one reader, each starting where the one before left it, so their order
        // matters. After 40 the extra next hands out 41, so reaching 50 takes pictures 42 to 50,
        // nine of them and within the limit of 10; going back to keyframe 30 would take 21.
        struct Case {
            const char* why;
            double frame;       // the time sought, in frames
            int expected;
            int maxDecoded;     // pictures the seek may decode (0: not checked)
        };
        const std::vector<Case> cases = {
            {"forward into a group of pictures", 40, 40, 0},
            {"forward in the same group decodes on from where it is", 50, 50, 10},
            {"between pictures: the one shown", 52.5, 52, 3},
            {"backwards in the same group", 45, 45, 0},
            {"forward across keyframes", 100, 100, 0},
            {"backwards across keyframes", 10, 10, 0},
            {"on a keyframe", 60, 60, 0},
            {"the last picture", 119, 119, 0},
            {"past the end: the last", 200, 119, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            // The counters run for the reader's whole life, so each case measures its own share as
            // a difference.
            const int64_t decodedBefore = reader.decodedPictures(), convertedBefore = reader.convertedPictures();
            ASSERT_TRUE(reader.seek(c.frame / 30).ok());
            auto shown = reader.next();
            ASSERT_TRUE(shown.ok() && *shown);
            EXPECT_NEAR((*shown)->time, c.expected / 30.0, 1e-3);
            // The number is read from the pixels, so a right time stamp on a wrong picture is
            // caught too.
            EXPECT_EQ(test::pictureNumber(*(*shown)->image), c.expected);
            // Checked before the next picture is asked for, since that one is converted as well.
            EXPECT_EQ(reader.convertedPictures() - convertedBefore, 1);
            if (c.maxDecoded) {
                EXPECT_LE(reader.decodedPictures() - decodedBefore, c.maxDecoded);
            }
            auto after = reader.next();
            ASSERT_TRUE(after.ok());
            // Picture 119 is the last of the 120, so the end must follow it instead of another
            // picture.
            if (c.expected == 119) {
                EXPECT_FALSE(*after);
            } else {
                ASSERT_TRUE(*after);
                EXPECT_EQ(test::pictureNumber(*(*after)->image), c.expected + 1);
            }
        }
    }
}

// At a lower output rate only the first picture of each slot is converted and handed out; a
// seek still lands on its own picture, and the slots go on from there.
TEST(VideoFrameReader, OutputRateHandsOutOnePicturePerSlot) {
    ASSERT_FALSE(numberedMovie().empty());
    auto opened = VideoFrameReader::open(numberedMovie());
    ASSERT_TRUE(opened.ok());
    auto& reader = **opened;
    reader.setOutputFrameRate(10);  // a third of the movie's 30
    // Stops early at the end or on an error, so a list shorter than asked for is itself a finding.
    auto numbers = [&](int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            auto f = reader.next();
            if (!f.ok() || !*f) break;
            out.push_back(test::pictureNumber(*(*f)->image));
        }
        return out;
    };
    const int64_t decodedBefore = reader.decodedPictures();
    // At 10 a second a slot lasts 0.1 s and spans three pictures: 0 to 2, 3 to 5 and so on, of
    // which the first is handed out.
    EXPECT_EQ(numbers(4), (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(reader.convertedPictures(), 4) << "the pictures between are not converted";
    // Skipped pictures still have to be decoded, because later ones may be built on them: getting
    // to picture 9 takes 0 to 9, ten in all.
    EXPECT_GE(reader.decodedPictures() - decodedBefore, 10);

    ASSERT_TRUE(reader.seek(40.0 / 30).ok());
    // Picture 40 lies inside the slot 39 to 41, so the next one handed out is 42, where a new slot
    // starts, and not 43.
    EXPECT_EQ(numbers(3), (std::vector<int>{40, 42, 45})) << "the sought picture, then the next slots";
    ASSERT_TRUE(reader.seek(116.0 / 30).ok());
    // 116 closes the slot 114 to 116 and 117 opens the last one. 118 and 119 belong to that slot,
    // so the end follows after two pictures although five were asked for.
    EXPECT_EQ(numbers(5), (std::vector<int>{116, 117})) << "the end comes as before";
    reader.setOutputFrameRate(0);
    ASSERT_TRUE(reader.seek(20.0 / 30).ok());
    EXPECT_EQ(numbers(3), (std::vector<int>{20, 21, 22})) << "0: every picture again";
}

// A seek given up for a newer one (a scrub) leaves the reader where it was on the way; the
// newer seek, into the same group or another, backward or forward, still lands exactly.
TEST(VideoFrameReader, CancelledSeekGivesUpAndTheNextSeekIsStillExact) {
    ASSERT_FALSE(numberedMovie().empty());
    for (int threads : kDecoderThreadCounts) {
        SCOPED_TRACE("decoder threads " + std::to_string(threads));
        auto opened = VideoFrameReader::open(numberedMovie(), {.decoderThreads = threads});
        ASSERT_TRUE(opened.ok());
        auto& reader = **opened;
        int checks = 0;
        bool cancel = true;
        // Says yes from the third call on, as long as cancelling is switched on. Both variables
        // are captured by reference, so the test steers the check from outside without setting it
        // again.
        reader.setCancelCheck([&] { return cancel && ++checks >= 3; });
        // The seek itself succeeds; the cancellation is reported by the next below. Picture 29 is
        // the last of the first group, which leaves plenty of pictures to give up on.
        ASSERT_TRUE(reader.seek(29.0 / 30).ok());
        auto given = reader.next();
        ASSERT_FALSE(given.ok());
        EXPECT_EQ(given.error().code, int(VideoReadError::cancelled));
        EXPECT_EQ(reader.decodedPictures(), 3) << "stops at the first check that says so";
        EXPECT_EQ(reader.convertedPictures(), 0);

        // Superseded again and again, each after a few pictures, then a last target.
        for (int target : {58, 35, 88}) {
            // Starting the count again lets each seek get a few pictures further before it is
            // given up, so the reader is left at a different place each time.
            checks = 0;
            ASSERT_TRUE(reader.seek(target / 30.0).ok());
            auto superseded = reader.next();
            ASSERT_FALSE(superseded.ok());
        }
        cancel = false;
        // The reader starts from wherever the last cancelled seek left it. 70, 62 and 75 lie in
        // one group, forward and backward, while 29 and 5 need other groups.
        for (int target : {29, 70, 62, 75, 5}) {
            ASSERT_TRUE(reader.seek(target / 30.0).ok());
            auto shown = reader.next();
            ASSERT_TRUE(shown.ok() && *shown);
            EXPECT_EQ(test::pictureNumber(*(*shown)->image), target);
        }
        // The count goes back to the opening of the reader, so five conversions for five shown
        // targets leave none for the four cancelled ones.
        EXPECT_EQ(reader.convertedPictures(), 5) << "no superseded target was converted";
    }
}

// The export reads 4:2:0: the decoder's own frames when they already are BT.709 4:2:0 at the
// size asked for, converted pictures otherwise; both must hold the same colours.
TEST(VideoFrameReader, HandsOut420PicturesWithTheirColours) {
    struct Case { const char* why; int maxLongEdge; int width, height; };
    const std::vector<Case> cases = {
        {"the decoder's frames as they are", 0, 320, 240},
        {"scaled down, so converted", 160, 160, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // In this mode the picture arrives in yuv and image stays empty. A long edge of 0 sets no
        // limit, which keeps the movie's own size.
        auto reader = VideoFrameReader::open(quadrantMovie(), {.maxLongEdge = c.maxLongEdge, .yuv420 = true});
        ASSERT_TRUE(reader.ok()) << reader.error().description;
        auto f = (*reader)->next();
        ASSERT_TRUE(f.ok() && *f);
        ASSERT_TRUE((*f)->yuv);
        EXPECT_FALSE((*f)->image);
        const Yuv420Picture& p = *(*f)->yuv;
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.height);
        // The four points are the quadrant centres as shares of the size, so the same list serves
        // both cases: 0.25 is x = 80 at full width and x = 40 at half.
        for (auto [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
            const int x = int(fx * c.width), y = int(fy * c.height);
            uint8_t Y, U, V;
            test::toYuv(test::quadrantAt(x, y, c.width, c.height), Y, U, V);
            EXPECT_NEAR(p.row(0, y)[x], Y, 4) << x << "," << y;
            // The chroma planes of 4:2:0 have half the width and half the height, so both
            // coordinates are halved: luma 80,60 belongs to chroma 40,30.
            EXPECT_NEAR(p.row(1, y / 2)[x / 2], U, 4) << x << "," << y;
            EXPECT_NEAR(p.row(2, y / 2)[x / 2], V, 4) << x << "," << y;
        }
    }
}

TEST(VideoFrameReader, CorruptMovieEndsWithoutHangOrCrash) {
    // Damage is done to a copy, because the quadrant movie is shared with the other tests.
    const auto damaged = test::tempFile("media", "damaged.mov");
    std::filesystem::copy_file(quadrantMovie(), damaged, std::filesystem::copy_options::overwrite_existing);
    {
        // The stream lives in its own block so that it is flushed and closed before the file is
        // shortened below.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = std::filesystem::file_size(damaged);
        // Overwrites one byte in 97 across the middle third, so damaged stretches alternate with
        // intact ones and the reader meets errors again and again.
        for (auto pos = size / 3; pos < size * 2 / 3; pos += 97) {
            f.seekp(std::streamoff(pos));
            f.put(char(0x5A));
        }
    }
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) * 5 / 6);
    auto reader = VideoFrameReader::open(damaged);
    if (!reader.ok()) return;  // an error is a fine answer
    // The movie holds 60 pictures, so 1000 calls are far more than any real end needs; reaching
    // the limit means the reader goes on handing out pictures for ever.
    int guard = 0;
    while (guard++ < 1000) {
        auto f = (*reader)->next();
        if (!f.ok() || !*f) break;
    }
    EXPECT_LT(guard, 1000);
}

TEST(PcmReader, DecodesEachTrackAndTheMix) {
    struct Case { const char* why; int track; double peak; };
    const std::vector<Case> cases = {{"first track", 0, 0.5}, {"second track", 1, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto reader = PcmReader::open(quadrantMovie(), c.track);
        ASSERT_TRUE(reader.ok()) << reader.error().description;
        // Room for 4096 frames of two interleaved channels. Reads are counted in frames, so the
        // number of samples is twice what read returns.
        std::vector<float> block(4096 * 2);
        int64_t total = 0;
        double peak = 0;
        while (true) {
            auto n = (*reader)->read(block.data(), 4096);
            ASSERT_TRUE(n.ok());
            if (*n == 0) break;
            total += *n;
            for (int i = 0; i < *n * 2; ++i) peak = std::max(peak, double(std::fabs(block[size_t(i)])));
        }
        // The sound comes out at 48000 frames a second, so 2 s are about 96000 frames.
        EXPECT_NEAR(double(total) / 48000, 2.0, 0.1);
        EXPECT_NEAR(peak, c.peak, 0.03);
    }
    // Tracks are counted from 0, so index 2 would be the third of two.
    EXPECT_FALSE(PcmReader::open(quadrantMovie(), 2).ok()) << "no third track";

    auto mixPeak = measureMixPeak(quadrantMovie());
    ASSERT_TRUE(mixPeak.ok() && *mixPeak);
    // The tones of 0.5 and 0.25 can add up to 0.75 at most. A peak above 0.6 cannot come from the
    // louder one alone, which shows that both are in the mix.
    EXPECT_GT(**mixPeak, 0.6) << "the mix of both tones peaks above either";
    EXPECT_LE(**mixPeak, 0.8);
    // Set before the call, so the measurement is stopped from the start; it still succeeds, with a
    // peak of 0.
    std::atomic<bool> cancelled{true};
    auto stopped = measureMixPeak(quadrantMovie(), &cancelled);
    ASSERT_TRUE(stopped.ok() && *stopped);
    EXPECT_EQ(**stopped, 0.0) << "a cancelled measurement reads nothing";
}

// A read that hands out nothing, before anything was decoded, copies nothing.
TEST(PcmReader, AReadOfNothingFromAFreshReaderIsEmpty) {
    // A negative seekTo means no seek at all, which leaves the reader exactly as it was opened.
    struct Case { const char* why; double seekTo; int maxFrames; };
    const Case cases[] = {{"no frame asked for", -1, 0}, {"moved past the end", 5.0, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto reader = PcmReader::open(quadrantMovie(), 0);
        ASSERT_TRUE(reader.ok()) << reader.error().description;
        if (c.seekTo >= 0) {
            ASSERT_TRUE((*reader)->seek(c.seekTo).ok());
        }
        // Filled with 1.0 so that even silence written into the buffer would show.
        std::vector<float> block(4096 * 2, 1.0f);
        auto n = (*reader)->read(block.data(), c.maxFrames);
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(*n, 0);
        EXPECT_EQ(block.front(), 1.0f) << "nothing written";
    }
}

TEST(PcmReader, SeekGoesOnWithTheSamplesOfThatTime) {
    // The whole track read in one go is the reference for every seek.
    auto whole = PcmReader::open(quadrantMovie(), 0);
    ASSERT_TRUE(whole.ok()) << whole.error().description;
    std::vector<float> reference;
    std::vector<float> block(4096 * 2);
    while (true) {
        auto n = (*whole)->read(block.data(), 4096);
        ASSERT_TRUE(n.ok());
        if (*n == 0) break;
        reference.insert(reference.end(), block.begin(), block.begin() + *n * 2);
    }
    // In frames: the reference holds two samples for each.
    const int64_t total = int64_t(reference.size() / 2);

    auto reader = PcmReader::open(quadrantMovie(), 0);
    ASSERT_TRUE(reader.ok());
    struct Case { const char* why; double seconds; };
    const Case cases[] = {{"middle, inside a packet", 1.37}, {"back near the start", 0.05}, {"forward again", 1.9},
                          {"the start", 0.0}, {"past the end", 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE((*reader)->seek(c.seconds).ok());
        // Seconds to a frame number at 48000 a second: 1.37 s is frame 65760.
        const int64_t from = std::llround(c.seconds * 48000);
        // Up to a tenth of a second is compared, less where the track ends sooner. 5 s is frame
        // 240000, far behind the end, so the difference is negative and the clamp makes it 0.
        const int wanted = int(std::clamp<int64_t>(total - from, 0, 4800));
        std::vector<float> got(4800 * 2);
        int filled = 0;
        // A read may hand out less than asked for, so the block is filled piece by piece, and only
        // a read of 0 means the end.
        while (filled < 4800) {
            auto n = (*reader)->read(got.data() + filled * 2, 4800 - filled);
            ASSERT_TRUE(n.ok());
            if (*n == 0) break;
            filled += *n;
        }
        // Has to hold before the comparison: with no more frames than wanted, the index into the
        // reference stays inside it. Past the end both are 0 and the loop compares nothing.
        ASSERT_EQ(filled, wanted);
        double worst = 0;
        for (int i = 0; i < filled * 2; ++i)
            worst = std::max(worst, double(std::fabs(got[size_t(i)] - reference[size_t(from * 2 + i)])));
        // One sample off would differ by about 0.03 on this tone; the decoder's restart leaves less
        // than a fifth of that.
        EXPECT_LT(worst, 5e-3) << "the samples after the seek are the track's own at that time";
    }
}
