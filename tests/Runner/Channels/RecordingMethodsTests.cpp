// A real recording over the channel that cannot be moved into the Recordings folder: the movie
// kept in Temp stays marked in use while the UI offers it, so another instance's start-up
// recovery leaves it alone until the UI closes that recording. The recovered recordings are
// answered once the start's recovery pass has run, which waits for another start's pass while the
// window keeps answering.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Media/ExportSession.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/InterruptedRecordings.h"
#include "Runner/Services/SaveFolderStore.h"
#include "Runner/Services/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;
using foundation::FileInUse;
using foundation::FileUse;
using test::args;
namespace fs = std::filesystem;

namespace {

// A file where the folder was, as when its file system cannot take the movie; put back at the end.
class UnusableFolder {
public:
    explicit UnusableFolder(std::string folder) : folder_(std::move(folder)), aside_(folder_ + ".aside") {
        fs::remove_all(aside_);
        fs::rename(folder_, aside_);
        std::ofstream(folder_) << "a file where the folder was";
    }
    ~UnusableFolder() { restore(); }
    void restore() {
        if (!fs::is_regular_file(folder_)) return;
        fs::remove(folder_);
        fs::rename(aside_, folder_);
    }

private:
    std::string folder_, aside_;
};

}  // namespace

TEST(RecordingMethods, AMovieKeptInTempStaysMarkedUntilTheUIClosesIt) {
    REQUIRE_SOUND_SERVER();
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto started = app.send("startRecording", args({{"sessionId", "kept_1"}, {"frameRate", 30}}));
    ASSERT_TRUE(test::pumpUntil([&] { return started->answered(); }, 20000));
    ASSERT_FALSE(started->error) << started->code();
    test::pumpFor(1200);
    UnusableFolder recordings(AppPaths::recordingsWorkspace());
    auto stopped = app.send("stopRecording");
    ASSERT_TRUE(test::pumpUntil([&] { return stopped->answered(); }, 30000));
    ASSERT_EQ(stopped->code(), "RECORDING_ERROR");
    const auto* detail = stopped->error->details.find("path");
    ASSERT_TRUE(detail && detail->asString());
    const std::string kept = *detail->asString();
    EXPECT_EQ(fs::path(kept).parent_path(), fs::path(AppPaths::tempDirectory()));
    recordings.restore();  // room again, as when the disk was cleared

    // Another instance starts while the UI offers the movie.
    const auto later = std::chrono::system_clock::now() + std::chrono::seconds(1);
    EXPECT_TRUE(recoverInterruptedRecordings(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace(), later).empty());
    EXPECT_TRUE(fs::exists(kept)) << "still where the UI was told it is";

    app.call("previewClose", args({{"sessionId", "another"}}));
    EXPECT_EQ(FileInUse::use(kept), FileUse::inUse) << "closing another recording keeps it";
    app.call("previewClose", args({{"sessionId", "kept_1"}}));
    EXPECT_EQ(FileInUse::use(kept), FileUse::free) << "the UI no longer offers it";
    const auto recovered = recoverInterruptedRecordings(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace(), later);
    EXPECT_FALSE(recovered.empty()) << "the next start takes it in";
    EXPECT_FALSE(fs::exists(kept));
}

// Another start's pass holds the recovery lock while this window starts: its own pass waits off the
// main thread, so other calls are answered meanwhile, and the recovered recordings come once the
// other pass lets go.
class RecoveredRecordingsMethod : public test::WorkspaceTest {};

TEST_F(RecoveredRecordingsMethod, WaitsForAnotherStartsPassWhileTheWindowAnswers) {
    const std::string movie = onlyAnInterruptedMovie(AppPaths::tempDirectory(), AppPaths::recordingsWorkspace(), 1.0);
    age(movie, std::chrono::hours(1));
    std::optional<FileInUse> otherPass;
    {
        auto held = FileInUse::markSole(AppPaths::recoveryLock(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.ok()) << held.error().description;
        otherPass.emplace(std::move(held).value());
    }
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto recovered = app.send("getRecoveredRecordings");
    auto other = app.send("getExcludeRecorderApp");
    ASSERT_TRUE(test::pumpUntil([&] { return other->answered(); }, 5 * 60000)) << "the window did not answer while the start waited";
    EXPECT_FALSE(recovered->answered()) << "answered before its pass could run";
    EXPECT_TRUE(fs::exists(movie));

    otherPass.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return recovered->answered(); }, 5 * 60000)) << "no recovered recordings after the other pass";
    ASSERT_TRUE(recovered->value && recovered->value->asList()) << recovered->code();
    ASSERT_EQ(recovered->value->asList()->size(), 1u);
    EXPECT_EQ(*(*recovered->value->asList())[0].asString(), AppPaths::recordingsWorkspace() + "/Clip-recovered.mov");
}

// The start's clean-up, asked for by the window, leaves other programs' files in the save folder
// (however their names look) and deletes the hidden file of an export of ours that ended unfinished.
TEST_F(RecoveredRecordingsMethod, LeavesOtherProgramsFilesInTheSaveFolderAndRemovesItsOwn) {
    const std::string save = SaveFolderStore().folderURL();
    const std::vector<std::string> others = {".report.tmp-ABC123", ".budget.ods.export-Qq1234", ".draft.mp4.copy-XyZ123",
                                             ".holiday.mov.tmp-a1B2c3", ".notes.txt"};
    for (const auto& name : others) {
        writeFile(save + "/" + name, name);
        age(save + "/" + name, std::chrono::hours(30));
    }
    std::string ours;
    {
        auto made = media::makeHiddenTempFile(save + "/Clip.mov", AppPaths::exportRecords());
        ASSERT_TRUE(made.ok()) << made.error().description;
        ours = made->path;
    }  // its export ended without a word, as a kill ends it
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto recovered = app.send("getRecoveredRecordings");
    ASSERT_TRUE(test::waitComes([&] { return recovered->answered(); }, "the start's recovery and clean-up", 5 * 60000));
    for (const auto& name : others) EXPECT_EQ(readFile(save + "/" + name), name) << name << " was touched";
    EXPECT_FALSE(exists(ours)) << "the unfinished export's file stays";
}
