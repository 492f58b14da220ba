// Real recordings of a changing screen onto a small disk that Temp and Recordings share and that
// stays full: what was recorded before the disk filled is kept, cut back to what plays, with its
// cursor samples; a recording that kept no picture leaves nothing and says the disk is full; a
// movie that cannot be read to check it is kept and the user told so. With Recordings on a full
// disk of its own, the movie stays in Temp with everything that belongs to it.
#include "Runner/Capture/FacadeFixture.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Capture/MovieTailRepair.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Media/MoviePictures.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Services/AppPaths.h"
#include "support/PicturesProbeRefused.h"
#include "support/SmallDisk.h"
#include "tests/Frameworks/Capture/VideoTestSupport.h"

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

class FullDiskTest : public FacadeTest {
public:
    void SetUp() override {
        FacadeTest::SetUp();
        if (IsSkipped()) return;
        REQUIRE_SOUND_SERVER();
        // The facade's start-up recovery looks up the workspace in the background: done before
        // the workspace moves onto the small disk.
        Answer recovered(events, "recovered");
        facade->recoveredRecordings(recovered.reply);
        ASSERT_TRUE(pumpUntil([&] { return recovered.answered(); }, 60000)) << "the start-up recovery did not answer";
        disk = std::make_unique<SmallDisk>(root + "/disk", 15);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        setenv("XDG_DATA_HOME", (disk->folder() + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (disk->folder() + "/cache").c_str(), 1);
    }
    void TearDown() override {
        capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
        FacadeTest::TearDown();
        disk.reset();
    }

    // Records a changing corner of the screen (`noiseWidth` pixels wide, 16:9) with `leaveBytes`
    // free until the disk is full; the failure the facade sent.
    engine::EncodableValue recordUntilFull(uint64_t leaveBytes, int noiseWidth) {
        disk->fill(leaveBytes);
        NoiseWindow noise(0, 0, noiseWidth, noiseWidth * 9 / 16);
        EXPECT_TRUE(noise.ok());
        failures.clear();
        auto started = start({{"sessionId", "full"}, {"frameRate", 30}});
        EXPECT_TRUE(pumpUntil([&] { return !failures.empty() && facade->state() == RecorderState::idle; }, 5 * kMinuteMs))
            << "the full disk ends the recording";
        EXPECT_EQ(failures.size(), 1u) << "one failure, told once";
        return failures.empty() ? engine::EncodableValue() : engine::EncodableValue(failures.front());
    }
    // A later start of the native side, with room again; waits for its start-up recovery and
    // gives the recordings it recovered.
    std::vector<std::string> startAgainWithRoom() {
        disk->unfill();
        auto again = ScreenRecorderFacade::create(*ud, cameras);
        Answer recovered(events, "recovered");
        again->recoveredRecordings(recovered.reply);
        EXPECT_TRUE(pumpUntil([&] { return recovered.answered(); }, 60000)) << "the next start's recovery did not answer";
        std::vector<std::string> paths;
        if (recovered.value && recovered.value->asList())
            for (const auto& p : *recovered.value->asList())
                if (p.asString()) paths.push_back(*p.asString());
        return paths;
    }
    // Waits until the facade's log of the failure it told has arrived.
    static void waitForTheFailureLog(const LogCapture& logs) {
        ASSERT_TRUE(pumpUntil([&] { return !logs.find("Facade", "Recording finished with error").empty(); }, 60000))
            << "the failure was not logged";
    }
    static std::vector<std::string> errorsIn(const LogCapture& logs) {
        std::vector<std::string> errors;
        for (const auto& p : logs.problems())
            if (p.rfind("ERROR", 0) == 0) errors.push_back(p);
        return errors;
    }
    static std::string text(const engine::EncodableValue& map, const char* key) {
        auto v = map.find(key);
        return v && v->asString() ? *v->asString() : std::string();
    }

    std::unique_ptr<SmallDisk> disk;
};

}  // namespace

TEST_F(FullDiskTest, WhatWasRecordedBeforeTheDiskFilledIsKeptCutBackWithItsCursor) {
    const std::pair<capture::CaptureBackendKind, const char*> backends[] = {
        {capture::CaptureBackendKind::full, "compositing backend"}, {capture::CaptureBackendKind::display, "display backend"}};
    for (const auto& [kind, name] : backends) {
        SCOPED_TRACE(name);
        capture::CaptureBackendSelection::setForcedBackend(kind);
        // Emptied, not removed: the facades' start-up work makes the folder in the background.
        for (const auto& entry : fs::directory_iterator(AppPaths::recordingsWorkspace())) fs::remove_all(entry.path());
        LogCapture logs;
        const auto failure = recordUntilFull(3'000'000, 160);
        EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
        EXPECT_EQ(text(failure, "stage"), "finalize");
        waitForTheFailureLog(logs);
        const std::string kept = text(failure, "path");
        ASSERT_FALSE(kept.empty()) << "the movie up to the full disk is kept";
        // Its move into Recordings needs room for the move's record: where the disk had none left
        // at the stop, the movie stays in Temp, that failure told in the log too, and the next
        // start with room moves it.
        const bool keptInTemp = fs::path(kept).parent_path() == fs::path(AppPaths::tempDirectory());
        if (!keptInTemp) EXPECT_EQ(fs::path(kept).parent_path(), fs::path(AppPaths::recordingsWorkspace()));
        const std::vector<std::string> errorsTold =
            keptInTemp ? std::vector<std::string>{"ERROR Facade: Failed to promote recording artifacts", "ERROR Facade: Recording finished with error"}
                       : std::vector<std::string>{"ERROR Facade: Recording finished with error"};
        // Cut back: it holds pictures, nothing is left to cut.
        EXPECT_EQ(media::probeMoviePictures(kept).pictures, media::MoviePictures::some) << kept;
        auto more = capture::cutToLastCompleteBox(kept);
        ASSERT_TRUE(more.ok());
        EXPECT_EQ(*more, 0) << "the movie ends with a complete box";
        // The disk filled mid-box: the facade cut the file once; no backend read it, cut or not.
        ASSERT_EQ(logs.find("Facade", "Cut a movie back to its last complete part").size(), 1u);
        for (const char* backend : {"SCKBackend", "AVFBackend"})
            for (const char* unread : {"Asset loading error", "No video track found", "Final video track info"})
                EXPECT_TRUE(logs.find(backend, unread).empty()) << backend << ": " << unread;
        EXPECT_EQ(errorsIn(logs), errorsTold) << "one failure, told once";

        facade->recordingClosed("full");  // the UI lets go of the movie it was shown
        const auto recovered = startAgainWithRoom();
        ASSERT_EQ(recovered.size(), keptInTemp ? 1u : 0u) << "a movie kept in Temp is moved into Recordings by the next start";
        const std::string movie = keptInTemp ? recovered[0] : kept;
        auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(movie));
        ASSERT_TRUE(cursor.ok()) << "the cursor samples become its sidecar: " << cursor.error().description;
        EXPECT_FALSE(cursor->frames.empty());
        EXPECT_FALSE(exists(CursorJournal::journalPath(movie)));
        EXPECT_EQ(filesIn(AppPaths::tempDirectory()), std::vector<std::string>{}) << "nothing left behind in Temp";
        EXPECT_EQ(failures.size(), 1u) << "no second failure came later";
        EXPECT_EQ(errorsIn(logs), errorsTold);
    }
}

TEST_F(FullDiskTest, ARecordingThatKeptNoPictureLeavesNothingAndSaysTheDiskIsFull) {
    LogCapture logs;
    const auto failure = recordUntilFull(40'000, 640);
    waitForTheFailureLog(logs);
    EXPECT_EQ(errorsIn(logs), std::vector<std::string>{"ERROR Facade: Recording finished with error"});
    EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
    EXPECT_EQ(failure.find("path"), nullptr) << "no movie to show";
    EXPECT_EQ(filesIn(AppPaths::recordingsWorkspace()), std::vector<std::string>{});
    EXPECT_EQ(filesIn(AppPaths::tempDirectory()), std::vector<std::string>{});
    startAgainWithRoom();
    EXPECT_EQ(filesIn(AppPaths::recordingsWorkspace()), std::vector<std::string>{}) << "nothing to recover either";
    EXPECT_EQ(failures.size(), 1u) << "no second failure came later";
}

TEST_F(FullDiskTest, AMovieThatCannotBeCheckedForPicturesIsKeptWithItsSidecarsAndTheUserIsTold) {
    LogCapture logs;
    engine::EncodableValue failure;
    {
        PicturesProbeRefused<EMFILE> noDescriptors;
        failure = recordUntilFull(3'000'000, 160);
    }
    waitForTheFailureLog(logs);
    EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
    const std::string kept = text(failure, "path");
    ASSERT_FALSE(kept.empty()) << "kept, and its path told: " << text(failure, "error");
    EXPECT_NE(text(failure, "error").find("The movie is kept: whether it holds pictures could not be checked"), std::string::npos)
        << text(failure, "error");
    EXPECT_NE(text(failure, "error").find(std::strerror(EMFILE)), std::string::npos) << text(failure, "error");
    EXPECT_EQ(media::probeMoviePictures(kept).pictures, media::MoviePictures::some) << "what was recorded is there";
    EXPECT_TRUE(exists(metadataSidecarPath(kept))) << "its metadata";
    EXPECT_TRUE(exists(CursorSidecar::sidecarPath(kept)) || exists(CursorJournal::journalPath(kept))) << "its cursor samples";
    EXPECT_EQ(foundation::FileInUse::use(kept), foundation::FileUse::inUse) << "marked while it is shown";
    const auto unsure = logs.find("Facade", "Cannot tell whether a movie holds pictures; it is kept");
    ASSERT_EQ(unsure.size(), 1u);
    EXPECT_NE(LogCapture::contextField(unsure[0], "error").find(std::strerror(EMFILE)), std::string::npos);
    const auto told = logs.find("Facade", "Recording finished with error");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(LogCapture::contextField(told[0], "keptPath"), kept);
    EXPECT_EQ(LogCapture::contextField(told[0], "error"), text(failure, "error"));
}

TEST_F(FullDiskTest, WithRecordingsOnAFullDiskOfItsOwnTheMovieStaysInTempWithItsSidecarsUntilItCanMove) {
    SmallDisk recordings(root + "/recordings-disk", 4);
    if (!recordings.mounted()) GTEST_SKIP() << recordings.why();
    setenv("XDG_DATA_HOME", (recordings.folder() + "/data").c_str(), 1);
    fs::create_directories(AppPaths::recordingsWorkspace());
    recordings.fill(0);
    const std::string temp = AppPaths::tempDirectory();

    NoiseWindow noise(0, 0, 160, 90);
    ASSERT_TRUE(noise.ok());
    auto started = start({{"sessionId", "apart"}, {"frameRate", 30}});
    ASSERT_TRUE(pumpUntil([&] { return facade->state() == RecorderState::recording; }, 30000));
    pumpFor(1500);
    auto stopped = stop();
    ASSERT_TRUE(pumpUntil([&] { return stopped->answered() && facade->state() == RecorderState::idle; }, 60000));
    ASSERT_EQ(failures.size(), 1u);
    const engine::EncodableValue failure(failures.front());
    EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
    const std::string kept = text(failure, "path");
    ASSERT_EQ(fs::path(kept).parent_path(), fs::path(temp)) << text(failure, "error");
    EXPECT_EQ(media::probeMoviePictures(kept).pictures, media::MoviePictures::some);
    EXPECT_TRUE(exists(metadataSidecarPath(kept)));
    EXPECT_TRUE(exists(CursorSidecar::sidecarPath(kept)) || exists(CursorJournal::journalPath(kept)));
    EXPECT_EQ(filesIn(AppPaths::recordingsWorkspace()), std::vector<std::string>{}) << "no part of it in Recordings";
    // The clean-up of stale files, however old, leaves every file of a movie with pictures.
    const auto inTemp = filesIn(temp);
    EXPECT_EQ(removeStaleInProgressFiles(temp, AppPaths::recordingsWorkspace(), std::chrono::seconds(-60)), 0);
    EXPECT_EQ(filesIn(temp), inTemp);

    // The next start, with room in Recordings, moves it there with its sidecars.
    facade->recordingClosed("apart");
    recordings.unfill();
    auto again = ScreenRecorderFacade::create(*ud, cameras);
    Answer recovered(events, "recovered");
    again->recoveredRecordings(recovered.reply);
    ASSERT_TRUE(pumpUntil([&] { return recovered.answered(); }, 30000));
    ASSERT_TRUE(recovered.value && recovered.value->asList() && recovered.value->asList()->size() == 1u);
    const std::string moved = *recovered.value->asList()->front().asString();
    EXPECT_EQ(media::probeMoviePictures(moved).pictures, media::MoviePictures::some);
    EXPECT_TRUE(exists(metadataSidecarPath(moved)));
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(moved));
    ASSERT_TRUE(cursor.ok()) << cursor.error().description;
    EXPECT_EQ(filesIn(temp), std::vector<std::string>{}) << "nothing left behind in Temp";
}
