// Recordings on a disk that is full, or all but full, over the channel the UI calls. A start:
// either backend tells DISK_FULL (as the start's answer when the movie could not be begun),
// leaves no movie behind, and a later start with room records. A stop whose last writes find the
// disk full: its answer tells the same failure as the event, DISK_FULL.
#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Media/MoviePictures.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Channels/SmallDiskWorkspace.h"
#include "tests/Frameworks/Capture/VideoTestSupport.h"

#include <filesystem>

using namespace pelorin;
using namespace pelorin::test;
using capture::CaptureBackendKind;
using capture::CaptureBackendSelection;
namespace fs = std::filesystem;

namespace {

class FullDiskRecordingTest : public SmallDiskWorkspaceTest {
public:
    void TearDown() override {
        CaptureBackendSelection::setForcedBackend(std::nullopt);
        SmallDiskWorkspaceTest::TearDown();
    }

    // Every file under the Recordings and Temp folders.
    static std::vector<std::string> movieFolderFiles() {
        std::vector<std::string> out;
        for (const std::string& folder : {AppPaths::recordingsWorkspace(), AppPaths::tempDirectory()}) {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(folder, ec))
                if (!e.is_directory()) out.push_back(e.path().string());
        }
        return out;
    }

    // The workflow events `app` gets, from before its start-up recovery ends; that recovery
    // writes to the disk too, so it is waited for before the disk fills.
    static std::vector<engine::EncodableValue>& workflowEventsAfterRecovery(ProbeApp& app) {
        auto& workflow = app.listen("com.pelorin/workflow/events");
        const auto recovered = app.call("getRecoveredRecordings");
        EXPECT_FALSE(recovered.error) << recovered.code();
        return workflow;
    }
    // The first "recordingFailed" event in `events`, or null.
    static const engine::EncodableValue* failureIn(const std::vector<engine::EncodableValue>& events) {
        for (const auto& e : events)
            if (e.find("type") && *e.find("type")->asString() == "recordingFailed") return &e;
        return nullptr;
    }
    static std::string text(const engine::EncodableValue* map, const char* key) {
        const auto* v = map ? map->find(key) : nullptr;
        return v && v->asString() ? *v->asString() : std::string();
    }

    // A movie being written in Temp already holds a picture.
    static bool aMovieHoldsAPicture() {
        for (const auto& f : movieFolderFiles())
            if (fs::path(f).extension() == ".mov" && media::probeMoviePictures(f).pictures == media::MoviePictures::some)
                return true;
        return false;
    }
};

const char* nameOf(CaptureBackendKind kind) { return kind == CaptureBackendKind::full ? "compositing" : "pipeline"; }

}  // namespace

TEST_F(FullDiskRecordingTest, AStartOnAFullDiskIsToldAsDiskFullOnEitherBackendAndLeavesNoMovie) {
    ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto& workflow = workflowEventsAfterRecovery(app);
    ASSERT_FALSE(HasFailure());
    // A picture that needs many times the room left.
    NoiseWindow noise(0, 0, 640, 360);
    ASSERT_TRUE(noise.ok());
    auto failure = [&] { return failureIn(workflow); };

    const uint64_t kFreeBytes[] = {0, 4'000, 40'000, 60'000};
    int session = 0;
    for (const CaptureBackendKind kind : {CaptureBackendKind::display, CaptureBackendKind::full}) {
        CaptureBackendSelection::setForcedBackend(kind);
        for (const uint64_t free : kFreeBytes) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " backend, " + std::to_string(free / 1000) + " KB free");
            disk->fill(free);
            workflow.clear();
            const std::string id = "full_" + std::to_string(++session);
            auto started = app.send("startRecording", args({{"sessionId", id}, {"frameRate", 30}}));
            ASSERT_TRUE(pumpUntil([&] { return started->answered() && failure(); }, 120000))
                << "the start was not answered, or no failure was told";
            EXPECT_EQ(text(failure(), "code"), "DISK_FULL") << text(failure(), "error");
            if (started->error) {
                EXPECT_EQ(started->code(), "DISK_FULL") << started->message();
                EXPECT_EQ(text(failure(), "stage"), "start");
            } else {
                // The header still fitted: the first picture then found the disk full.
                EXPECT_GT(free, 0u) << "a movie began on a disk without room";
            }
            EXPECT_EQ(failure()->find("path"), nullptr) << "no movie to show";
            ASSERT_TRUE(pumpUntil([&] { return movieFolderFiles().empty(); }, 120000))
                << "left behind: " << (movieFolderFiles().empty() ? std::string() : movieFolderFiles().front());
            disk->unfill();
        }

        // With room again the same app records.
        SCOPED_TRACE(std::string(nameOf(kind)) + " backend with room");
        auto started = app.send("startRecording", args({{"sessionId", "room_" + std::to_string(++session)}, {"frameRate", 30}}));
        ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 120000)) << "the start with room was not answered";
        ASSERT_FALSE(started->error) << started->code() << ": " << started->message();
        ASSERT_TRUE(pumpUntil(aMovieHoldsAPicture, 120000)) << "no picture reached the movie";
        auto stopped = app.send("stopRecording");
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered(); }, 120000)) << "the stop was not answered";
        ASSERT_FALSE(stopped->error) << stopped->code() << ": " << stopped->message();
        ASSERT_TRUE(stopped->value && stopped->value->asString()) << "the stop names the movie";
        EXPECT_EQ(media::probeMoviePictures(*stopped->value->asString()).pictures, media::MoviePictures::some);
        app.call("previewClose", args({{"sessionId", "room_" + std::to_string(session)}}));
        for (const auto& f : movieFolderFiles()) fs::remove(f);
    }
}

// The stop is sent while the disk still has room and the disk fills before the native side reads
// it: the movie's last pictures and its end find no room. The stop's answer and the event tell
// one failure: DISK_FULL, with the same text and the same kept movie.
TEST_F(FullDiskRecordingTest, AStopWhoseLastWritesFindTheDiskFullAnswersDiskFullAsTheEventTellsIt) {
    ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto& workflow = workflowEventsAfterRecovery(app);
    ASSERT_FALSE(HasFailure());
    // Pictures that need more room than the page a movie may still have spare.
    NoiseWindow noise(0, 0, 160, 90);
    ASSERT_TRUE(noise.ok());
    int session = 0;
    for (const CaptureBackendKind kind : {CaptureBackendKind::display, CaptureBackendKind::full}) {
        SCOPED_TRACE(std::string(nameOf(kind)) + " backend");
        CaptureBackendSelection::setForcedBackend(kind);
        workflow.clear();
        const std::string id = "stop_" + std::to_string(++session);
        auto started = app.send("startRecording", args({{"sessionId", id}, {"frameRate", 30}}));
        ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 120000)) << "the start was not answered";
        ASSERT_FALSE(started->error) << started->code() << ": " << started->message();
        ASSERT_TRUE(pumpUntil(aMovieHoldsAPicture, 120000)) << "no picture reached the movie";
        ASSERT_EQ(failureIn(workflow), nullptr) << "the disk filled before the stop: " << text(failureIn(workflow), "error");

        auto stopped = app.send("stopRecording");
        disk->fill(0);
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered() && failureIn(workflow); }, 120000))
            << "the stop was not answered, or no failure was told";
        const auto* failure = failureIn(workflow);
        EXPECT_EQ(text(failure, "code"), "DISK_FULL") << text(failure, "error");
        EXPECT_EQ(text(failure, "stage"), "finalize");
        ASSERT_TRUE(stopped->error) << "the stop answered a success";
        EXPECT_EQ(stopped->code(), text(failure, "code")) << stopped->message();
        EXPECT_EQ(stopped->message(), text(failure, "error"));
        EXPECT_EQ(text(&stopped->error->details, "path"), text(failure, "path")) << "the same kept movie";

        app.call("previewClose", args({{"sessionId", id}}));
        disk->unfill();
        for (const auto& f : movieFolderFiles()) fs::remove(f);
    }
}
