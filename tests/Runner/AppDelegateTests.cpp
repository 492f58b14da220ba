// A recording in a child process that ends without a stop: SIGTERM (what logout and shutdown
// send) quits as the menu's quit does, so the movie is finished and kept with its cursor;
// kill -9 leaves the in-progress movie and the cursor journal, and the next start moves them
// into the Recordings folder as a recovered recording with its cursor samples.
#include "Runner/AppDelegate.h"

#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Media/VideoTrackEnd.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/WorkspaceFixture.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChildSwitch = "PELORIN_RECORDING_CHILD";


std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class InterruptedRecording : public WorkspaceTest {
public:
    // Starts the child on this test's folders and waits until it records.
    void startChild() {
        child = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildSwitch, "1");
        env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
        env.insert("XDG_CACHE_HOME", QString::fromStdString(root + "/cache"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
        env.insert("XDG_VIDEOS_DIR", QString::fromStdString(root + "/videos"));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=AppDelegate.DISABLED_RecordsInAChildUntilItEnds", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child->waitForStarted(10000));
        ASSERT_TRUE(pumpUntil(
            [&] {
                child->waitForReadyRead(50);
                output += child->readAll().toStdString();
                return output.find("RECORDING ") != std::string::npos;
            },
            30000))
            << output;
        recordingSince = std::chrono::steady_clock::now();
        // Two seconds of pictures and a second of cursor samples on disk, however long a loaded
        // machine's encoder holds them: what the tests below expect to find again.
        std::string seen = "no in-progress movie";
        const bool onDisk = pumpUntil(
            [&] {
                for (const auto& f : filesIn(AppPaths::tempDirectory())) {
                    if (f.size() < 15 || f.compare(f.size() - 15, 15, ".inprogress.mov") != 0) continue;
                    const std::string movie = AppPaths::tempDirectory() + "/" + f;
                    auto pictures = media::measureVideoTrackEnd(movie);
                    auto cursor = CursorJournal::read(CursorJournal::journalPath(movie));
                    seen = f + ": " + (pictures.ok() ? std::to_string(pictures->end) + " s of pictures" : "no pictures yet") +
                           ", " + (cursor.ok() ? std::to_string(cursor->frames.size()) : std::string("no")) + " cursor samples";
                    return pictures.ok() && pictures->end >= 2.0 && cursor.ok() && cursor->frames.size() >= 60;
                }
                return false;
            },
            120000);
        ASSERT_TRUE(onDisk) << "two seconds of the recording did not reach the disk: " << seen << "\n" << output;
    }
    // Stops the child (SIGSTOP) and waits until all its threads stand still.
    void holdChild() {
        const pid_t pid = pid_t(child->processId());
        ASSERT_GT(pid, 0) << "the child has ended: " << output;
        ::kill(pid, SIGSTOP);
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        ASSERT_TRUE(pumpUntil(
            [&] {
                std::error_code ec;
                for (const auto& t : fs::directory_iterator(tasks, ec)) {
                    std::ifstream stat(t.path() / "stat");
                    std::string line;
                    std::getline(stat, line);
                    const auto state = line.find(") ");
                    if (state == std::string::npos || line[state + 2] != 'T') return false;
                }
                return !ec;
            },
            10000));
    }
    // Sends `signal` to the child while it runs (a pid of 0 would reach this whole process group).
    void signalChild(int signal) {
        if (const pid_t pid = pid_t(child->processId()); pid > 0) ::kill(pid, signal);
    }
    int endChild(int signal) {
        signalChild(signal);
        EXPECT_TRUE(child->waitForFinished(60000)) << output;
        output += child->readAll().toStdString();
        return child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -1;
    }
    // A start of the native side on the same folders; the movies it recovered.
    std::vector<std::string> startAgain() {
        foundation::UserDefaults ud(root + "/config/defaults.json");
        auto facade = ScreenRecorderFacade::create(ud);
        std::optional<engine::EncodableValue> answer;
        facade->recoveredRecordings(std::make_shared<engine::MethodResultFunctions>(
            [&](const engine::EncodableValue& v) { answer = v; }, [](const engine::ChannelError&) {}));
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 30000));
        std::vector<std::string> paths;
        if (answer && answer->asList())
            for (const auto& v : *answer->asList()) paths.push_back(*v.asString());
        return paths;
    }
    void SetUp() override {
        WorkspaceTest::SetUp();
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    }

    std::unique_ptr<QProcess> child;
    std::string output;
    // When the child said it records: its recording began then at the latest, its first picture
    // (the movie's time zero) with it or a moment after.
    std::chrono::steady_clock::time_point recordingSince;
};

void expectMovieWithCursor(const std::string& movie, double atLeastSeconds) {
    auto track = capture::readMovieVideoTrack(movie);
    ASSERT_TRUE(track) << movie;
    EXPECT_GE(track->durationSeconds, atLeastSeconds) << movie;
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(movie));
    ASSERT_TRUE(cursor.ok()) << cursor.error().description;
    EXPECT_GE(cursor->frames.size(), 60u) << "a second and more of cursor samples";
    EXPECT_EQ(cursor->frames.front().t, 0.0);
}

}  // namespace

// Disabled: runs only as the child of the interrupted-recording tests.
TEST(AppDelegate, DISABLED_RecordsInAChildUntilItEnds) {
    ASSERT_NE(std::getenv(kChildSwitch), nullptr) << "the child of the interrupted-recording tests";
    AppDelegate delegate(*static_cast<QApplication*>(QCoreApplication::instance()));
    ProbeApp app;
    auto started = app.send("startRecording", args({{"sessionId", "child"}, {"frameRate", 30}}));
    ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 20000));
    ASSERT_FALSE(started->error) << started->code();
    std::printf("RECORDING %s\n", started->value->asString()->c_str());
    std::fflush(stdout);
    QTimer safety;
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    safety.start(120000);
    const int code = QApplication::exec();
    std::printf("LOOP ENDED %d\n", code);
    std::fflush(stdout);
    EXPECT_EQ(code, 0);
}

TEST_F(InterruptedRecording, TerminationSignalFinishesAndKeepsTheMovie) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    startChild();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(endChild(SIGTERM), 0) << output;
    EXPECT_NE(output.find("LOOP ENDED 0"), std::string::npos) << output;
    const auto movies = filesIn(AppPaths::recordingsWorkspace());
    ASSERT_EQ(movies.size(), 3u) << "movie, cursor and metadata sidecars";
    const std::string movie = AppPaths::recordingsWorkspace() + "/" + movies.back();
    EXPECT_EQ(fs::path(movie).extension(), ".mov");
    expectMovieWithCursor(movie, 2.0);
    EXPECT_TRUE(filesIn(AppPaths::tempDirectory()).empty()) << "no journal or in-progress file left";
    EXPECT_TRUE(startAgain().empty()) << "nothing to recover";
}

TEST_F(InterruptedRecording, ASecondStartDuringARecordingLeavesItWhole) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    startChild();
    ASSERT_FALSE(HasFatalFailure());
    // This process starts the native side as a second Pelorin would, mid-recording, while the
    // writer is held still: every file of the recording is then older than that start, so only
    // the in-use marks keep recovery away from them.
    const auto held = std::chrono::steady_clock::now();
    holdChild();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(startAgain().empty()) << "a recording still written is not recovered";
    signalChild(SIGCONT);
    const auto heldFor = std::chrono::steady_clock::now() - held;
    std::string temp;
    for (const auto& f : filesIn(AppPaths::tempDirectory())) temp += f + " ";
    EXPECT_NE(temp.find(".inprogress.mov "), std::string::npos) << temp;
    EXPECT_NE(temp.find(".inprogress.cursor.journal "), std::string::npos) << temp;
    // The movie lasts from its first picture to the stop, less at most the time held still; half
    // a second allows for a first picture a moment after the child said it records. It records
    // on for a while after the second start, so one cut or begun again by that start is seconds
    // short.
    pumpFor(2000);
    const double recordedAtLeast =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingSince - heldFor).count() - 0.5;
    EXPECT_EQ(endChild(SIGTERM), 0) << output;
    const auto movies = filesIn(AppPaths::recordingsWorkspace());
    ASSERT_EQ(movies.size(), 3u) << "movie, cursor and metadata sidecars";
    const std::string movie = AppPaths::recordingsWorkspace() + "/" + movies.back();
    EXPECT_EQ(movie.find("-recovered"), std::string::npos) << movie;
    expectMovieWithCursor(movie, recordedAtLeast);
    EXPECT_TRUE(filesIn(AppPaths::tempDirectory()).empty());
}

TEST_F(InterruptedRecording, AKilledRecordingIsRecoveredWithItsCursorAtTheNextStart) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    startChild();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(endChild(SIGKILL), -1);
    const auto left = filesIn(AppPaths::tempDirectory());
    std::string joined;
    for (const auto& f : left) joined += f + " ";
    EXPECT_NE(joined.find(".inprogress.mov "), std::string::npos) << joined;
    EXPECT_NE(joined.find(".inprogress.cursor.journal "), std::string::npos) << joined;
    EXPECT_EQ(joined.find(".inprogress.cursor.json "), std::string::npos) << "no sidecar: the stop never came";

    const auto recovered = startAgain();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(std::regex_match(fs::path(recovered[0]).filename().string(), std::regex(R"(Pelorin-.*-recovered\.mov)")))
        << recovered[0];
    EXPECT_EQ(fs::path(recovered[0]).parent_path(), fs::path(AppPaths::recordingsWorkspace()));
    expectMovieWithCursor(recovered[0], 1.0);
    EXPECT_TRUE(fs::exists(AppPaths::replacingExtension(recovered[0], "meta.json")));
    EXPECT_TRUE(filesIn(AppPaths::tempDirectory()).empty()) << "the movie and all that belongs to it moved";
}

// Disabled: runs only as the child of the file-size limit test. The signal starts at its
// default action, as in a process started from a shell.
TEST(AppDelegate, DISABLED_WritesPastTheFileSizeLimitInAChild) {
    ASSERT_NE(std::getenv(kChildSwitch), nullptr) << "the child of the file-size limit test";
    std::signal(SIGXFSZ, SIG_DFL);
    AppDelegate delegate(*static_cast<QApplication*>(QCoreApplication::instance()));
    const rlimit limit{4096, 4096};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string path = std::getenv(kChildSwitch);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> bytes(8192, 'x');
    ssize_t written = 0, n = 0;
    while ((n = ::write(fd, bytes.data() + written, bytes.size() - size_t(written))) > 0) written += n;
    std::printf("WROTE %zd %s\n", written, n < 0 ? std::strerror(errno) : "no error");
    std::fflush(stdout);
    ::close(fd);
}

// The program ignores SIGXFSZ: a write past `ulimit -f` fails like a full disk (EFBIG) instead
// of ending the process and losing the recording.
TEST(AppDelegate, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    const std::string file = testing::TempDir() + "pelorin-limited-" + std::to_string(::getpid());
    QProcess writer;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildSwitch, QString::fromStdString(file));
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=AppDelegate.DISABLED_WritesPastTheFileSizeLimitInAChild", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    const std::string said = writer.readAll().toStdString();
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_NE(said.find("WROTE 4096 " + std::string(std::strerror(EFBIG))), std::string::npos) << said;
    ::unlink(file.c_str());
}
