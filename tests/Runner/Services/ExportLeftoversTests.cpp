// A start deletes the hidden files of exports a kill left, and no other file: the files of other
// programs beside them keep their names and bytes, whatever their names look like.
#include "Runner/Services/ExportLeftovers.h"

#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/OwnFileRecord.h"
#include "Frameworks/Media/ExportSession.h"
#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <condition_variable>
#include <mutex>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point afterEverything() { return std::chrono::system_clock::now() + std::chrono::hours(1); }

// The child's export: its input, the folder it writes to and the folder of its records.
constexpr const char* kExportInput = "PELORIN_TEST_EXPORT_INPUT";
constexpr const char* kExportInto = "PELORIN_TEST_EXPORT_INTO";
constexpr const char* kExportRecords = "PELORIN_TEST_EXPORT_RECORDS";

// The hidden files of exports in `folder`, by the shape of their names.
std::vector<std::string> hiddenExports(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".export-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

}  // namespace

// Run by the test below in a child: a real export into the folder it is given, killed once it
// composes its fifth frame, with its hidden output written part way.
TEST(ExportLeftovers, DISABLED_ExportsUntilKilledInAChild) {
    const char* input = std::getenv(kExportInput);
    const char* into = std::getenv(kExportInto);
    const char* records = std::getenv(kExportRecords);
    ASSERT_TRUE(input && into && records);
    media::ExportSessionConfig config;
    config.inputPath = input;
    config.writer.path = std::string(into) + "/Clip.mov";
    config.writer.width = 160;
    config.writer.height = 90;
    config.writer.frameRate = 30;
    config.writer.video.speedPreset = "ultrafast";
    config.duration = 2;
    config.outputRecords = records;
    config.frameState = [](int64_t index, double) {
        if (index == 5) std::raise(SIGKILL);
        return media::CanvasFrameState::unzoomed(160, 90, {0, 0, 160, 90});
    };
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    media::ExportSession::make(config)->start([&](const media::ExportOutcome&) {
        std::lock_guard lock(m);
        done = true;
        ended.notify_all();
    });
    std::unique_lock lock(m);
    ended.wait_for(lock, std::chrono::minutes(5), [&] { return done; });
    FAIL() << "the export was not killed";
}

TEST_F(WorkspaceTest, AStartDeletesOnlyTheExportFilesItRecordedAndLogsEachByName) {
    const std::string save = root + "/Videos";
    const std::string records = AppPaths::exportRecords();
    // Other programs' files, hidden or not, some of a shape an export's could have.
    const std::vector<std::string> others = {".report.tmp-ABC123",     ".thesis.tex.tmp-a1b2c3", ".photo.jpg.copy-XYZ123",
                                             ".budget.ods.export-Qq1234", ".notes.txt.tmp-AbC123", ".holiday.mov.tmp-a1B2c3",
                                             ".draft.mp4.copy-XyZ123", ".Clip.export-Ab12Cd", ".notes.txt", "Holiday.mov"};
    for (const auto& name : others) {
        writeFile(save + "/" + name, "theirs: " + name);
        age(save + "/" + name, std::chrono::hours(30));
    }

    // An export of ours killed part way, in a child.
    {
        const std::string input = root + "/input.mov";
        writeQuadrantMovie(input, 160, 90, 30, 2.0);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kExportInput, QString::fromStdString(input));
        env.insert(kExportInto, QString::fromStdString(save));
        env.insert(kExportRecords, QString::fromStdString(records));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ExportLeftovers.DISABLED_ExportsUntilKilledInAChild", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForFinished(5 * 60000)) << "the child did not end";
        ASSERT_EQ(child.error(), QProcess::Crashed) << "the child's export was not killed: " << child.readAll().toStdString();
    }
    std::vector<std::string> killed;
    for (const auto& path : hiddenExports(save))
        if (std::find(others.begin(), others.end(), fs::path(path).filename().string()) == others.end()) killed.push_back(path);
    ASSERT_EQ(killed.size(), 1u) << "the killed export's hidden file";

    // One still running here; one recorded before it was made, then killed: empty; one killed once
    // it had its final name, before its record went, whose hidden name another program took since.
    auto running = media::makeHiddenTempFile(save + "/Running.mov", records);
    ASSERT_TRUE(running.ok()) << running.error().description;
    const std::string unmade = save + "/.Unmade.export-Zz9Yy8";
    ASSERT_TRUE(foundation::OwnFileRecord::begin(records, unmade).ok());
    writeFile(unmade, "");
    std::string retaken;
    {
        auto made = media::makeHiddenTempFile(save + "/Retaken.mov", records);
        ASSERT_TRUE(made.ok()) << made.error().description;
        retaken = made->path;
        fs::rename(retaken, save + "/Retaken.mov");
    }
    writeFile(retaken, "theirs now");

    LogCapture logs;
    EXPECT_EQ(removeExportLeftovers(records, afterEverything()), 2);

    for (const auto& name : others) EXPECT_EQ(readFile(save + "/" + name), "theirs: " + name) << name << " was touched";
    EXPECT_EQ(readFile(retaken), "theirs now");
    EXPECT_TRUE(exists(save + "/Retaken.mov"));
    EXPECT_TRUE(exists(running->path)) << "an export still running keeps its file";
    EXPECT_FALSE(exists(unmade));
    EXPECT_FALSE(exists(killed[0])) << "the killed export's file stays";
    std::vector<std::string> removed;
    pumpUntil([&] { return logs.find("Facade", "Removed an unfinished export file").size() >= 2; }, kMinuteMs);
    for (const auto& record : logs.find("Facade", "Removed an unfinished export file")) removed.push_back(LogCapture::contextField(record, "path"));
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> wanted = {killed[0], unmade};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(removed, wanted);
    EXPECT_EQ(foundation::OwnFileRecord::readAll(records).size(), 1u) << "only the running export's record stays";
}
