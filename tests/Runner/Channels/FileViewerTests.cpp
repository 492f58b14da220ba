// The file manager is started through the real channel calls while a real recording and a real
// export write their files: it holds none of the app's descriptors, and every descriptor the app
// holds on those files is close-on-exec.
#include "Runner/Channels/FileViewer.h"

#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Services/AppPaths.h"
#include "support/StandInProgram.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace pelorin;
using engine::EncodableValue;
using test::args;
using test::StandInProgram;
namespace fs = std::filesystem;

namespace {

// A descriptor may close between being listed and being read. The error code overload then yields
// an empty path instead of throwing, and an empty path matches no folder.
std::string targetOf(pid_t pid, int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
}

// This process's descriptors on files inside `folder`.
std::vector<int> descriptorsInside(const std::string& folder) {
    // The match is a prefix including the slash, so "/a/movies" covers "/a/movies/x" but not
    // "/a/movies2/x".
    std::vector<int> fds;
    for (int fd : StandInProgram::descriptorsOf(::getpid()))
        if (targetOf(::getpid(), fd).rfind(folder + "/", 0) == 0) fds.push_back(fd);
    return fds;
}

}  // namespace

TEST(FileViewer, AFileManagerStartedDuringARecordingOrAnExportHoldsNoneOfTheAppsFiles) {
    REQUIRE_SOUND_SERVER();
    // exec keeps the shell's process id, so the id written to the file is that of the sleeping
    // program, whose descriptors are examined below.
    StandInProgram fileManager("xdg-open", "echo $$ > \"$PIDFILE\"\nexec sleep 60");  // runs on, as one does
    const std::string dir = test::tempFolder("fileviewer", "movies");
    const std::string raw = dir + "/long.mov";
    test::writeQuadrantMovie(raw, 640, 360, 30, 6.0);

    struct Case {
        const char* why;
        std::string folder;  // where the app writes
        std::function<void(test::ProbeApp&)> begin, end;
    };
    const Case cases[] = {
        {"during a recording", AppPaths::tempDirectory(),
         [](test::ProbeApp& app) {
             auto started = app.send("startRecording", args({{"sessionId", "viewer_1"}, {"frameRate", 30}}));
             ASSERT_TRUE(test::pumpUntil([&] { return started->answered(); }, 20000));
             ASSERT_FALSE(started->error) << started->code();
             test::pumpFor(500);
         },
         [](test::ProbeApp& app) {
             // A stop finishes the movie first, which a loaded machine can take many seconds over.
             auto stopped = app.send("stopRecording");
             ASSERT_TRUE(test::pumpUntil([&] { return stopped->answered(); }, 120000))
                 << "stopRecording was not answered within 120 s";
             EXPECT_TRUE(stopped->value);
         }},
        {"during an export", dir,
         [&](test::ProbeApp& app) {
             // Progress above 0 is awaited rather than the answer, because the export has to be
             // still writing when the file manager starts.
             app.send("exportVideo", args({{"path", raw}, {"directoryOverride", dir}, {"filename", "slow"},
                                          {"resolutionPreset", "p2160"}}));
             ASSERT_TRUE(test::pumpUntil([&] {
                 auto calls = app.callsNamed("updateExportProgress");
                 return !calls.empty() && calls.back().arguments.asNumber().value_or(0) > 0;
             }, 60000));
         },
         [](test::ProbeApp& app) { app.call("cancelExport"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::ProbeApp app;
        ASSERT_TRUE(app.host) << "the app did not start";
        c.begin(app);
        // A failed ASSERT inside begin leaves only that lambda, so the test itself has to stop
        // here.
        if (testing::Test::HasFatalFailure()) return;
        const auto held = descriptorsInside(c.folder);
        // Without this check, an empty list would let the loop below pass without testing
        // anything.
        EXPECT_FALSE(held.empty()) << "the file being written is open";
        for (int fd : held) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << targetOf(::getpid(), fd) << " is not close-on-exec";

        // Sent without waiting, so the program can be examined before the answer is handled.
        auto shown = app.send("revealFile", args({{"path", EncodableValue(raw)}}));
        const pid_t pid = fileManager.pid();
        ASSERT_GT(pid, 0) << "the file manager was not started";
        // Only standard input, output and error, 0 to 2, may be open in the started program.
        for (int fd : StandInProgram::descriptorsOf(pid))
            EXPECT_LE(fd, 2) << "the file manager holds " << targetOf(pid, fd);
        // The program sleeps for 60 s and the limit is 10 s, so the answer cannot be waiting for
        // it to exit.
        ASSERT_TRUE(test::pumpUntil([&] { return shown->answered(); }, 10000));
        EXPECT_FALSE(shown->error) << "one that runs on has started";
        fileManager.forget();
        // Ends the recording or export only now, so its files stayed open through all the checks
        // above.
        c.end(app);
    }
}
