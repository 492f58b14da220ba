// Start-up recovery and clean-up leave alone every file some process still writes (its in-use
// mark), cut an interrupted movie back to what plays before they judge it, and give up only the
// files of a movie that surely holds no picture. Starts side by side (child processes of this
// program) recover one pass at a time.
#include "Runner/Services/InterruptedRecordings.h"

#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Media/DamagedMovies.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenCopy.h"
#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/FilesBeingWritten.h"
#include "Runner/Services/RecordingStore.h"
#include "Runner/Services/RecoveredInProgressMovies.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Services/WorkspaceFixture.h"
#include "support/CommandOutput.h"
#include "support/FlockRefused.h"
#include "support/PicturesProbeRefused.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QProcess>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>

#include "Frameworks/Capture/VideoTestSupport.h"  // X headers last

using namespace pelorin;
using namespace pelorin::test;
using foundation::FileInUse;
using test::decodeMovie;
namespace fs = std::filesystem;

namespace {

// Later than every file the test writes, so only the in-use mark can keep a file.
std::chrono::system_clock::time_point afterEverything() { return std::chrono::system_clock::now() + std::chrono::hours(1); }

constexpr int kMinute = 60000;
constexpr const char* kStartChildSwitch = "PELORIN_RECOVERY_CHILD";
constexpr const char* kWaitingMessage = "Waiting for another start to recover interrupted recordings";

// Cuts the movie 40 bytes into its fourth fragment header, where a full disk may stop a write;
// gives that header's start, up to which the movie still plays (0, and no cut, without one).
int64_t cutInsideFourthFragmentHeader(const std::string& movie) {
    std::vector<test::BoxSpan> headers;
    for (const auto& box : test::topLevelBoxes(movie))
        if (box.type == "moof") headers.push_back(box);
    if (headers.size() < 4) return 0;
    fs::resize_file(movie, uintmax_t(headers[3].start + 40));
    return headers[3].start;
}

std::vector<std::string> moviesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".mov") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A start of Pelorin in a child process on this test's folders (DISABLED_RecoversAsAStartInAChild):
// it says READY, begins its recovery pass when told to go, says WAITING when it finds another
// pass running, then RECOVERED <path> for each movie it offers, and DONE. Given another of the
// disabled tests, the child runs that one instead. Killed (SIGKILL) when it goes while it runs.
class StartInAChild {
public:
    explicit StartInAChild(const std::string& test = "DISABLED_RecoversAsAStartInAChild") {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kStartChildSwitch, "1");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QCoreApplication::applicationFilePath(),
                       {QString::fromStdString("--gtest_filter=InterruptedRecordings." + test), "--gtest_also_run_disabled_tests"});
    }
    ~StartInAChild() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(kMinute);
    }
    StartInAChild(const StartInAChild&) = delete;
    StartInAChild& operator=(const StartInAChild&) = delete;

    bool said(const std::string& line) {
        process_.waitForReadyRead(20);
        output_ += process_.readAll().toStdString();
        return output_.find(line + "\n") != std::string::npos;
    }
    void go() {
        process_.write("go\n");
        process_.waitForBytesWritten(kMinute);
    }
    // True once it has ended well.
    bool ended() {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(5 * kMinute)) return false;
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    std::vector<std::string> recovered() const {
        std::vector<std::string> paths;
        const std::string tag = "RECOVERED ";
        for (size_t at = output_.find(tag); at != std::string::npos; at = output_.find(tag, at + 1))
            paths.push_back(output_.substr(at + tag.size(), output_.find('\n', at) - at - tag.size()));
        return paths;
    }
    const std::string& output() const { return output_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    QProcess process_;
    std::string output_;
};

}  // namespace

// Disabled: runs only as a child of the two-starts test. The pass runs off the main thread, as a
// start runs it, while the main loop hands on the log.
TEST(InterruptedRecordings, DISABLED_RecoversAsAStartInAChild) {
    ASSERT_NE(std::getenv(kStartChildSwitch), nullptr) << "a child of the two-starts test";
    const auto startedAt = std::chrono::system_clock::now();
    LogCapture logs;
    std::printf("READY\n");
    std::fflush(stdout);
    std::string line;
    ASSERT_TRUE(std::getline(std::cin, line) && line == "go") << line;
    std::vector<std::string> recovered;
    std::atomic<bool> done{false};
    std::thread pass([&] {
        recovered = recoverInterruptedRecordings(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace(), startedAt);
        done = true;
    });
    bool toldWaiting = false;
    const bool finished = pumpUntil(
        [&] {
            if (!toldWaiting && !logs.find("Facade", kWaitingMessage).empty()) {
                std::printf("WAITING\n");
                std::fflush(stdout);
                toldWaiting = true;
            }
            return done.load();
        },
        10 * kMinute);
    pass.join();
    ASSERT_TRUE(finished) << "the recovery pass did not end";
    for (const auto& path : recovered) std::printf("RECOVERED %s\n", path.c_str());
    std::printf("DONE\n");
    std::fflush(stdout);
}

namespace {

constexpr const char* kKillAtSwitch = "PELORIN_RECOVERY_KILL_AT";
std::string recordingsOfTheChild;
bool stopInTheFolderSync = false;

// The sync of the first file copied into Recordings (or, with `stopInTheFolderSync`, of the
// Recordings folder, once the copies are in place) never ends: the child is killed there.
int syncThatNeverEnds(int fd) {
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    const std::string path = n > 0 ? std::string(target, size_t(n)) : std::string();
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    const bool stopHere = stopInTheFolderSync ? folder && path == recordingsOfTheChild
                                              : S_ISREG(st.st_mode) && path.rfind(recordingsOfTheChild + "/", 0) == 0;
    if (stopHere) {
        std::printf("SYNCING\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    return ::fsync(fd);
}

}  // namespace

// Disabled: runs only as a child of the killed-copy test. Its recovery pass stops for good in the
// sync of the first file it copies into Recordings, or of that folder ("folder" in the switch).
TEST(InterruptedRecordings, DISABLED_CopiesIntoRecordingsUntilKilledInAChild) {
    ASSERT_NE(std::getenv(kStartChildSwitch), nullptr) << "a child of the killed-copy test";
    recordingsOfTheChild = fs::canonical(AppPaths::recordingsWorkspace()).string();
    stopInTheFolderSync = std::getenv(kKillAtSwitch) && std::string(std::getenv(kKillAtSwitch)) == "folder";
    foundation::FileSystem::setCallsForTesting({&syncThatNeverEnds, nullptr});
    recoverInterruptedRecordings(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace(), afterEverything());
    foundation::FileSystem::setCallsForTesting({});
    FAIL() << "the pass never stopped";
}

// A Temp that cannot be written: a start killed (kill -9) while it copies a movie into Recordings
// leaves no partial recording, and the next start ends with one whole copy, offered once, with its
// sidecars. Killed in the copy's sync (the copy whole, not yet on the disk), nothing is under a
// recording's name or listed, and the next start deletes the unfinished copy and copies anew;
// killed once the copies are in place, before the start could remember the movie as recovered,
// the next start offers that copy and makes no second.
TEST_F(WorkspaceTest, AStartKilledWhileItCopiesAMovieLeavesOneWholeCopyAfterTheNextStart) {
    struct Case {
        const char* why;
        const char* killAt;
        bool inPlace;  // when the kill comes
    };
    const Case cases[] = {
        {"killed in the copy's sync", "copy", false},
        {"killed once the copies are in place", "folder", true},
    };
    SmallDisk disk(root + "/read-only-cache", 16);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    setenv("XDG_CACHE_HOME", disk.folder().c_str(), 1);
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string movie = temp + "/Clip.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov";
    writeQuadrantMovie(movie, 64, 64, 10, 7.0);
    const int64_t playsUpTo = cutInsideFourthFragmentHeader(movie);
    ASSERT_GT(playsUpTo, 0);
    writeFile(AppPaths::replacingExtension(movie, "meta.json"), R"({"startedAt":"2026-01-02T03:04:05.000Z"})");
    writeFile(CursorJournal::journalPath(movie), "b 0\nz 0\ns 0 1 1 0 0 AAAAAA==\nf 0 7 9 0\n");
    const auto filesIn = [](const std::string& folder) {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(rec);
        fs::create_directories(rec);
        fs::remove(AppPaths::recoveredInProgressRecord());
        ASSERT_TRUE(disk.setReadOnly(true));
        setenv(kKillAtSwitch, c.killAt, 1);
        {
            StartInAChild killed("DISABLED_CopiesIntoRecordingsUntilKilledInAChild");
            ASSERT_TRUE(pumpUntil([&] { return killed.said("SYNCING") || !killed.running(); }, 5 * kMinute))
                << "the start did not reach the copy\n" << killed.output();
            ASSERT_TRUE(killed.said("SYNCING")) << killed.output();
        }
        unsetenv(kKillAtSwitch);
        const auto left = filesIn(rec);
        const auto listed = RecordingStore(rec).listRecordings();
        if (c.inPlace) {
            EXPECT_EQ(moviesIn(rec), std::vector<std::string>{"Clip-recovered.mov"});
            EXPECT_TRUE(listed.size() == 1 && listed[0].hasMeta) << "listed with its metadata";
        } else {
            EXPECT_TRUE(moviesIn(rec).empty()) << "nothing under a recording's name";
            EXPECT_TRUE(listed.empty()) << "nothing the library lists";
            EXPECT_EQ(std::count_if(left.begin(), left.end(), &foundation::HiddenCopy::isLeftover), 1) << "the unfinished copy";
        }

        const std::string copy = rec + "/Clip-recovered.mov";
        EXPECT_EQ(recoverInterruptedRecordings(temp, rec, afterEverything()), std::vector<std::string>{copy});
        EXPECT_EQ(filesIn(rec), (std::vector<std::string>{"Clip-recovered.cursor.json", "Clip-recovered.meta.json", "Clip-recovered.mov"}))
            << "one copy with its sidecars; nothing unfinished";
        EXPECT_EQ(int64_t(fs::file_size(copy)), playsUpTo) << "whole";
        EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything()).empty()) << "offered once";
        EXPECT_EQ(filesIn(rec).size(), 3u);
        ASSERT_TRUE(disk.setReadOnly(false));
    }
}

// A start of an older version killed after it put a copy's sidecars in place but not yet its
// movie, remembered as being placed: the next start deletes those sidecars and makes the copy anew
// under the same name, not a second name.
TEST_F(WorkspaceTest, SidecarsPutInPlaceWithoutTheirMovieGiveWayToTheCopyMadeAnew) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string movie = onlyAnInterruptedMovie(temp, rec, 1.0);
    writeFile(AppPaths::replacingExtension(movie, "meta.json"), "{\"fresh\":1}");
    const std::string copy = rec + "/Clip-recovered.mov";
    writeFile(AppPaths::replacingExtension(copy, "meta.json"), "{\"killed\":1}");
    {
        // As an older version remembered a movie whose copies it was putting in place.
        struct stat st {};
        ASSERT_EQ(::stat(movie.c_str(), &st), 0);
        const int64_t modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        writeFile(AppPaths::recoveredInProgressRecord(), fs::path(movie).filename().string() + "\t" + std::to_string(st.st_size) + "\t" +
                                                             std::to_string(modifiedNs) + "\t" + copy + "\n");
    }
    EXPECT_EQ(recoverInterruptedRecordings(temp, rec, afterEverything()), std::vector<std::string>{copy});
    EXPECT_EQ(moviesIn(rec), std::vector<std::string>{"Clip-recovered.mov"});
    EXPECT_EQ(readFile(AppPaths::replacingExtension(copy, "meta.json")), "{\"fresh\":1}");
}

// Every hidden file the program writes beside a final name (a copy, an atomic write's temporary,
// a cursor sidecar's) is deleted by a start in Recordings, Temp and the promotion records only when
// an earlier run left it: not while some process still writes it, nor when it was written since
// this start. Files of that look with another ending are not ours and stay.
TEST_F(WorkspaceTest, AHiddenFileLeftBesideAFinalNameIsDeletedOnlyWhenAnEarlierRunLeftIt) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    struct Case {
        const char* why;
        bool marked, newerThanTheStart, deleted;
    };
    const Case cases[] = {
        {"left by a killed process", false, false, true},
        {"still being written", true, false, false},
        {"written since this start", false, true, false},
    };
    const std::vector<std::string> hidden = {
        rec + "/.Take.mov.copy-AbC123",
        rec + "/.Take-recovered.cursor.json.tmp-x1Y2z3",
        rec + "/.Take.meta.json.tmp-AAAAAA",
        temp + "/.Take.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.meta.json.tmp-Qw3rty",
        AppPaths::promotionRecords() + "/.Take.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov.promotion.tmp-b4Z9kk",
    };
    const std::vector<std::string> notOurs = {rec + "/.Take.mov.tmp-AbC12", rec + "/.Take.mov.swp", rec + "/Take.mov.tmp-AbC123"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        for (const auto& f : hidden) {
            SCOPED_TRACE(f);
            writeFile(f, "part of a file");
            std::optional<FileInUse> mark;
            if (c.marked) mark = FileInUse::mark(f).value();
            const auto startedAt = c.newerThanTheStart ? std::chrono::system_clock::now() - std::chrono::hours(1) : afterEverything();
            EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, startedAt).empty());
            EXPECT_EQ(exists(f), !c.deleted);
            fs::remove(f);
        }
    }
    for (const auto& f : notOurs) writeFile(f, "a user's");
    recoverInterruptedRecordings(temp, rec, afterEverything());
    for (const auto& f : notOurs) EXPECT_TRUE(exists(f)) << f;
}

TEST_F(WorkspaceTest, RecoveryTakesOnlyMoviesNoProcessStillWrites) {
    struct Case {
        const char* why;
        bool movieMarked, journalMarked, recovered;
    };
    const Case cases[] = {
        {"left by a dead process", false, false, true},
        {"its movie still being written", true, false, false},
        {"its cursor journal still being written", false, true, false},
    };
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string movie = onlyAnInterruptedMovie(temp, rec, 2.0);
        writeFile(CursorJournal::journalPath(movie), "b 0\nz 0\n");
        std::optional<FileInUse> movieMark, journalMark;
        if (c.movieMarked) movieMark = FileInUse::mark(movie).value();
        if (c.journalMarked) journalMark = FileInUse::mark(CursorJournal::journalPath(movie)).value();

        const auto recovered = recoverInterruptedRecordings(temp, rec, afterEverything());
        EXPECT_EQ(recovered.size(), c.recovered ? 1u : 0u);
        EXPECT_EQ(exists(movie), !c.recovered);
        EXPECT_EQ(exists(CursorJournal::journalPath(movie)), !c.recovered);
        if (c.recovered && !recovered.empty()) {
            EXPECT_EQ(recovered[0], rec + "/Clip-recovered.mov");
        }
    }
}

TEST_F(WorkspaceTest, AnInterruptedMovieEndingInsideABoxIsCutBackAndRecovered) {
    const auto temp = AppPaths::tempDirectory();
    fs::create_directories(temp);
    const std::string movie = temp + "/Full.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov";
    writeQuadrantMovie(movie, 64, 64, 10, 3.0);
    // The disk filled 40 bytes into the next fragment header: the start of one, as written.
    {
        const std::string bytes = readFile(movie);
        const auto moof = bytes.rfind("moof");
        ASSERT_NE(moof, std::string::npos);
        std::ofstream(movie, std::ios::binary | std::ios::app) << bytes.substr(moof - 4, 40);
    }
    ASSERT_FALSE(capture::readMovieVideoTrack(movie)) << "the fault: such a file does not open";
    const auto recovered = recoverInterruptedRecordings(temp, AppPaths::recordingsWorkspace(), afterEverything());
    ASSERT_EQ(recovered.size(), 1u);
    auto track = capture::readMovieVideoTrack(recovered[0]);
    ASSERT_TRUE(track);
    EXPECT_NEAR(track->durationSeconds, 3.0, 0.2);
}

// Temp and Recordings on one disk that stays full but for room for the move's record: the movie
// and its cursor journal are renamed into Recordings (that needs no space) but the cursor sidecar
// cannot be written; the journal stays beside the movie until a start with room (and no process
// writing it) makes it the sidecar.
TEST_F(WorkspaceTest, OnAFullDiskTheCursorJournalFollowsItsMovieAndBecomesItsSidecarLater) {
    SmallDisk disk(root + "/disk", 2);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    setenv("XDG_DATA_HOME", (disk.folder() + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (disk.folder() + "/cache").c_str(), 1);
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const RecordingFileSession session{rec + "/Clip.mov", temp + "/Clip.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov"};
    writeQuadrantMovie(session.inProgressRawURL, 64, 64, 10, 1.0);
    std::string samples = "b 0\nz 0\ns 0 1 1 0 0 AAAAAA==\n";
    for (int i = 0; i < 600; ++i) samples += "f " + std::to_string(i * 16666667LL) + " " + std::to_string(i) + " 20 0\n";
    writeFile(CursorJournal::journalPath(session.inProgressRawURL), samples);
    disk.fill(4096);

    const auto promoted = RecordingFiles::promoteArtifacts(session, session.inProgressRawURL);
    EXPECT_FALSE(promoted.error) << promoted.error->description;
    EXPECT_EQ(promoted.moviePath, session.finalRawURL);
    const std::string journal = CursorJournal::journalPath(session.finalRawURL);
    const std::string sidecar = CursorSidecar::sidecarPath(session.finalRawURL);
    EXPECT_EQ(readFile(journal), samples) << "the samples moved with the movie";
    EXPECT_FALSE(exists(sidecar));
    EXPECT_TRUE(fs::is_empty(temp)) << "nothing left for the clean-up of Temp";
    EXPECT_EQ(recoverCursorJournals(rec, afterEverything()), 0) << "still no room";
    EXPECT_EQ(readFile(journal), samples);

    disk.unfill();
    {
        auto writing = FileInUse::mark(journal);
        ASSERT_TRUE(writing.ok());
        EXPECT_EQ(recoverCursorJournals(rec, afterEverything()), 0) << "a journal some process writes is left alone";
    }
    EXPECT_EQ(recoverCursorJournals(rec, std::chrono::system_clock::now() - std::chrono::hours(1)), 0)
        << "nor one written since this start";
    EXPECT_EQ(recoverCursorJournals(rec, afterEverything()), 1);
    auto cursor = CursorSidecar::read(sidecar);
    ASSERT_TRUE(cursor.ok()) << cursor.error().description;
    ASSERT_EQ(cursor->frames.size(), 600u);
    EXPECT_EQ(cursor->frames.back().x, 599);
    EXPECT_FALSE(exists(journal));
}

TEST_F(WorkspaceTest, AnInProgressMovieThatCannotBeReadIsNeitherRecoveredNorCleanedAway) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string movie = onlyAnInterruptedMovie(temp, rec, 1.0);
    const std::vector<std::string> files = {movie, CursorJournal::journalPath(movie), AppPaths::replacingExtension(movie, "meta.json")};
    for (size_t i = 1; i < files.size(); ++i) writeFile(files[i], "{}");
    const std::string stub = temp + "/Stub.00000000-0000-0000-0000-000000000000.inprogress.mov";
    writeFile(stub, "");  // an empty start: too short for a box, known without opening it
    for (const auto& f : files) age(f, std::chrono::hours(24 * 30));
    age(stub, std::chrono::hours(24 * 30));

    std::vector<std::string> recovered;
    int removed = 0;
    {
        PicturesProbeRefused<EMFILE> noDescriptors;
        recovered = recoverInterruptedRecordings(temp, rec, afterEverything());
        removed = removeStaleInProgressFiles(temp, AppPaths::recordingsWorkspace());
    }

    EXPECT_TRUE(recovered.empty()) << "not moved while it cannot be read";
    EXPECT_EQ(removed, 1) << "the empty start only";
    EXPECT_FALSE(exists(stub));
    for (const auto& f : files) EXPECT_TRUE(exists(f)) << f;
    EXPECT_EQ(recoverInterruptedRecordings(temp, rec, afterEverything()).size(), 1u) << "recovered once it can be read";
}

// A Temp that cannot be written (its file system remounted read-only after an error): the movie,
// which stopped inside a fragment header, can be neither cut back nor deleted. What plays of it
// is copied with its sidecars and offered once, however many starts follow; its files leave Temp
// once they can.
TEST_F(WorkspaceTest, AMovieThatCannotBeCutIsRecoveredOnceAsACopyOfWhatPlays) {
    const auto rec = AppPaths::recordingsWorkspace();
    for (const auto codec : {capture::VideoCodecKind::h264, capture::VideoCodecKind::hevc}) {
        SCOPED_TRACE(codec == capture::VideoCodecKind::h264 ? "H.264" : "HEVC");
        if (!capture::videoEncoderAvailable(codec)) continue;
        SmallDisk disk(root + "/cache-" + std::to_string(int(codec)), 16);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        setenv("XDG_CACHE_HOME", disk.folder().c_str(), 1);
        fs::remove_all(rec);
        const auto temp = AppPaths::tempDirectory();
        const std::string movie = temp + "/Clip.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov";
        writeQuadrantMovie(movie, 64, 64, 10, 7.0, {}, codec);
        const int64_t playsUpTo = cutInsideFourthFragmentHeader(movie);
        ASSERT_GT(playsUpTo, 0);
        const std::string meta = AppPaths::replacingExtension(movie, "meta.json");
        writeFile(meta, R"({"startedAt":"2026-01-02T03:04:05.000Z"})");
        writeFile(CursorJournal::journalPath(movie), "b 0\nz 0\ns 0 1 1 0 0 AAAAAA==\nf 0 7 9 0\n");
        const auto size = fs::file_size(movie);
        ASSERT_FALSE(capture::readMovieVideoTrack(movie)) << "the fault: such a file does not open";
        ASSERT_TRUE(disk.setReadOnly(true));

        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const auto recovered = recoverInterruptedRecordings(temp, rec, afterEverything());
            EXPECT_EQ(recovered.size(), start == 1 ? 1u : 0u) << "offered once";
            EXPECT_EQ(fs::file_size(movie), size) << "the source stays as it was";
            EXPECT_TRUE(exists(meta) && exists(CursorJournal::journalPath(movie)));
            EXPECT_EQ(std::distance(fs::directory_iterator(rec), fs::directory_iterator{}), 3)
                << "one movie, its metadata and cursor sidecar; no further copy";
        }
        const std::string copy = rec + "/Clip-recovered.mov";
        ASSERT_TRUE(capture::readMovieVideoTrack(copy)) << "the copy opens";
        const auto pictures = media::probeMoviePictures(copy);
        EXPECT_EQ(pictures.pictures, media::MoviePictures::some);
        EXPECT_EQ(pictures.readLength, int64_t(fs::file_size(copy))) << "read whole: it plays as it is";
        EXPECT_EQ(int64_t(fs::file_size(copy)), playsUpTo) << "the fragments before the cut header";
        const auto decoded = decodeMovie(copy, {}, true, false);
        ASSERT_TRUE(decoded.opened) << decoded.error;
        EXPECT_GT(decoded.videoFrames, 0);
        ASSERT_FALSE(decoded.keptFrames.empty());
        EXPECT_EQ(decoded.keptFrames.back().index, decoded.videoFrames - 1) << "the last picture decodes";
        EXPECT_EQ(readFile(AppPaths::replacingExtension(copy, "meta.json")), readFile(meta));
        auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(copy));
        ASSERT_TRUE(cursor.ok()) << cursor.error().description;
        ASSERT_EQ(cursor->frames.size(), 1u);
        EXPECT_EQ(cursor->frames[0].x, 7);

        ASSERT_TRUE(disk.setReadOnly(false));
        EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything()).empty());
        EXPECT_TRUE(fs::is_empty(temp)) << "deleted once it can be";
        EXPECT_EQ(readFile(AppPaths::recoveredInProgressRecord()), "") << "and forgotten";
        EXPECT_TRUE(exists(copy));
    }
}

namespace {

// One fragment of a movie: its header ("moof") and its media data ("mdat").
struct Fragment {
    int64_t start = 0, mediaStart = 0, end = 0;
};

std::vector<Fragment> fragmentsOf(const std::string& movie) {
    const auto boxes = test::topLevelBoxes(movie);
    std::vector<Fragment> out;
    for (size_t i = 0; i + 1 < boxes.size(); ++i)
        if (boxes[i].type == "moof" && boxes[i + 1].type == "mdat") out.push_back({boxes[i].start, boxes[i + 1].start, boxes[i + 1].end});
    return out;
}

// Zeros from `from` to the end of the file, which keeps its size: what a file system that grew
// the file before its bytes landed leaves after a power loss.
void zeroFrom(const std::string& path, int64_t from) {
    const auto size = int64_t(fs::file_size(path));
    std::fstream bytes(path, std::ios::binary | std::ios::in | std::ios::out);
    bytes.seekp(from).write(std::string(size_t(size - from), '\0').data(), size - from);
}

// What a plain decode of the whole movie logs as errors (nothing for a movie that plays whole).
std::string decodeErrors(const std::string& movie) {
    return test::commandOutput("ffmpeg -nostdin -v error -i '" + movie + "' -f null - 2>&1");
}

}  // namespace

// A movie whose writing stopped part way is offered as the whole fragments before its first
// damage (a box cut short, or a run of zeros to the end of the file), the same bytes whether its
// Temp lets it be cut back or not (read-only: those bytes are copied).
TEST_F(WorkspaceTest, AnInterruptedMovieIsRecoveredAsItsWholeFragmentsBeforeTheDamageEitherWay) {
    SmallDisk disk(root + "/read-only-cache", 32);  // the read-only way needs root
    const std::string writableCache = root + "/cache";
    constexpr size_t k = 4;  // the fragment the damage starts in
    struct Case {
        const char* why;
        // Damages a copy of the finished movie; gives the length that plays.
        std::function<int64_t(const std::string&, const std::vector<Fragment>&)> damage;
    };
    const Case cases[] = {
        {"finished: kept whole", [](const std::string& p, const std::vector<Fragment>&) { return int64_t(fs::file_size(p)); }},
        {"killed after a whole fragment: kept whole",
         [](const std::string& p, const std::vector<Fragment>& f) {
             fs::resize_file(p, uintmax_t(f[k].end));
             return f[k].end;
         }},
        {"cut inside the media data",
         [](const std::string& p, const std::vector<Fragment>& f) {
             fs::resize_file(p, uintmax_t((f[k].mediaStart + f[k].end) / 2));
             return f[k].start;
         }},
        {"cut inside the fragment header",
         [](const std::string& p, const std::vector<Fragment>& f) {
             fs::resize_file(p, uintmax_t(f[k].start + 50));
             return f[k].start;
         }},
        {"zeros from inside the last media data",
         [](const std::string& p, const std::vector<Fragment>& f) {
             fs::resize_file(p, uintmax_t(f[k].end));
             zeroFrom(p, (f[k].mediaStart + f[k].end) / 2);
             return f[k].start;
         }},
        {"zeros from inside a media data over the next fragments",
         [](const std::string& p, const std::vector<Fragment>& f) {
             fs::resize_file(p, uintmax_t(f[k + 1].end));
             zeroFrom(p, (f[k - 2].mediaStart + f[k - 2].end) / 2);
             return f[k - 2].start;
         }},
    };
    const auto rec = AppPaths::recordingsWorkspace();
    for (const auto codec : {capture::VideoCodecKind::h264, capture::VideoCodecKind::hevc}) {
        SCOPED_TRACE(codec == capture::VideoCodecKind::h264 ? "H.264" : "HEVC");
        if (!capture::videoEncoderAvailable(codec)) continue;
        const std::string finished = root + "/finished.mov";
        fs::remove(finished);
        writeQuadrantMovie(finished, 64, 64, 10, 8.0, {{440, 0.3f}}, codec);
        const auto fragments = fragmentsOf(finished);
        ASSERT_GE(fragments.size(), k + 2);
        const std::string whole = readFile(finished);

        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            const std::string damaged = root + "/damaged.mov";
            fs::copy_file(finished, damaged, fs::copy_options::overwrite_existing);
            const int64_t plays = c.damage(damaged, fragments);

            // Recovers the damaged movie from a Temp under `cache`; gives the bytes offered.
            auto recoverFrom = [&](const std::string& cache, bool readOnly) -> std::string {
                if (readOnly && !disk.setReadOnly(false)) return "cannot make it writable";
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                const auto temp = AppPaths::tempDirectory();
                fs::remove_all(temp);
                fs::remove_all(rec);
                fs::remove(AppPaths::recoveredInProgressRecord());
                fs::create_directories(temp);
                const std::string movie = temp + "/Clip.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov";
                fs::copy_file(damaged, movie);
                if (readOnly && !disk.setReadOnly(true)) return "cannot make it read-only";
                const auto recovered = recoverInterruptedRecordings(temp, rec, afterEverything());
                EXPECT_EQ(recovered.size(), 1u);
                if (readOnly) EXPECT_EQ(readFile(movie), readFile(damaged)) << "could not be cut";
                return recovered.empty() ? std::string("nothing offered") : readFile(recovered[0]);
            };
            const std::string cutBack = recoverFrom(writableCache, false);
            EXPECT_EQ(int64_t(cutBack.size()), plays) << "the whole fragments before the damage";
            EXPECT_TRUE(cutBack == whole.substr(0, size_t(plays))) << "as they were written";
            const std::string offered = root + "/offered.mov";
            std::ofstream(offered, std::ios::binary | std::ios::trunc) << cutBack;
            EXPECT_EQ(decodeErrors(offered), "") << "decodes without an error";
            if (!disk.mounted()) continue;
            const std::string copied = recoverFrom(disk.folder(), true);
            EXPECT_EQ(copied.size(), cutBack.size());
            EXPECT_TRUE(copied == cutBack) << "the copy holds what the cut keeps";
        }
    }
    if (!disk.mounted()) GTEST_SKIP() << "the read-only way: " << disk.why();
    ASSERT_TRUE(disk.setReadOnly(false));
}

// A recording cut inside its first fragment header holds no picture: once older than the clean-up
// keeps such files, the movie goes with its metadata and journal at the first start, though the
// start cuts it back first, and later starts find nothing of it.
TEST_F(WorkspaceTest, AnOldMovieWithoutAPictureGoesWithItsSidecarsAtOneStart) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string movie = onlyAnInterruptedMovie(temp, rec, 2.0);
    const auto headers = test::topLevelBoxes(movie);
    const auto first = std::find_if(headers.begin(), headers.end(), [](const test::BoxSpan& b) { return b.type == "moof"; });
    ASSERT_NE(first, headers.end());
    fs::resize_file(movie, uintmax_t(first->start + 40));
    const std::vector<std::string> files = {movie, AppPaths::replacingExtension(movie, "meta.json"), CursorJournal::journalPath(movie)};
    for (size_t i = 1; i < files.size(); ++i) writeFile(files[i], "{}");
    for (const auto& f : files) age(f, std::chrono::hours(24 * 8));

    // In the order the start runs them.
    EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything()).empty());
    EXPECT_EQ(removeStaleInProgressFiles(temp, AppPaths::recordingsWorkspace()), 3);
    for (const auto& f : files) EXPECT_FALSE(exists(f)) << f;

    LogCapture logs;
    NativeLogger::info("Test", "Second start");
    EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything()).empty());
    EXPECT_EQ(removeStaleInProgressFiles(temp, AppPaths::recordingsWorkspace()), 0);
    NativeLogger::info("Test", "Second start done");
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Test", "Second start done").empty(); }, 60000));
    bool second = false;
    for (const auto& r : logs.records) {
        if (LogCapture::field(r, "category") == "Test") second = LogCapture::field(r, "message") == "Second start";
        else if (second)
            EXPECT_EQ(LogCapture::contextField(r, "path").find("Clip."), std::string::npos)
                << "nothing left to speak of: " << LogCapture::field(r, "message");
    }
}

// Two starts at once, each in a process of its own, while a third holds the recovery pass: both
// wait for it, then recover one after the other, so each interrupted movie is offered once between
// them. Where Temp is read-only the movies are copied (and remembered, both lines kept); where it
// is writable they are moved. A later start offers nothing.
TEST_F(WorkspaceTest, TwoStartsAtOnceRecoverEachInterruptedMovieOnce) {
    struct Case {
        const char* why;
        bool tempReadOnly;
    };
    const Case cases[] = {{"Temp read-only: copied", true}, {"Temp writable: moved", false}};
    const auto rec = AppPaths::recordingsWorkspace();
    const std::vector<std::string> clips = {"Clip", "Take"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SmallDisk disk(root + "/cache-" + (c.tempReadOnly ? "ro" : "rw"), 16);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        setenv("XDG_CACHE_HOME", disk.folder().c_str(), 1);
        fs::remove_all(rec);
        fs::create_directories(rec);
        fs::remove(AppPaths::recoveredInProgressRecord());
        const auto temp = AppPaths::tempDirectory();
        for (size_t i = 0; i < clips.size(); ++i) {
            const std::string movie = temp + "/" + clips[i] + ".0F0E0D0C-0B0A-0908-0706-05040302010" + std::to_string(i) + ".inprogress.mov";
            writeQuadrantMovie(movie, 64, 64, 10, 7.0);
            ASSERT_GT(cutInsideFourthFragmentHeader(movie), 0);
        }
        if (c.tempReadOnly) {
            ASSERT_TRUE(disk.setReadOnly(true));
        }

        auto held = FileInUse::markSole(AppPaths::recoveryLock(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.ok()) << held.error().description;
        std::optional<FileInUse> heldPass(std::move(held).value());  // another start's pass
        StartInAChild first, second;
        for (auto* start : {&first, &second})
            ASSERT_TRUE(pumpUntil([&] { return start->said("READY"); }, 5 * kMinute)) << "the start did not come up\n" << start->output();
        first.go();
        second.go();
        for (auto* start : {&first, &second})
            ASSERT_TRUE(pumpUntil([&] { return start->said("WAITING") || start->said("DONE"); }, 5 * kMinute))
                << "the start neither waited for the pass held nor ended\n" << start->output();
        heldPass.reset();
        for (auto* start : {&first, &second}) {
            ASSERT_TRUE(pumpUntil([&] { return start->said("DONE"); }, 5 * kMinute)) << "the start's pass did not end\n" << start->output();
            EXPECT_TRUE(start->ended()) << start->output();
        }

        auto recovered = first.recovered();
        const auto more = second.recovered();
        recovered.insert(recovered.end(), more.begin(), more.end());
        std::sort(recovered.begin(), recovered.end());
        EXPECT_EQ(recovered, (std::vector<std::string>{rec + "/Clip-recovered.mov", rec + "/Take-recovered.mov"}))
            << "each movie offered once, by one of the starts\n" << first.output() << second.output();
        const std::vector<std::string> onlyTheRecovered = {"Clip-recovered.mov", "Take-recovered.mov"};
        EXPECT_EQ(moviesIn(rec), onlyTheRecovered) << "no second copy";
        const std::string record = readFile(AppPaths::recoveredInProgressRecord());
        for (const auto& clip : clips)
            EXPECT_EQ(record.find(clip + ".") != std::string::npos, c.tempReadOnly) << "remembered while it stays in Temp:\n" << record;
        EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything()).empty()) << "a later start offers nothing";
        EXPECT_EQ(moviesIn(rec), onlyTheRecovered);
        if (c.tempReadOnly) {
            ASSERT_TRUE(disk.setReadOnly(false));
        }
    }
}

// A start never waits without end: one that another pass outlasts leaves the movies to that pass
// and offers nothing; the next start recovers them. Where no lock can be had at all, a start
// recovers as a lone one does.
TEST_F(WorkspaceTest, RecoveryWaitsForAnotherPassOnlyWhileThereIsOne) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    {
        const std::string movie = onlyAnInterruptedMovie(temp, rec, 1.0);
        auto heldPass = FileInUse::markSole(AppPaths::recoveryLock(), std::chrono::milliseconds(0));
        ASSERT_TRUE(heldPass.ok()) << heldPass.error().description;
        LogCapture logs;
        EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything(), std::chrono::milliseconds(50)).empty());
        EXPECT_TRUE(exists(movie)) << "left to the pass that holds it";
        pumpFor(50);
        EXPECT_EQ(logs.find("Facade", "Another start still recovers interrupted recordings; left to it").size(), 1u);
    }
    EXPECT_EQ(recoverInterruptedRecordings(temp, rec, afterEverything()).size(), 1u) << "recovered by the next start";

    struct Case {
        const char* why;
        bool refuseFlock, lockFileUnopenable;
    };
    const Case cases[] = {
        {"a file system without flock", true, false},
        {"a lock file that cannot be opened", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string movie = onlyAnInterruptedMovie(temp, rec, 1.0);
        age(movie, kUnmarkableFileQuietTime * 2);  // so a start that cannot read in-use marks takes it
        fs::remove_all(AppPaths::recoveryLock());
        if (c.lockFileUnopenable) fs::create_directories(AppPaths::recoveryLock());
        std::optional<FlockRefused> refused;
        if (c.refuseFlock) refused.emplace();
        const auto recovered = recoverInterruptedRecordings(temp, rec, afterEverything());
        EXPECT_EQ(recovered, std::vector<std::string>{rec + "/Clip-recovered.mov"});
        EXPECT_FALSE(exists(movie));
        fs::remove_all(AppPaths::recoveryLock());
    }
}

// A quit while a start waits for another start's pass (the process's recovery stopped) ends the
// wait at once, long before its patience: the movies stay in Temp for a later start, and the
// recovery lock is not left held. A pass the quit reaches between movies ends there.
TEST_F(WorkspaceTest, AQuitWhileAStartWaitsForAnotherPassEndsTheWaitAndLeavesTheMovies) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string movie = onlyAnInterruptedMovie(temp, rec, 1.0);
    auto held = FileInUse::markSole(AppPaths::recoveryLock(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held.ok()) << held.error().description;
    std::optional<FileInUse> otherPass(std::move(held).value());
    LogCapture logs;
    std::stop_source quit;
    std::vector<std::string> recovered;
    std::atomic<bool> done{false};
    std::thread start([&] {
        recovered = recoverInterruptedRecordings(temp, rec, afterEverything(), kRecoveryLockPatience, quit.get_token());
        done = true;
    });
    const bool waited = pumpUntil([&] { return !logs.find("Facade", kWaitingMessage).empty(); }, kMinute / 2);
    quit.request_stop();
    const bool ended = pumpUntil([&] { return done.load(); }, 2 * int(kRecoveryLockPatience.count()));
    start.join();
    ASSERT_TRUE(waited) << "the start did not wait for the pass held";
    ASSERT_TRUE(ended) << "the start did not end";
    pumpFor(50);  // the records of the pass reach the log
    EXPECT_EQ(logs.find("Facade", "Another start still recovers interrupted recordings; left to it").size(), 0u)
        << "it ended when its patience ran out, not at the quit";
    EXPECT_EQ(logs.find("Facade", "Quit while waiting for another start's recovery; the movies are left to a later start").size(), 1u);
    EXPECT_TRUE(recovered.empty());
    EXPECT_TRUE(exists(movie)) << "left in Temp";
    EXPECT_FALSE(exists(rec + "/Clip-recovered.mov"));
    otherPass.reset();
    EXPECT_TRUE(FileInUse::markSole(AppPaths::recoveryLock(), std::chrono::milliseconds(0)).ok()) << "the lock is free";
    EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything(), kRecoveryLockPatience, quit.get_token()).empty())
        << "a pass that the quit reaches before a movie leaves that movie too";
    EXPECT_TRUE(exists(movie));
    EXPECT_EQ(recoverInterruptedRecordings(temp, rec, afterEverything()).size(), 1u) << "recovered by the next start";
}

namespace {

constexpr const char* kPromotionSwitch = "PELORIN_PROMOTION_CHILD";
const std::string kInterruptedMovieName = "Clip.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov";
const std::string kManualZoom = R"({"version":1,"segments":[]})";

// The file steps of the preload library (support/KillAtCall.cpp), when it is loaded.
struct KillAtCall {
    void (*arm)() = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "pelorin_kill_at_call_arm"));
    long (*disarm)() = reinterpret_cast<long (*)()>(::dlsym(RTLD_DEFAULT, "pelorin_kill_at_call_disarm"));
};

// Leaves in Temp one in-progress movie with its metadata, manual zoom and cursor journal.
std::string anInterruptedRecording(const std::string& temp) {
    const std::string movie = temp + "/" + kInterruptedMovieName;
    writeQuadrantMovie(movie, 64, 64, 10, 1.0);
    RecordingMetadata meta = makeRecordingMetadata({}, "1.0", "com.vrel.pelorin", std::chrono::system_clock::now());
    meta.startedAt = "2026-01-02T03:04:05.000Z";
    WorkspaceTest::writeFile(AppPaths::replacingExtension(movie, "meta.json"), encodeRecordingMetadata(meta));
    WorkspaceTest::writeFile(AppPaths::replacingExtension(movie, "zoom.manual.json"), kManualZoom);
    WorkspaceTest::writeFile(CursorJournal::journalPath(movie), "b 0\nz 0\ns 0 1 1 0 0 AAAAAA==\nf 0 7 9 0\n");
    return movie;
}

std::vector<std::string> allFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Disabled: runs only as a child of the killed-promotion test, with the preload library. Runs a
// stop's file steps (the metadata's end time, then the promotion, the movie marked in use as the
// facade marks it) or a start's recovery pass, armed, and says COMPLETED N with the count of steps.
TEST(InterruptedRecordings, DISABLED_PromotesUntilKilledInAChild) {
    const char* kind = std::getenv(kPromotionSwitch);
    ASSERT_NE(kind, nullptr) << "a child of the killed-promotion test";
    const KillAtCall calls;
    ASSERT_TRUE(calls.arm && calls.disarm) << "the preload library is not loaded";
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string movie = temp + "/" + kInterruptedMovieName;
    if (std::string(kind) == "stop") {
        auto inUse = FileInUse::mark(movie);
        ASSERT_TRUE(inUse.ok());
        calls.arm();
        RecordingFiles::updateMetadataEndTimestamp(movie);
        const auto promoted = RecordingFiles::promoteArtifacts({rec + "/Clip.mov", movie}, movie);
        ASSERT_FALSE(promoted.error) << promoted.error->description;
    } else {
        calls.arm();
        ASSERT_EQ(recoverInterruptedRecordings(temp, rec, afterEverything()).size(), 1u);
    }
    std::printf("COMPLETED %ld\n", calls.disarm());
    std::fflush(stdout);
}

namespace {

// One kill loop: whose move, how its files travel, and what another program puts under the
// movie's remembered name while the killed process is dead.
struct KilledMove {
    const char* name;
    const char* kind;  // "stop" or "recovery"
    bool copied;       // Temp on a file system of its own
    bool noRenameNoReplace = false;  // nor hard links: each name is reserved with an empty file first
    std::optional<std::string> taken;  // the other file's bytes ("" for an empty one)
};

void PrintTo(const KilledMove& move, std::ostream* os) { *os << move.name; }

class AKillAtAnyStepOfAMoveIntoRecordings : public WorkspaceTest, public ::testing::WithParamInterface<KilledMove> {};

// Runs the move in a child killed right before its file step `n` (none: it completes); true when
// it completed.
bool runMoveKilledAt(const KilledMove& c, int n, const std::string& killFolders) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kPromotionSwitch, c.kind);
    env.insert("LD_PRELOAD", PELORIN_KILL_AT_CALL_LIBRARY);
    env.insert("PELORIN_KILL_FOLDERS", QString::fromStdString(killFolders));
    env.insert("PELORIN_KILL_AT", QString::number(n));
    env.insert("PELORIN_KILL_NO_NOREPLACE", c.noRenameNoReplace ? "1" : "0");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=InterruptedRecordings.DISABLED_PromotesUntilKilledInAChild", "--gtest_also_run_disabled_tests"});
    const bool ended = child.waitForFinished(5 * kMinute);
    EXPECT_TRUE(ended) << "the child did not end";
    const std::string output = child.readAll().toStdString();
    if (!ended || child.exitStatus() != QProcess::NormalExit) {
        EXPECT_EQ(child.error(), QProcess::Crashed) << output;
        return false;
    }
    EXPECT_EQ(child.exitCode(), 0) << output;
    const auto told = output.find("COMPLETED");
    EXPECT_NE(told, std::string::npos) << output;
    if (told != std::string::npos) EXPECT_EQ(std::stol(output.substr(told + 10)), n - 1) << "a kill tried before every step";
    return true;
}

// The empty files at a recorded move's names that its record does not name: reservations a kill
// cut off before their identity reached the record.
std::vector<std::string> reservationsNotRecorded(const std::string& promotions) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(promotions)) {
        const auto move = PromotionRecord::read(e.path().string());
        if (!move) continue;
        for (const auto& file : move->files) {
            const auto there = foundation::FileSystem::identityOf(file.to);
            std::error_code ec;
            if (there && fs::file_size(file.to, ec) == 0 && there != file.arrives && there != file.reservation)
                found.push_back(fs::path(file.to).filename().string());
        }
    }
    return found;
}

}  // namespace

// A kill right before any rename, link, unlink, write or sync under the test's folders during a
// stop's promotion or a start's recovery, whether its files are renamed (one file system) or
// copied (Temp on a file system of its own), or renamed over an empty file reserving each name (a
// file system without RENAME_NOREPLACE and hard links), loses nothing: after the next starts Recordings holds
// one movie that plays, with its metadata, manual zoom and cursor sidecar, offered once when the
// kill kept it from the user, nothing hidden beside it; nothing of it is left in Temp. When another
// program puts a file (with bytes, or empty) under the movie's remembered name while the process
// is dead, that file stays as it was and nothing of the recording is named after it: the whole
// recording takes the next free name. A kill between an exclusive create reserving a name and its
// identity reaching the record leaves that empty file, which no start can tell from another
// program's: it stays as it is, and the recording takes the next free name. The promotion is the
// same code for both capture backends (the facade's stop runs it for either), so it runs once here.
TEST_P(AKillAtAnyStepOfAMoveIntoRecordings, LosesNothing) {
    const KilledMove& c = GetParam();
    SmallDisk otherDisk(root + "/other-disk", 16);
    if (c.copied && !otherDisk.mounted()) GTEST_SKIP() << otherDisk.why();
    setenv("XDG_CACHE_HOME", (c.copied ? otherDisk.folder() : root + "/cache").c_str(), 1);
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const auto promotions = AppPaths::promotionRecords();
    const std::string killFolders = fs::canonical(temp).string() + ":" + fs::canonical(rec).string() + ":" +
                                    fs::canonical(promotions).string() + ":" +
                                    fs::weakly_canonical(AppPaths::recoveredInProgressRecord()).string();
    const std::string remembered = rec + (std::string(c.kind) == "stop" ? "/Clip.mov" : "/Clip-recovered.mov");
    bool completed = false;
    for (int n = 1; !completed && n < 400; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        for (const auto& folder : {temp, rec, promotions}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        fs::remove(AppPaths::recoveredInProgressRecord());
        const std::string movie = anInterruptedRecording(temp);
        const auto movieSize = fs::file_size(movie);
        completed = runMoveKilledAt(c, n, killFolders);
        if (::testing::Test::HasFailure()) return;
        const auto notRecorded = reservationsNotRecorded(promotions);
        if (!c.noRenameNoReplace) EXPECT_EQ(notRecorded, std::vector<std::string>{}) << "no name is reserved";
        // The other file, where the kill left the name free.
        std::optional<std::string> other;
        if (c.taken && !completed && !exists(remembered)) {
            writeFile(remembered, *c.taken);
            other = fs::path(remembered).filename().string();
        }

        std::vector<std::string> offered;
        for (int start = 0; start < 2; ++start) {
            for (const auto& path : recoverInterruptedRecordings(temp, rec, afterEverything())) offered.push_back(path);
            recoverCursorJournals(rec, afterEverything());
            removeStaleInProgressFiles(temp, rec, std::chrono::seconds(-60));
        }
        auto movies = moviesIn(rec);
        if (other) {
            EXPECT_EQ(readFile(remembered), *c.taken) << "the other file stays as it was";
            std::erase(movies, *other);
        }
        for (const auto& name : notRecorded) {
            EXPECT_EQ(readFile(rec + "/" + name), "") << name << " stays as it was";
            std::erase(movies, name);
        }
        ASSERT_EQ(movies.size(), 1u) << "one movie; in Recordings: " << ::testing::PrintToString(allFilesIn(rec));
        const std::string moved = rec + "/" + movies[0];
        EXPECT_EQ(offered.size(), completed ? 0u : 1u) << "offered once when the kill kept it from the user";
        if (!offered.empty()) EXPECT_EQ(offered[0], moved);
        std::vector<std::string> expected = {fs::path(AppPaths::replacingExtension(moved, "cursor.json")).filename(),
                                             fs::path(AppPaths::replacingExtension(moved, "meta.json")).filename(), movies[0],
                                             fs::path(AppPaths::replacingExtension(moved, "zoom.manual.json")).filename()};
        if (other) expected.push_back(*other);
        expected.insert(expected.end(), notRecorded.begin(), notRecorded.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(allFilesIn(rec), expected) << "its sidecars beside it, nothing hidden, nothing named after another file";
        EXPECT_EQ(fs::file_size(moved), movieSize) << "whole";
        EXPECT_EQ(media::probeMoviePictures(moved).pictures, media::MoviePictures::some);
        auto meta = readRecordingMetadataFile(AppPaths::replacingExtension(moved, "meta.json"));
        ASSERT_TRUE(meta.ok()) << meta.error().description;
        EXPECT_EQ(meta->startedAt, "2026-01-02T03:04:05.000Z");
        EXPECT_EQ(readFile(AppPaths::replacingExtension(moved, "zoom.manual.json")), kManualZoom);
        auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(moved));
        ASSERT_TRUE(cursor.ok()) << cursor.error().description;
        ASSERT_EQ(cursor->frames.size(), 1u);
        EXPECT_EQ(cursor->frames[0].x, 7);
        EXPECT_EQ(allFilesIn(temp), std::vector<std::string>{}) << "nothing of it left in Temp";
        EXPECT_EQ(allFilesIn(promotions), std::vector<std::string>{}) << "no record left";
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(completed) << "the run never completed";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, AKillAtAnyStepOfAMoveIntoRecordings,
    ::testing::Values(KilledMove{"AStopRenamed", "stop", false}, KilledMove{"ARecoveryRenamed", "recovery", false},
                      KilledMove{"AStopCopied", "stop", true}, KilledMove{"ARecoveryCopied", "recovery", true},
                      KilledMove{"AStopRenamedOverReservations", "stop", false, true},
                      KilledMove{"ARecoveryRenamedOverReservations", "recovery", false, true},
                      KilledMove{"AStopWhoseNameAnotherFileTakes", "stop", false, false, "another program's movie"},
                      KilledMove{"AStopWhoseNameAnEmptyFileTakes", "stop", false, false, ""},
                      KilledMove{"ARecoveryWhoseNameAnotherFileTakes", "recovery", false, false, "another program's movie"},
                      KilledMove{"ARecoveryWhoseNameAnEmptyFileTakes", "recovery", false, false, ""},
                      KilledMove{"AStopCopiedWhoseNameAnEmptyFileTakes", "stop", true, false, ""},
                      KilledMove{"ARecoveryOverReservationsWhoseNameAnEmptyFileTakes", "recovery", false, true, ""}),
    [](const ::testing::TestParamInfo<KilledMove>& info) { return std::string(info.param.name); });

// Sidecars an earlier version left in Temp when a kill came after its movie had moved into
// Recordings: a start puts them beside the one movie named after theirs that lacks them and
// offers it; when none or several could be theirs they stay, and while a movie named after theirs
// is in Recordings the clean-up never deletes them as stale, however old.
TEST_F(WorkspaceTest, SidecarsLeftInTempAfterTheirMovieMovedJoinItAndAreNeverStale) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    struct Case {
        const char* why;
        std::vector<std::string> inRecordings;
        const char* joins;  // the movie they join; nullptr for none
        bool keptInTemp;
    };
    const Case cases[] = {
        {"one movie named after them lacks them", {"Clip-recovered.mov", "Other.mov"}, "Clip-recovered.mov", false},
        {"two could be theirs", {"Clip.mov", "Clip-recovered.mov"}, nullptr, true},
        {"no movie named after them", {"Other.mov"}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(temp);
        fs::remove_all(rec);
        fs::create_directories(temp);
        fs::create_directories(rec);
        for (const auto& name : c.inRecordings) writeQuadrantMovie(rec + "/" + name, 64, 64, 10, 0.5);
        const std::string movie = temp + "/" + kInterruptedMovieName;
        const std::vector<std::string> left = {AppPaths::replacingExtension(movie, "meta.json"), CursorJournal::journalPath(movie)};
        writeFile(left[0], R"({"orphan":1})");
        writeFile(left[1], "b 0\nz 0\ns 0 1 1 0 0 AAAAAA==\nf 0 7 9 0\n");
        for (const auto& f : left) age(f, std::chrono::hours(24 * 30));

        const auto offered = recoverInterruptedRecordings(temp, rec, afterEverything());
        recoverCursorJournals(rec, afterEverything());
        removeStaleInProgressFiles(temp, rec);
        if (c.joins) {
            const std::string joined = rec + "/" + c.joins;
            EXPECT_EQ(offered, std::vector<std::string>{joined});
            EXPECT_EQ(readFile(AppPaths::replacingExtension(joined, "meta.json")), R"({"orphan":1})");
            auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(joined));
            ASSERT_TRUE(cursor.ok()) << cursor.error().description;
            EXPECT_EQ(cursor->frames.size(), 1u);
        } else {
            EXPECT_TRUE(offered.empty());
        }
        for (const auto& f : left) EXPECT_EQ(exists(f), c.keptInTemp) << f;
        EXPECT_TRUE(recoverInterruptedRecordings(temp, rec, afterEverything()).empty()) << "offered once";
    }
}

// A move a kill interrupted, with a file at the movie's remembered name: the next start takes it
// for the move's own only by the identity the record gives it (a reservation made by this move's
// rename), never because it is empty. Another file, empty or not, and any file under an older
// version's record (which names no identity) stays as it was, and the whole recording takes the
// next free name with its sidecars.
TEST_F(WorkspaceTest, AFileAtARememberedDestinationIsTheMovesOnlyByItsRecordedIdentity) {
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    struct Case {
        const char* why;
        std::string atDestination;  // the movie's destination holds this
        bool recordsIdentities;     // a record of this version
        bool reservedByTheMove;     // the file there is the reservation it records
    };
    const Case cases[] = {
        {"this move's reservation", "", true, true},
        {"an empty file the record does not name", "", true, false},
        {"another program's movie", "another recording", true, false},
        {"an empty file under an older version's record", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string movie = onlyAnInterruptedMovie(temp, rec, 0.5);
        fs::remove_all(AppPaths::promotionRecords());
        fs::create_directories(AppPaths::promotionRecords());
        const std::string meta = AppPaths::replacingExtension(movie, "meta.json");
        writeFile(meta, "{\"m\":1}");
        const auto bytes = readFile(movie);
        const std::string destination = rec + "/Clip.mov";
        writeFile(destination, c.atDestination);
        const auto there = foundation::FileSystem::identityOf(destination);
        PromotionMove move{movie, destination, std::nullopt, {}};
        if (c.recordsIdentities) {
            move.files = {{meta, AppPaths::replacingExtension(destination, "meta.json"), foundation::FileSystem::identityOf(meta), {}},
                          {movie, destination, foundation::FileSystem::identityOf(movie), {}}};
            if (c.reservedByTheMove) move.files[1].reservation = there;
        }
        ASSERT_TRUE(PromotionRecord::begin(move).ok());  // left as a kill leaves it

        const auto offered = recoverInterruptedRecordings(temp, rec, afterEverything());
        EXPECT_FALSE(exists(movie));
        EXPECT_TRUE(fs::is_empty(AppPaths::promotionRecords())) << "the record goes once the move is done";
        const std::string placed = c.reservedByTheMove ? destination : rec + "/Clip-001.mov";
        EXPECT_EQ(offered, std::vector<std::string>{placed});
        EXPECT_EQ(readFile(placed), bytes);
        EXPECT_EQ(readFile(AppPaths::replacingExtension(placed, "meta.json")), "{\"m\":1}") << "with its sidecars";
        if (!c.reservedByTheMove) {
            EXPECT_EQ(readFile(destination), c.atDestination) << "never replaced";
            EXPECT_EQ(foundation::FileSystem::identityOf(destination), there);
            EXPECT_FALSE(exists(AppPaths::replacingExtension(destination, "meta.json"))) << "nothing named after it";
        }
    }
}
