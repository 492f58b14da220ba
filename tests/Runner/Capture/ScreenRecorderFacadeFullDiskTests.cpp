// Real recordings of a changing screen onto a small disk that Temp and Recordings share and that
// stays full: what was recorded before the disk filled is kept, cut back to what plays, with its
// cursor samples; a recording that kept no picture leaves nothing and says the disk is full.
#include "Runner/Capture/FacadeFixture.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Capture/MovieTailRepair.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Services/AppPaths.h"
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
        EXPECT_TRUE(pumpUntil([&] { return !failures.empty() && facade->state() == RecorderState::idle; }, 120000))
            << "the full disk ends the recording";
        pumpFor(200);
        EXPECT_EQ(failures.size(), 1u) << "one failure, told once";
        return failures.empty() ? engine::EncodableValue() : engine::EncodableValue(failures.front());
    }
    // A later start of the native side, with room again; waits for its start-up recovery.
    void startAgainWithRoom() {
        disk->unfill();
        auto again = ScreenRecorderFacade::create(*ud, cameras);
        Answer recovered(events, "recovered");
        again->recoveredRecordings(recovered.reply);
        EXPECT_TRUE(pumpUntil([&] { return recovered.answered(); }, 30000));
    }
    // The place of the first record with this category and message; past the end when none.
    static size_t indexIn(const LogCapture& logs, const char* category, const char* message) {
        size_t i = 0;
        for (; i < logs.records.size(); ++i)
            if (LogCapture::field(logs.records[i], "category") == category && LogCapture::field(logs.records[i], "message") == message)
                break;
        return i;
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
        fs::remove_all(AppPaths::recordingsWorkspace());
        LogCapture logs;
        const auto failure = recordUntilFull(3'000'000, 160);
        EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
        EXPECT_EQ(text(failure, "stage"), "finalize");
        const std::string kept = text(failure, "path");
        ASSERT_FALSE(kept.empty()) << "the movie up to the full disk is kept";
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(AppPaths::recordingsWorkspace()));
        // Cut back before anything read it: it plays at once, nothing is left to cut.
        EXPECT_TRUE(RecordingFiles::plays(kept)) << kept;
        auto more = capture::cutToLastCompleteBox(kept);
        ASSERT_TRUE(more.ok());
        EXPECT_EQ(*more, 0) << "the movie ends with a complete box";
        // The disk filled mid-box: the file was cut once, and before the backend read it.
        ASSERT_EQ(logs.find("Facade", "Cut a movie back to its last complete part").size(), 1u);
        if (kind == capture::CaptureBackendKind::full) {
            EXPECT_LT(indexIn(logs, "Facade", "Cut a movie back to its last complete part"), indexIn(logs, "SCKBackend", "Finished"));
        }
        for (const char* unread : {"Asset loading error", "No video track found"})
            EXPECT_TRUE(logs.find("SCKBackend", unread).empty()) << unread;
        EXPECT_EQ(errorsIn(logs), std::vector<std::string>{"ERROR Facade: Recording finished with error"})
            << "one failure, told once";

        startAgainWithRoom();
        auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(kept));
        ASSERT_TRUE(cursor.ok()) << "the cursor samples become its sidecar: " << cursor.error().description;
        EXPECT_FALSE(cursor->frames.empty());
        EXPECT_FALSE(exists(CursorJournal::journalPath(kept)));
        EXPECT_EQ(filesIn(AppPaths::tempDirectory()), std::vector<std::string>{}) << "nothing left behind in Temp";
    }
}

TEST_F(FullDiskTest, ARecordingThatKeptNoPictureLeavesNothingAndSaysTheDiskIsFull) {
    LogCapture logs;
    const auto failure = recordUntilFull(40'000, 640);
    EXPECT_EQ(errorsIn(logs), std::vector<std::string>{"ERROR Facade: Recording finished with error"});
    EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
    EXPECT_EQ(failure.find("path"), nullptr) << "no movie to show";
    EXPECT_EQ(filesIn(AppPaths::recordingsWorkspace()), std::vector<std::string>{});
    EXPECT_EQ(filesIn(AppPaths::tempDirectory()), std::vector<std::string>{});
    startAgainWithRoom();
    EXPECT_EQ(filesIn(AppPaths::recordingsWorkspace()), std::vector<std::string>{}) << "nothing to recover either";
}
