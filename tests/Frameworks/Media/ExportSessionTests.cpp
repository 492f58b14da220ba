// The export session on its own: a run asked for longer than the movie, and the pictures in
// flight as the picture size grows.
#include "Frameworks/Media/ExportSession.h"

#include "Frameworks/Media/ExportMemoryPlan.h"
#include "Frameworks/Media/MediaAsset.h"

#include "Frameworks/Media/MovieFixture.h"
#include "support/CpuPinning.h"
#include "support/FileSteps.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace pelorin;
using namespace pelorin::media;

namespace {

// Turns the session's callback into a return value: the outcome is stored under the mutex and this
// thread sleeps until it is there. The pointer from make is a temporary, so the caller keeps no
// reference to the session while it waits.
ExportOutcome runSession(ExportSessionConfig config) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<ExportOutcome> outcome;
    ExportSession::make(std::move(config))->start([&](const ExportOutcome& o) {
        std::lock_guard lock(m);
        outcome = o;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate covers an outcome that arrives before the wait begins, as well as a spurious
    // wake-up. After two minutes the wait gives up and a default-constructed outcome is returned,
    // so callers look at the status before anything else.
    cv.wait_for(lock, std::chrono::minutes(2), [&] { return outcome.has_value(); });
    return outcome.value_or(ExportOutcome{});
}

// A one-second 160x90 export of `input` to `output`, unzoomed.
ExportSessionConfig oneSecondExport(const std::string& input, const std::string& output) {
    ExportSessionConfig config;
    config.inputPath = input;
    config.writer.path = output;
    config.writer.width = 160;
    config.writer.height = 90;
    config.writer.frameRate = 30;
    config.writer.video.speedPreset = "ultrafast";
    config.duration = 1;
    // Both arguments are ignored, so each frame gets the same state. The numbers repeat the
    // writer's 160x90 and have to change together with it.
    config.frameState = [](int64_t, double) { return CanvasFrameState::unzoomed(160, 90, {0, 0, 160, 90}); };
    return config;
}

}  // namespace

// The movie holds 2 s of pictures and one tone, while the session is asked for 30 s. Reaching the
// end of the source has to count as completion, and both written tracks must be as long as the
// source, not as long as the request.
TEST(ExportSession, EndsWithTheLastPictureWhenAskedForMore) {
    const auto dir = test::tempFolder("media", "session-short");
    const auto input = dir + "/two-seconds.mov";
    test::writeQuadrantMovie(input, 160, 90, 30, 2.0, {{440, 0.3f}});
    ExportSessionConfig config;
    config.inputPath = input;
    config.writer.path = dir + "/out.mp4";
    config.writer.container = ExportContainer::mpeg4;
    config.writer.width = 160;
    config.writer.height = 90;
    config.writer.frameRate = 30;
    config.writer.video.speedPreset = "ultrafast";
    config.duration = 30;  // far more than the movie holds
    config.frameState = [](int64_t, double) { return CanvasFrameState::unzoomed(160, 90, {0, 0, 160, 90}); };
    config.audio.enabled = true;
    // Index 0 is the track of the single 440 Hz tone written above.
    config.audio.tracks = {0};
    const ExportOutcome outcome = runSession(config);
    ASSERT_EQ(outcome.status, ExportStatus::completed) << (outcome.error ? outcome.error->description : "");
    auto written = probeMediaAsset(outcome.path);
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written->videoTracks.size(), 1u);
    ASSERT_EQ(written->audioTracks.size(), 1u);
    // The slack is one picture at 30 fps plus a millisecond, about 0.034 s, so 59, 60 or 61
    // pictures pass. Sound gets 0.05 s because its packets do not line up with picture boundaries.
    EXPECT_NEAR(written->videoTracks[0].duration, 2.0, 1.0 / 30 + 1e-3);
    EXPECT_NEAR(written->audioTracks[0].duration, 2.0, 0.05);
}

// While it runs, the hidden file is marked in use and recorded as ours (so a start after a kill
// may delete it); neither outlasts the run.
TEST(ExportSession, ItsHiddenFileIsMarkedAndRecordedWhileItRuns) {
    // The look has to happen in the middle of the run, so it is made from inside the frameState
    // callback; after runSession returns only the final state can be seen.
    const auto dir = test::tempFolder("media", "session-in-use");
    const auto input = dir + "/one-second.mov";
    const auto records = dir + "/records";
    // One second at 30 fps gives pictures 0 to 29, so the look at k == 10 falls well inside the
    // run.
    test::writeQuadrantMovie(input, 160, 90, 30, 1.0);
    ExportSessionConfig config = oneSecondExport(input, dir + "/out.mov");
    config.outputRecords = records;
    // Counted on a composing thread and read here after the run, hence atomic.
    std::atomic<int> marked{0}, unmarked{0}, recorded{0};
    config.frameState = [&](int64_t k, double) {
        // Looked at from a composing thread, as another process's clean-up would.
        if (k == 10) {
            // The folder also holds the input movie, so only names starting with ".out.export-"
            // are counted: the hidden form of out.mov.
            for (const auto& e : std::filesystem::directory_iterator(dir))
                if (e.path().filename().string().rfind(".out.export-", 0) == 0)
                    ++(foundation::FileInUse::use(e.path().string()) == foundation::FileUse::inUse ? marked : unmarked);
            // A record counts only if it says the file was made, if it still matches the file on
            // disk, and if it names the hidden export file.
            for (const auto& file : foundation::OwnFileRecord::readAll(records))
                if (file.made && foundation::OwnFileRecord::isRecordedFile(file) &&
                    std::filesystem::path(file.path).filename().string().rfind(".out.export-", 0) == 0)
                    ++recorded;
        }
        return CanvasFrameState::unzoomed(160, 90, {0, 0, 160, 90});
    };
    const ExportOutcome outcome = runSession(config);
    ASSERT_EQ(outcome.status, ExportStatus::completed) << (outcome.error ? outcome.error->description : "");
    // Without this check a run whose hidden file was never found would pass, since the unmarked
    // count would be 0 as well.
    EXPECT_GT(marked.load(), 0);
    EXPECT_EQ(unmarked.load(), 0);
    EXPECT_EQ(recorded.load(), 1) << "recorded with the identity of the file made";
    // Asked about the final path: the in-use mark must not stay on the file once it carries its
    // own name.
    EXPECT_EQ(foundation::FileInUse::use(outcome.path), foundation::FileUse::free) << "given back once it has its name";
    EXPECT_TRUE(foundation::OwnFileRecord::readAll(records).empty()) << "its record outlasts the run";
}

// A save folder whose file system has neither RENAME_NOREPLACE nor hard links (some FUSE and
// network mounts) still receives the export, beside a file already under its name, which stays.
TEST(ExportSession, ReachesAFolderWithoutNoReplaceOrHardLinksBesideATakenName) {
    // Two things are combined here: the wanted name is taken, and the two usual ways to claim a
    // name without overwriting are both refused. The export has to fall back to another way and
    // still leave the existing file alone.
    const auto dir = test::tempFolder("media", "session-no-links");
    const auto input = dir + "/one-second.mov";
    test::writeQuadrantMovie(input, 160, 90, 30, 1.0);
    std::ofstream(dir + "/out.mov") << "kept";
    test::FileSteps steps;
    // Switched on after the fixture and the taken file are written and before the session starts,
    // so the refusal meets the export's own file steps.
    steps.refuseNoReplaceAndLinks();
    const ExportOutcome outcome = runSession(oneSecondExport(input, dir + "/out.mov"));
    ASSERT_EQ(outcome.status, ExportStatus::completed) << (outcome.error ? outcome.error->description : "");
    // The name is taken, so the number goes before the extension: out.mov becomes "out (1).mov".
    EXPECT_EQ(outcome.path, dir + "/out (1).mov");
    auto written = probeMediaAsset(outcome.path);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written->videoTracks.size(), 1u);
    std::string kept;
    std::getline(std::ifstream(dir + "/out.mov"), kept);
    EXPECT_EQ(kept, "kept");
    // A leading dot marks a hidden file. None may remain, whichever steps the fallback went
    // through.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().front(), '.') << "hidden file left: " << e.path();
}

// A user's or a benchmark's pinning holds for the encoder's threads too: x265 sets its own.
// Looked at from a composing thread once the frames before it are in the encoder: half way,
// and at the last frame, before the file is finished.
TEST(ExportSession, EncoderThreadsStayOnTheProcessCpus) {
    // Pinned before any session exists, because a new thread inherits the CPU set of the thread
    // that creates it. A thread found outside the set must therefore have had its affinity changed
    // afterwards.
    auto pinning = test::CpuPinning::fewerCpus();
    if (!pinning) GTEST_SKIP() << "needs at least two CPUs to pin to fewer of them";
    const auto dir = test::tempFolder("media", "session-pinned");
    const auto input = dir + "/three-seconds.mov";
    test::writeQuadrantMovie(input, 320, 180, 30, 3.0);
    struct Case { const char* why; ExportContainer container; ExportVideoCodec codec; const char* name; };
    const Case cases[] = {{"HEVC (x265 pins its pool to the NUMA node)", ExportContainer::quickTime, ExportVideoCodec::hevc, "hevc.mov"},
                          {"H.264", ExportContainer::mpeg4, ExportVideoCodec::h264, "h264.mp4"},
                          {"GIF", ExportContainer::gif, ExportVideoCodec::h264, "anim.gif"}};
    // Equal to the movie's 3 s at 30 fps, so the last frame asked for is number 89.
    constexpr int64_t kFrames = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExportSessionConfig config;
        config.inputPath = input;
        config.writer.path = dir + "/" + c.name;
        config.writer.container = c.container;
        config.writer.video.codec = c.codec;
        config.writer.width = 320;
        config.writer.height = 180;
        config.writer.frameRate = 30;
        config.duration = double(kFrames) / 30;
        // Declared ahead of the callback, which captures it by reference and asks for its
        // progress. It is assigned before start, so it is set by the time the first frame is
        // composed.
        std::shared_ptr<ExportSession> session;
        std::mutex m;
        std::vector<std::string> findings;
        config.frameState = [&](int64_t k, double) {
            if (k == kFrames / 2 || k == kFrames - 1) {
                // Progress is taken to reach 0.99 once all the pictures are written, so frame 45
                // waits for 0.495 and frame 89 for 0.979. The tiny subtraction keeps rounding from
                // making the comparison fail at exact equality.
                const double written = 0.99 * double(k) / double(kFrames) - 1e-9;
                const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                // The wait is capped, so an encoder that stalls shows up as a finding with its
                // frame number instead of holding the composing thread for good.
                while (session->progress() < written && std::chrono::steady_clock::now() < cap)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::string found = "frame " + std::to_string(k) + ":";
                if (session->progress() < written) found += " the frames before it never reached the encoder";
                // Each offending thread adds a line, so a frame without any leaves just its
                // prefix, such as "frame 45:".
                for (const auto& t : test::threadsAllowedOutside(pinning->cpus())) found += "\n  " + t;
                std::lock_guard lock(m);
                findings.push_back(found);
            }
            return CanvasFrameState::unzoomed(320, 180, {0, 0, 320, 180});
        };
        session = ExportSession::make(std::move(config));
        std::condition_variable cv;
        std::optional<ExportOutcome> outcome;
        session->start([&](const ExportOutcome& o) {
            std::lock_guard lock(m);
            outcome = o;
            cv.notify_all();
        });
        // The same mutex guards the findings. Waiting on the condition variable releases it, which
        // lets the composing threads add theirs during the run.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return outcome.has_value(); })) << "the export never ended";
        ASSERT_EQ(outcome->status, ExportStatus::completed) << (outcome->error ? outcome->error->description : "");
        // The two looks may come from different composing threads and finish in either order;
        // sorting makes the comparison independent of that.
        std::sort(findings.begin(), findings.end());
        EXPECT_EQ(findings, (std::vector<std::string>{"frame 45:", "frame 89:"}));
    }
}

// Whatever the picture's size, the session's own queues stay within their budget in bytes, and
// the decoder's and the encoder's frames shrink with it; small pictures keep every core busy
// and the encoder's presets.
TEST(ExportMemoryPlan, PicturesInFlightAreBoundedByBytes) {
    constexpr double kMiB = 1024.0 * 1024.0;
    // The sizes are source width and height, then canvas width and height. The two flags after
    // them tell the formats apart: both set for HEVC, only the first for H.264, neither for GIF.
    struct Case { const char* why; ExportPictureSizes sizes; int composeThreads, decoderThreads; bool encoderHeld; };
    const std::vector<Case> cases = {
        {"1080p HEVC", {1920, 1080, 1920, 1080, true, true}, 8, 4, false},
        {"1080p H.264", {1920, 1080, 1920, 1080, true, false}, 8, 4, false},
        {"4K HEVC", {3840, 2160, 3840, 2160, true, true}, 3, 4, true},
        {"4K source to 1080p", {3840, 2160, 1920, 1080, true, false}, 5, 4, false},
        {"8192 x 8192", {8192, 8192, 8192, 8192, true, true}, 1, 1, true},
        {"8192 source on the largest canvas", {8192, 8192, 16384, 16384, true, false}, 1, 1, true},
        {"GIF of a 4K source", {3840, 2160, 1920, 1080, false, false}, 2, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Planned for 8 cores: the 1080p rows get all 8 composing threads, and the count falls as
        // the pictures grow, down to 1 at 8192 x 8192.
        const ExportMemoryPlan plan = planExportMemory(c.sizes, 8);
        EXPECT_EQ(plan.composeThreads, c.composeThreads);
        EXPECT_EQ(plan.decoderThreads, c.decoderThreads);
        EXPECT_GE(plan.queuedPictures, 1u);
        EXPECT_GE(plan.reorderWindow, 1);
        // A 4:2:0 picture takes 1.5 bytes per pixel, so the pair is one source and one canvas
        // picture. At 8192 x 8192 that is 96 + 96 = 192 MiB, and four pairs (768 MiB) set the
        // limit; in 4K four pairs are only about 95 MiB, so the 256 MiB budget applies.
        const double pair = double(c.sizes.sourceWidth) * c.sizes.sourceHeight * 1.5 +
                            double(c.sizes.canvasWidth) * c.sizes.canvasHeight * 1.5;
        // One picture at each stage is the least a run can hold; above that, the budget.
        EXPECT_LE(plan.sessionBytes, std::max(256 * kMiB, 4 * pair));
        // A negative lookahead means the plan leaves the encoder's preset alone; zero or more
        // means the plan limits it.
        EXPECT_EQ(plan.encoderLookahead >= 0, c.encoderHeld);
        if (c.encoderHeld) {
            EXPECT_LE(plan.encoderThreads, c.sizes.canvasWidth > 4096 ? 1 : 2);
            // x265 rejects a lookahead that is not greater than its number of consecutive
            // B-frames, so shrinking one means shrinking the other.
            EXPECT_GT(plan.encoderLookahead, plan.encoderBFrames);
        }
    }
    // The 4K HEVC row above gets 3 composing threads when the plan chooses; a count passed as the
    // third argument wins over that.
    EXPECT_EQ(planExportMemory({3840, 2160, 3840, 2160, true, true}, 8, 5).composeThreads, 5) << "a fixed count is kept";
}
