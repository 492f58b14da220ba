// A movie that stopped inside a box (a disk that filled while a fragment was written) does not
// open at all; cut back to its last complete box it plays every picture of its whole fragments.
#include "Frameworks/Capture/MovieTailRepair.h"

#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Capture/MovieWriter.h"
#include "Frameworks/Capture/VideoTestSupport.h"
#include "Frameworks/Media/DamagedMovies.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/frame.h>
}

using namespace pelorin::capture;
namespace fs = std::filesystem;

namespace {

constexpr int kFps = 30;
constexpr int kFrames = 4 * kFps;  // four one-second fragments

// A finished four-second movie of a plain picture; gives its path.
std::string recordedMovie(const std::string& name) {
    MovieSettings s;
    s.path = pelorin::test::tempFile("tail", name);
    s.video = {64, 64, kFps, VideoCodecKind::h264, "ultrafast", 30, kFps, 1};
    auto writer = MovieWriter::create(s);
    EXPECT_TRUE(writer) << writer.error().description;
    if (!writer) return s.path;
    for (int i = 0; i < kFrames; ++i) {
        auto frame = writer.value()->makeVideoFrame();
        EXPECT_TRUE(frame);
        AVFrame* f = frame.value().get();
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? 32 : 64); ++y)
                std::memset(f->data[plane] + y * f->linesize[plane], plane ? 128 : 16 + i, plane ? 32 : 64);
        EXPECT_TRUE(writer.value()->encodeVideo(f, i));
    }
    EXPECT_TRUE(writer.value()->finish());
    return s.path;
}

pelorin::test::BoxSpan lastBox(const std::string& path, const char* type) {
    pelorin::test::BoxSpan found;
    for (const auto& b : pelorin::test::topLevelBoxes(path))
        if (b.type == type) found = b;
    return found;
}

// Just past the first byte at or after `from` that is not zero (the file's size when none is).
int64_t endAfterNonZeroByte(const std::string& path, int64_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(from);
    for (int64_t at = from; in; ++at)
        if (const int c = in.get(); c != EOF && c != 0) return at + 1;
    return int64_t(fs::file_size(path));
}

}  // namespace

TEST(MovieTailRepair, AMovieStoppedInsideABoxIsCutBackToWhatPlays) {
    struct Case {
        const char* why;
        // Damages the finished movie; gives the size it should have once cut back.
        std::function<int64_t(const std::string&)> damage;
        int minFrames;
    };
    const Case cases[] = {
        {"a fragment header cut short after its first 40 bytes",
         [](const std::string& p) {
             const auto whole = int64_t(fs::file_size(p));
             const auto moof = lastBox(p, "moof");
             std::ifstream in(p, std::ios::binary);
             std::string start(40, '\0');
             in.seekg(moof.start).read(start.data(), 40);
             std::ofstream(p, std::ios::binary | std::ios::app) << start;
             EXPECT_FALSE(readMovieVideoTrack(p)) << "the fault: such a file does not open";
             return whole;
         },
         kFrames},
        {"the last media data cut short: its fragment header goes too",
         [](const std::string& p) {
             const auto mdat = lastBox(p, "mdat");
             const auto moof = lastBox(p, "moof");
             // Cut after a byte that is not zero: only the box that runs past the end shows the damage.
             const int64_t cutAt = endAfterNonZeroByte(p, mdat.start + (mdat.end - mdat.start) / 2);
             EXPECT_LT(cutAt, mdat.end) << "no byte that is not zero in the second half of the media data";
             fs::resize_file(p, uintmax_t(cutAt));
             return moof.start;
         },
         2 * kFps},
        {"a fragment header without its media data",
         [](const std::string& p) {
             const auto moof = lastBox(p, "moof");
             fs::resize_file(p, uintmax_t(moof.end));
             return moof.start;
         },
         2 * kFps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = recordedMovie("damaged.mov");
        ASSERT_FALSE(HasFailure());
        const int64_t wanted = c.damage(path);
        const int64_t damagedSize = int64_t(fs::file_size(path));
        auto cut = cutToLastCompleteBox(path);
        ASSERT_TRUE(cut) << cut.error().description;
        EXPECT_EQ(*cut, damagedSize - wanted);
        EXPECT_EQ(int64_t(fs::file_size(path)), wanted);
        ASSERT_TRUE(readMovieVideoTrack(path)) << "opens";
        const auto movie = pelorin::test::decodeMovie(path, {}, true, false);
        ASSERT_TRUE(movie.opened) << movie.error;
        EXPECT_GE(movie.videoFrames, c.minFrames);
        ASSERT_FALSE(movie.keptFrames.empty());
        EXPECT_EQ(movie.keptFrames.back().index, movie.videoFrames - 1) << "the last picture decodes";
    }
}

TEST(MovieTailRepair, AWholeMovieOrAFileWithoutBoxesIsLeftAsItIs) {
    const std::string whole = recordedMovie("whole.mov");
    const auto size = fs::file_size(whole);
    auto cut = cutToLastCompleteBox(whole);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, 0);
    EXPECT_EQ(fs::file_size(whole), size);
    EXPECT_EQ(pelorin::test::decodeMovie(whole, {}, false, false).videoFrames, kFrames);

    const std::string text = pelorin::test::tempFile("tail", "text.mov");
    std::ofstream(text) << "not a movie";
    cut = cutToLastCompleteBox(text);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, 0);
    EXPECT_EQ(fs::file_size(text), 11u);

    EXPECT_FALSE(cutToLastCompleteBox(pelorin::test::tempFile("tail", "missing.mov")));
}
