// Whether a movie holds a picture: "none" only for a file read to its end with no video sample
// in it (or no file at all, or one too short for a box); a file that cannot be opened or read
// is "cannot tell", with the reason.
#include "Frameworks/Media/MoviePictures.h"

#include "Frameworks/Capture/MovieTailRepair.h"

#include "Frameworks/Media/DamagedMovies.h"
#include "Frameworks/Media/MovieFixture.h"
#include "support/NoDescriptorLeft.h"
#include "support/PicturesProbeRefused.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::media;

namespace {

const char* nameOf(MoviePictures p) {
    switch (p) {
        case MoviePictures::some: return "some";
        case MoviePictures::none: return "none";
        case MoviePictures::unknown: return "unknown";
    }
    return "?";
}

struct Case {
    const char* why;
    std::string path;
    MoviePictures expected;
};

}  // namespace

TEST(MoviePictures, NoneOnlyForAFileReadToItsEndWithoutAVideoSample) {
    const auto dir = test::tempFolder("media", "pictures");
    const auto recording = dir + "/recording.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 2.0, {{440, 0.3f}});
    // A recording the disk filled in its first fragment, cut back to what is complete: its
    // header, no sample.
    const auto headerOnly = dir + "/header-only.mov";
    test::cutOff(recording, headerOnly, -1);
    ASSERT_TRUE(capture::cutToLastCompleteBox(headerOnly).ok());
    const auto cutInHalf = dir + "/cut-in-half.mov";
    test::cutOff(recording, cutInHalf, 0.5);
    std::ofstream(dir + "/empty.mov");
    std::ofstream(dir + "/text.mov") << "this is not a movie";
    test::writeToneWav(dir + "/tone.wav", 0.5);

    const Case cases[] = {
        {"a recording", recording, MoviePictures::some},
        {"a recording cut off in half, not yet cut back", cutInHalf, MoviePictures::some},
        {"a recording that kept its header only", headerOnly, MoviePictures::none},
        {"an empty file", dir + "/empty.mov", MoviePictures::none},
        {"text", dir + "/text.mov", MoviePictures::none},
        {"sound without a movie", dir + "/tone.wav", MoviePictures::none},
        {"no file", dir + "/missing.mov", MoviePictures::none},
        {"a folder: opens, but reading fails (EISDIR)", dir, MoviePictures::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto answer = probeMoviePictures(c.path);
        EXPECT_STREQ(nameOf(answer.pictures), nameOf(c.expected)) << (answer.why ? answer.why->description : "");
        EXPECT_EQ(answer.why.has_value(), c.expected == MoviePictures::unknown);
    }
    EXPECT_EQ(probeMoviePictures(dir).why->code, EISDIR);
}

TEST(MoviePictures, AMovieCutInsideAFragmentHeaderHoldsThePicturesOfTheFragmentsBeforeIt) {
    // What a full disk or a kill leaves: the reader gives up on such a file as a whole at many
    // of these places.
    const auto dir = test::tempFolder("media", "pictures-cut-fragment");
    const auto recording = dir + "/recording.mov", cut = dir + "/cut.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 3.0, {{440, 0.3f}});
    std::vector<test::BoxSpan> fragmentHeaders;
    for (const auto& box : test::topLevelBoxes(recording))
        if (box.type == "moof") fragmentHeaders.push_back(box);
    ASSERT_GE(fragmentHeaders.size(), 3u);

    // Every byte inside each header, from the end of the file back, so one copy shrinks.
    std::filesystem::copy_file(recording, cut);
    std::vector<std::string> wrong;
    int cuts = 0;
    for (size_t i = fragmentHeaders.size(); i-- > 0;) {
        const MoviePictures expected = i == 0 ? MoviePictures::none : MoviePictures::some;
        for (int64_t at = fragmentHeaders[i].end - 1; at > fragmentHeaders[i].start; --at, ++cuts) {
            std::filesystem::resize_file(cut, uintmax_t(at));
            const auto answer = probeMoviePictures(cut);
            if (answer.pictures != expected || int64_t(std::filesystem::file_size(cut)) != at)
                wrong.push_back("fragment " + std::to_string(i) + " +" + std::to_string(at - fragmentHeaders[i].start) + ": " +
                                nameOf(answer.pictures) + (answer.why ? " " + answer.why->description : "") + ", " +
                                std::to_string(std::filesystem::file_size(cut)) + " bytes left");
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{}) << wrong.size() << " of " << cuts
                                                 << " cuts: the first header holds no whole sample; later ones "
                                                    "follow whole fragments; the probe writes nothing";
}

TEST(MoviePictures, AMovieWhoseBytesTurnToZerosInsideAFragmentHeaderHoldsThePicturesOfTheFragmentsBeforeIt) {
    // A file system may grow a file before its data lands: a crash leaves zeros after the last
    // bytes written, up to the size the file had.
    const auto dir = test::tempFolder("media", "pictures-zeroed-fragment");
    const auto recording = dir + "/recording.mov", zeroed = dir + "/zeroed.mov", cut = dir + "/cut.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 3.0, {{440, 0.3f}});
    std::vector<test::BoxSpan> fragmentHeaders;
    for (const auto& box : test::topLevelBoxes(recording))
        if (box.type == "moof") fragmentHeaders.push_back(box);
    ASSERT_GE(fragmentHeaders.size(), 3u);
    const auto size = std::filesystem::file_size(recording);

    // Zeros from each byte of each header on, from the end of the file back, so one copy takes
    // one more zero at each step. Cut back, the first header goes with what follows it: no
    // picture is left. Uncut, a header whose video sample table was written whole before the
    // zeros may be answered "some" (its samples are there, as zeros): the safe side.
    std::filesystem::copy_file(recording, zeroed);
    std::fstream bytes(zeroed, std::ios::binary | std::ios::in | std::ios::out);
    for (auto at = int64_t(size); at-- > fragmentHeaders.back().end;) bytes.seekp(at).put('\0');
    std::vector<std::string> wrong;
    int cases = 0;
    for (size_t i = fragmentHeaders.size(); i-- > 0;) {
        for (int64_t at = fragmentHeaders[i].end - 1; at >= fragmentHeaders[i].start; --at, ++cases) {
            bytes.seekp(at).put('\0').flush();
            const std::string where = "fragment " + std::to_string(i) + " +" + std::to_string(at - fragmentHeaders[i].start) + ": ";
            const auto answer = probeMoviePictures(zeroed);
            if (answer.pictures != MoviePictures::some && (i > 0 || answer.pictures != MoviePictures::none))
                wrong.push_back(where + nameOf(answer.pictures) + (answer.why ? " " + answer.why->description : ""));
            std::filesystem::copy_file(zeroed, cut, std::filesystem::copy_options::overwrite_existing);
            const auto cutBack = capture::cutToLastCompleteBox(cut);
            const auto afterCut = probeMoviePictures(cut);
            if (!cutBack || afterCut.pictures != (i == 0 ? MoviePictures::none : MoviePictures::some))
                wrong.push_back(where + "cut back: " + nameOf(afterCut.pictures));
            else if (i > 0 && afterCut.readLength != int64_t(std::filesystem::file_size(cut)))
                wrong.push_back(where + "does not play whole once cut back");
        }
        // The media data before this header: zeros from here on stand for it too.
        if (i > 0)
            for (int64_t at = fragmentHeaders[i].start; at-- > fragmentHeaders[i - 1].end;) bytes.seekp(at).put('\0');
    }
    EXPECT_EQ(std::filesystem::file_size(zeroed), size) << "the probe writes nothing";
    EXPECT_EQ(wrong, std::vector<std::string>{}) << wrong.size() << " of " << cases
                                                 << " cases: later headers follow whole fragments";
}

TEST(MoviePictures, AFileThatCannotBeOpenedIsNeverAnsweredNone) {
    const auto dir = test::tempFolder("media", "pictures-unopened");
    const auto recording = dir + "/recording.mov", header = dir + "/header.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 1.0);
    test::cutOff(recording, header, -1);
    ASSERT_TRUE(capture::cutToLastCompleteBox(header).ok());
    std::ofstream(dir + "/empty.mov");

    // Only a file too short to hold one box is known to hold no picture without being read.
    const Case cases[] = {
        {"a recording", recording, MoviePictures::unknown},
        {"a header without samples", header, MoviePictures::unknown},
        {"an empty file", dir + "/empty.mov", MoviePictures::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MoviePicturesAnswer noDescriptor, noPermission;
        {
            test::NoDescriptorLeft full;
            noDescriptor = probeMoviePictures(c.path);
        }
        {
            test::PicturesProbeRefused<EACCES> refused;
            noPermission = probeMoviePictures(c.path);
        }
        EXPECT_STREQ(nameOf(noDescriptor.pictures), nameOf(c.expected));
        EXPECT_STREQ(nameOf(noPermission.pictures), nameOf(c.expected));
        if (c.expected == MoviePictures::unknown) {
            ASSERT_TRUE(noDescriptor.why && noPermission.why);
            EXPECT_EQ(noDescriptor.why->code, EMFILE) << noDescriptor.why->description;
            EXPECT_EQ(noPermission.why->code, EACCES) << noPermission.why->description;
        }
    }
    EXPECT_EQ(probeMoviePictures(recording).pictures, MoviePictures::some) << "asked again where it can be";
}
