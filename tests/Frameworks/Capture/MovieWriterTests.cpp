// The movie writer's encoder threads under a pinned process, and its start on a full disk.
#include "Frameworks/Capture/MovieWriter.h"

#include "support/CpuPinning.h"
#include "support/SmallDisk.h"
#include "support/TempFiles.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace pelorin;
using namespace pelorin::capture;

namespace {

// A picture that differs from the one before, so the encoder has work for all its threads.
void paintMovingBars(AVFrame* f, int64_t k) {
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t((x + y / 3 + k * 7) & 0xff);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < f->height / 2; ++y) std::memset(f->data[plane] + y * f->linesize[plane], int(64 + k % 128), size_t(f->width / 2));
}

std::string listed(const std::vector<std::string>& threads) {
    std::string text;
    for (const auto& t : threads) text += "\n  " + t;
    return text;
}

struct PinnedCase {
    const char* why;
    VideoCodecKind codec;
};

}  // namespace

// A user's or a benchmark's pinning holds for the encoder's threads too: x265 sets its own.
TEST(MovieWriter, EncoderThreadsStayOnTheProcessCpus) {
    auto pinning = test::CpuPinning::fewerCpus();
    if (!pinning) GTEST_SKIP() << "needs at least two CPUs to pin to fewer of them";
    const PinnedCase cases[] = {{"HEVC (x265 pins its pool to the NUMA node)", VideoCodecKind::hevc},
                                {"H.264", VideoCodecKind::h264}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MovieSettings s;
        s.path = test::tempFile("capture", "pinned.mov");
        s.video.width = 320;
        s.video.height = 180;
        s.video.frameRate = 30;
        s.video.codec = c.codec;
        auto writer = MovieWriter::create(s);
        ASSERT_TRUE(writer.ok()) << writer.error().description;
        auto& w = *writer.value();
        int64_t k = 0;
        auto encodeOne = [&] {
            auto f = w.makeVideoFrame();
            ASSERT_TRUE(f.ok());
            paintMovingBars(f.value().get(), k);
            ASSERT_TRUE(w.encodeVideo(f.value().get(), k++).ok());
        };
        while (w.videoPacketsOut() < 3 && k < 600 && !testing::Test::HasFatalFailure()) encodeOne();
        ASSERT_GE(w.videoPacketsOut(), 3) << "the encoder gave no packets after " << k << " pictures";
        EXPECT_EQ(listed(test::threadsAllowedOutside(pinning->cpus())), "") << "after the first packets";
        for (int more = 0; more < 60 && !testing::Test::HasFatalFailure(); ++more) encodeOne();
        EXPECT_EQ(listed(test::threadsAllowedOutside(pinning->cpus())), "") << "at the end, before finishing";
        ASSERT_TRUE(w.finish().ok());
    }
}

// A movie begun on a disk without room for its header fails with the cause as its code (the
// errno negated, as FFmpeg gives it), and no movie counts as begun.
TEST(MovieWriter, AStartWithoutRoomForTheHeaderFailsWithNoSpaceLeft) {
    test::SmallDisk disk(test::tempFile("capture", "full-disk"), 1);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    struct FullCase {
        const char* why;
        VideoCodecKind codec;
        uint64_t leaveBytes;
    };
    const FullCase cases[] = {{"H.264, nothing free", VideoCodecKind::h264, 0},
                              {"HEVC, nothing free", VideoCodecKind::hevc, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        disk.fill(c.leaveBytes);
        MovieSettings s;
        s.path = disk.folder() + "/movie.mov";
        s.video.width = 320;
        s.video.height = 180;
        s.video.frameRate = 30;
        s.video.codec = c.codec;
        s.audioTracks = {{"Microphone", 2, 128000}};
        auto writer = MovieWriter::create(s);
        ASSERT_FALSE(writer.ok()) << "the movie began on a full disk";
        EXPECT_EQ(writer.error().domain, "MovieWriter");
        EXPECT_EQ(-writer.error().code, ENOSPC) << writer.error().description;
        disk.unfill();
        std::filesystem::remove(s.path);
    }
}
