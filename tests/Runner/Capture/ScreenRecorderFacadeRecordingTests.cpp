// Recordings through the facade: a real one of the private display, the state machine, the
// start failures and the finish cases.
#include "Runner/Capture/FacadeFixture.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "support/FlockRefused.h"
#include "support/FreedHeap.h"
#include "support/PicturesProbeRefused.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Services/AppPaths.h"

#include <nlohmann/json.hpp>

#include <regex>

using namespace pelorin;
using namespace pelorin::test;
using privacy::AuthorizationStatus;
using privacy::MediaType;
using privacy::PrivacyAccess;
namespace keys = prefkeys;
namespace fs = std::filesystem;

namespace {

// As Pelorin's main does: one arena, set before any thread, so that the trims run.
const bool oneArenaFromTheStart = (foundation::useOneArena(), true);

// Gives the names of the outermost JSON keys in the order they stand in the text, which a parsed
// object need not keep. It goes by the indentation alone, so it needs text laid out with one key
// to a line and two spaces to a level.
std::vector<std::string> topLevelKeys(const std::string& text) {
    std::vector<std::string> keys;
    // With multiline, ^ matches at the start of each line. After exactly two spaces a quote must
    // follow: `  "frameRate": 30` gives frameRate, while a nested `    "x": 1` has a third space
    // there and gives nothing. A name with a digit or an underscore is passed over.
    std::regex key(R"re(^  "([A-Za-z]+)"\s*:)re", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

}  // namespace

// Runs on a real backend, since no scripted one is put in. The state checks directly after start()
// and stop() are made before any pumping, so the facade has to change state inside the call, while
// the replies come later and are waited for.
TEST_F(FacadeTest, DisplayRecordingFromStartToFinish) {
    REQUIRE_SOUND_SERVER();
    // Made before the start, so that a problem logged while starting also counts in the last
    // check.
    LogCapture logs;
    auto started = start({{"sessionId", "rec_1"}, {"frameRate", 30}});
    EXPECT_EQ(facade->state(), RecorderState::starting);
    ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 20000));
    ASSERT_FALSE(started->error) << started->code();
    const std::string path = started->text();
    const std::string recordings = AppPaths::recordingsWorkspace();
    EXPECT_TRUE(std::regex_match(path, std::regex(recordings + R"(/Pelorin-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.mov)"))) << path;
    EXPECT_LT(indexOf("recordingStarted:rec_1"), indexOf("reply:start"));
    EXPECT_FALSE(exists(path)) << "the final name exists only after the promotion";

    // While it records: the in-progress movie, its metadata sidecar and the cursor journal sit in Temp.
    ASSERT_TRUE(pumpUntil([&] { return filesIn(AppPaths::tempDirectory()).size() == 3u; }));
    // The indexes rely on names in alphabetical order: cursor.journal comes before meta.json, and
    // that before mov. A further kind of file beside the movie would shift them and also break the
    // wait for exactly three files above.
    const auto temp = filesIn(AppPaths::tempDirectory());
    EXPECT_TRUE(std::regex_match(temp[0], std::regex(R"(Pelorin-.*\.[0-9A-F-]{36}\.inprogress\.cursor\.journal)"))) << temp[0];
    EXPECT_TRUE(std::regex_match(temp[1], std::regex(R"(Pelorin-.*\.[0-9A-F-]{36}\.inprogress\.meta\.json)"))) << temp[1];
    EXPECT_TRUE(std::regex_match(temp[2], std::regex(R"(Pelorin-.*\.[0-9A-F-]{36}\.inprogress\.mov)"))) << temp[2];
    // Leaves enough recorded time for the duration check below, which asks for just over 0.5 s so
    // that a slow first picture does not matter.
    pumpFor(1500);

    auto stopped = stop();
    EXPECT_EQ(facade->state(), RecorderState::stopping);
    ASSERT_TRUE(pumpUntil([&] { return stopped->answered(); }, 30000));
    // No one took the name meanwhile, so the promotion keeps the path that the start already told.
    // When it is taken, the stop's path differs from the start's.
    EXPECT_EQ(stopped->text(), path);
    EXPECT_EQ(finalizedPath, path);
    EXPECT_LT(indexOf("recordingFinalized:rec_1"), indexOf("reply:stop"));
    EXPECT_EQ(facade->state(), RecorderState::idle);

    auto movie = capture::readMovieVideoTrack(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->width, 1920);
    EXPECT_GT(movie->durationSeconds, 0.5);
    EXPECT_TRUE(exists(AppPaths::replacingExtension(path, "cursor.json")));

    const std::string metaText = readFile(AppPaths::replacingExtension(path, "meta.json"));
    // The keys are checked in the raw text because decoding would lose their order. std::is_sorted
    // compares plain characters, so capitals would come before small letters.
    const auto keysInFile = topLevelKeys(metaText);
    EXPECT_TRUE(std::is_sorted(keysInFile.begin(), keysInFile.end())) << metaText;
    auto meta = decodeRecordingMetadata(metaText);
    ASSERT_TRUE(meta.ok()) << meta.error().description;
    // The sidecar already lay in Temp while the recording ran, before an end could be known. An
    // end time in it therefore shows that it was written again on the way to the finish.
    ASSERT_TRUE(meta->endedAt);
    EXPECT_LT(meta->startedAt, *meta->endedAt);
    EXPECT_EQ(meta->frameRate, 30);
    // Mode 0 goes with neither a window nor a crop; the start failure rows further down use 2 for
    // a window and 3 for an area.
    EXPECT_EQ(meta->displayMode, 0);
    EXPECT_FALSE(meta->cropRect);
    EXPECT_FALSE(meta->windowID);
    EXPECT_TRUE(filesIn(AppPaths::tempDirectory()).empty());
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(logs.problems(), std::vector<std::string>{}) << "a normal recording reports no problem";
}

// Marking files as in use is an extra, not a condition for recording: with flock refused for the
// whole test, start and stop must still succeed with a movie that reads. The only trace is one
// message from each of three places: the backend, the cursor recorder and the facade.
TEST_F(FacadeTest, WithoutFlockARecordingIsKeptAndTheWritersSayTheirFilesAreUnmarked) {
    REQUIRE_SOUND_SERVER();
    FlockRefused refused;
    for (const auto& [kind, category] : {std::pair{capture::CaptureBackendKind::full, "SCKBackend"},
                                         std::pair{capture::CaptureBackendKind::display, "AVFBackend"}}) {
        SCOPED_TRACE(category);
        capture::CaptureBackendSelection::setForcedBackend(kind);
        // A new capture for each backend, so that a message logged in the first turn cannot
        // satisfy the second. This matters for CursorRecorder and Facade, whose category is the
        // same in both turns.
        LogCapture logs;
        auto started = start({{"sessionId", "nolock"}, {"frameRate", 30}});
        ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 20000));
        ASSERT_FALSE(started->error) << started->code();
        pumpFor(500);
        auto stopped = stop();
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered(); }, 30000));
        ASSERT_FALSE(stopped->error) << stopped->code();
        EXPECT_TRUE(capture::readMovieVideoTrack(stopped->text()));
        for (const auto& [from, message] : {std::pair{category, "The movie could not be marked in use"},
                                            std::pair{"CursorRecorder", "The cursor journal could not be marked in use"},
                                            std::pair{"Facade", "Cannot mark the movie in use"}}) {
            SCOPED_TRACE(message);
            // Waited for rather than checked at once, because a log record may arrive after the
            // stop has been answered.
            EXPECT_TRUE(pumpUntil([&] { return !logs.find(from, message).empty(); }));
        }
    }
    // The backend is forced through a static call, so the choice outlasts the loop. It is cleared
    // for whatever runs next.
    capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
}

// A stop while the start still runs: the real backend starts, the facade stops it at once, and
// the overlay update of the start meets a stream already stopping. Nothing failed, so nothing
// is logged as an error.
TEST_F(FacadeTest, AStopWhileStartingLogsNoError) {
    capture::CaptureBackendSelection::setForcedBackend(capture::CaptureBackendKind::full);
    const bool compositing = CaptureBackendFactory::fullBackendAvailable() && capture::CaptureBackendSelection::fullCaptureSupported();
    if (!compositing) {
        // Cleared before the skip, because GTEST_SKIP returns from the test body and the reset at
        // its end would not be reached.
        capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
        GTEST_SKIP() << "no compositing on this X server";
    }
    LogCapture logs;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto started = start({{"sessionId", "quick"}, {"frameRate", 30}});
        ASSERT_EQ(facade->state(), RecorderState::starting);
        auto stopped = stop();
        // One facade serves all three turns, so waiting for the reply alone is not enough: a start
        // made before it is idle would be refused or answered with the running path instead of
        // beginning a new recording.
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered() && facade->state() == RecorderState::idle; }, 30000));
        // The early stop does not turn the start into a failure. The start is answered with its
        // path first, and the stop then gives the same path.
        EXPECT_FALSE(started->error) << started->code();
        EXPECT_FALSE(stopped->error) << stopped->code();
        EXPECT_EQ(stopped->text(), started->text());
    }
    capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
    // Only the ERROR level counts, so a warning about the hurried stop is allowed. Each entry
    // carries the error from the record's context, so that a failing comparison shows the cause as
    // well as the message.
    std::vector<std::string> errors;
    for (const auto& r : logs.records)
        if (LogCapture::field(r, "level") == "ERROR")
            errors.push_back(LogCapture::field(r, "category") + ": " + LogCapture::field(r, "message") + " (" +
                             LogCapture::contextField(r, "error") + ")");
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// The scripted backend reports only when a row tells it to, which holds the facade in a chosen
// state for as long as the row needs. Most replies are there when the report call returns, so
// those rows check them without pumping. All rows share one facade, so each has to bring it back
// to idle.
TEST_F(FacadeTest, StartAndStopStateMachine) {
    struct Case {
        const char* why;
        std::function<void(FacadeTest&)> run;
    };
    // Each row drives the scripted backend and checks the answers.
    const Case cases[] = {
        {"stop while idle", [](FacadeTest& t) { EXPECT_EQ(t.stop()->code(), "NOT_RECORDING"); }},
        {"second start before the output location is known",
         [](FacadeTest& t) {
             // Holds the backend at the point before it asks where to write. Until then there is
             // no path to give, so a second start is refused; after askForOutput() a third start
             // gets the path at once, although the first is still waiting for the backend to
             // report its start.
             t.useScriptedBackend(/*askForOutputOnStart=*/false);
             auto first = t.start();
             auto second = t.start();
             EXPECT_EQ(second->code(), "ALREADY_RECORDING");
             EXPECT_TRUE(t.failures.empty()) << "no failure map for a refused second start";
             t.scripted->askForOutput();
             auto third = t.start();
             EXPECT_TRUE(third->value) << "the known path answers as a success";
             EXPECT_EQ(t.facade->state(), RecorderState::starting);
             t.scripted->reportStarted();
             EXPECT_EQ(first->text(), third->text());
             t.stop();
             t.scripted->reportFinished();
         }},
        {"stop while starting waits for the finish",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             auto stopped = t.stop();
             EXPECT_FALSE(stopped->answered());
             // The stop is only remembered while the backend starts. It is passed on from within
             // reportStarted(), after the start has been answered, which is why the count goes
             // from 0 to 1 there.
             EXPECT_EQ(t.scripted->stops, 0);
             t.scripted->reportStarted();
             EXPECT_TRUE(started->value);
             EXPECT_EQ(t.facade->state(), RecorderState::stopping);
             EXPECT_EQ(t.scripted->stops, 1);
             t.scripted->reportFinished();
             EXPECT_EQ(stopped->text(), started->text());
             EXPECT_LT(t.indexOf("reply:start"), t.indexOf("reply:stop"));
         }},
        {"a second stop while starting answers the first with nothing",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             auto first = t.stop();
             auto second = t.stop();
             // While starting, the newest stop wins: the earlier one is answered with null at once
             // and the later one gets the path. The count at the end shows that the finish does
             // not answer the first a second time.
             EXPECT_TRUE(first->isNull());
             EXPECT_FALSE(second->answered());
             t.scripted->reportStarted();
             t.scripted->reportFinished();
             EXPECT_EQ(second->text(), started->text());
             EXPECT_EQ(first->count, 1);
         }},
        {"two stops while recording",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             t.scripted->reportStarted();
             auto first = t.stop();
             auto second = t.stop();
             // The other way round from two stops while starting: the first stop is already under
             // way and keeps its claim on the path, so the later one gets the null.
             EXPECT_TRUE(second->isNull());
             EXPECT_FALSE(first->answered());
             t.scripted->reportFinished();
             EXPECT_EQ(first->text(), started->text());
         }},
        {"start while recording answers the running path",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             t.scripted->reportStarted();
             EXPECT_EQ(t.start()->text(), started->text());
             t.stop();
             t.scripted->reportFinished();
         }},
        {"a failure while recording keeps the movie and says where",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             t.scripted->reportStarted();
             // After a failure the facade keeps a file only if it holds pictures or cannot be
             // checked, so this has to be a real movie. Tests whose backend finishes without an
             // error get by with plain text in the file.
             writeQuadrantMovie(*t.scripted->url, 64, 64, 10, 1.0);  // what was recorded plays
             auto stopped = t.stop();
             t.scripted->reportFinished(engine::ChannelError{"DISK_FULL", std::string("No space left"), {}});
             EXPECT_EQ(stopped->code(), "DISK_FULL") << "the stop tells what the failure map tells";
             EXPECT_EQ(stopped->error->message.value_or(""), "No space left");
             // The path is told twice, in the details of the stop's error and in the failure map,
             // and both must name the promoted file rather than the one in Temp.
             const auto* detailPath = stopped->error->details.find("path");
             EXPECT_TRUE(detailPath && detailPath->asString() && *detailPath->asString() == started->text());
             EXPECT_GE(t.indexOf("recordingFailed:finalize:DISK_FULL"), 0) << "the failure map says why";
             EXPECT_TRUE(t.exists(started->text())) << "the movie is still promoted";
             ASSERT_EQ(t.failures.size(), 1u);
             const engine::EncodableValue failure(t.failures[0]);
             ASSERT_TRUE(failure.find("path") && failure.find("path")->asString());
             EXPECT_EQ(*failure.find("path")->asString(), started->text());
         }},
        {"a start that fails removes the empty movie it left",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             t.writeFile(*t.scripted->url, "");
             // Calls the callback directly and passes no movie path, so the facade has to clean up
             // the file it had named for the output itself. The reply need not be there when the
             // callback returns, hence the wait.
             t.scripted->onFinished(std::nullopt, engine::ChannelError{"RECORDING_ERROR", std::string("No space left"), {}});
             ASSERT_TRUE(pumpUntil([&] { return started->answered(); }));
             EXPECT_EQ(started->code(), "RECORDING_ERROR");
             EXPECT_FALSE(t.exists(*t.scripted->url));
             EXPECT_TRUE(t.filesIn(AppPaths::tempDirectory()).empty());
             ASSERT_EQ(t.failures.size(), 1u);
             EXPECT_FALSE(engine::EncodableValue(t.failures[0]).find("path")) << "nothing was kept";
         }},
        {"a start that fails keeps what it left when that cannot be checked, and says where",
         [](FacadeTest& t) {
             t.useScriptedBackend();
             auto started = t.start();
             // These bytes are no movie, yet they must survive: a check that could not run says
             // nothing about the content, and the facade then keeps the file rather than risk
             // losing a recording.
             t.writeFile(*t.scripted->url, std::string(4096, 'm'));
             {
                 // The refusal has to last until the start is answered, because the check for
                 // pictures may run after the callback has returned. Ending the block earlier
                 // could let the check succeed and the file be removed.
                 PicturesProbeRefused<EMFILE> noDescriptors;
                 t.scripted->onFinished(std::nullopt, engine::ChannelError{"RECORDING_ERROR", std::string("No space left"), {}});
                 ASSERT_TRUE(pumpUntil([&] { return started->answered(); }));
             }
             EXPECT_EQ(started->code(), "RECORDING_ERROR");
             ASSERT_EQ(t.failures.size(), 1u);
             const engine::EncodableValue failure(t.failures[0]);
             ASSERT_TRUE(failure.find("path") && failure.find("path")->asString()) << "kept, and told where";
             EXPECT_EQ(t.readFile(*failure.find("path")->asString()), std::string(4096, 'm'));
             EXPECT_NE(failure.find("error")->asString()->find(std::strerror(EMFILE)), std::string::npos);
         }},
    };
    // An ASSERT that fails inside a row returns from that row's lambda only, so the loop still
    // checks the state and clears events, failures and the backend override before the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.run(*this);
        EXPECT_EQ(facade->state(), RecorderState::idle);
        events.clear();
        failures.clear();
        CaptureBackendFactory::overrideForTesting({});
    }
}

// Each row spoils one condition that the start checks before it makes a backend. The start must
// then answer with that condition's code, send one failure map and go back to idle.
TEST_F(FacadeTest, StartFailuresAnswerTheirCodeAndSendTheFailureMap) {
    struct Case {
        const char* why;
        std::function<void(FacadeTest&)> arrange;
        const char* code;
    };
    const Case cases[] = {
        {"screen recording not granted", [](FacadeTest&) { PrivacyAccess::overrideScreenCaptureForTesting([] { return false; }); },
         "SCREEN_RECORDING_PERMISSION"},
        {"window mode without a window", [](FacadeTest& t) { t.ud->setInteger(keys::kDisplayTargetMode, 2); },
         "NO_WINDOW_SELECTED"},
        {"window mode with a closed window",
         [](FacadeTest& t) {
             t.ud->setInteger(keys::kDisplayTargetMode, 2);
             auto r = std::make_unique<Answer>(t.events, "set");
             t.facade->setAppWindowTarget(0x7ffffff0, r->reply);
         },
         "WINDOW_NOT_AVAILABLE"},
        {"area mode without an area", [](FacadeTest& t) { t.ud->setInteger(keys::kDisplayTargetMode, 3); }, "NO_AREA_SELECTED"},
        {"area stored on display 0",
         [](FacadeTest& t) {
             t.ud->setInteger(keys::kDisplayTargetMode, 3);
             t.facade->prefs().setAreaRect(gfx::Rect{0, 0, 100, 100});
         },
         "NO_AREA_SELECTED"},
        {"Recordings folder cannot be made",
         [](FacadeTest& t) {
             // The start-up scan and the recovery make the folder in the background: wait for
             // both, then block it.
             const std::string folder = t.root + "/data/com.vrel.pelorin/Recordings";
             // The background work must be over before the folder is replaced by a file, or it
             // could make the folder again and the start would succeed.
             Answer recovered(t.events, "recovered");
             t.facade->recoveredRecordings(recovered.reply);
             ASSERT_TRUE(pumpUntil([&] { return recovered.answered() && t.exists(folder); }, 30000));
             std::filesystem::remove_all(folder);
             t.writeFile(folder);
         },
         "OUTPUT_URL_ERROR"},
        {"microphone chosen without access",
         [](FacadeTest& t) {
             t.ud->setString(keys::kAudioDeviceId, "pelorin_mic");
             PrivacyAccess::overrideStatusForTesting(MediaType::audio, [] { return AuthorizationStatus::denied; });
         },
         "MICROPHONE_PERMISSION_REQUIRED"},
        {"linked cursor highlight without accessibility",
         [](FacadeTest& t) {
             t.ud->setBool(keys::kCursorEnabled, true);
             PrivacyAccess::overrideAccessibilityForTesting([] { return false; });
         },
         "ACCESSIBILITY_PERMISSION_REQUIRED"},
        {"linked camera overlay with camera access denied",
         [](FacadeTest& t) {
             t.ud->setBool(keys::kOverlayEnabled, true);
             PrivacyAccess::overrideStatusForTesting(MediaType::video, [] { return AuthorizationStatus::denied; });
         },
         "CAMERA_PERMISSION_DENIED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        failures.clear();
        events.clear();
        // The backend object is made only when a recording starts; useScriptedBackend() just
        // prepares for it. Dropping the previous one lets the check below tell whether this row
        // got as far as making its own.
        scripted.reset();
        useScriptedBackend();
        c.arrange(*this);
        auto started = start({{"sessionId", "s9"}});
        ASSERT_TRUE(pumpUntil([&] { return started->answered(); }));
        EXPECT_EQ(started->code(), c.code);
        // Only OUTPUT_URL_ERROR explains itself in words. For the other codes the message must be
        // present and empty: a missing one reads as "x", which is not empty, and fails the
        // comparison.
        EXPECT_EQ(started->error->message.value_or("x").empty(), std::string(c.code) != "OUTPUT_URL_ERROR");
        ASSERT_EQ(failures.size(), 1u);
        // The whole map is compared, so an extra entry fails as well, such as a path to a movie
        // that was never made.
        EXPECT_EQ(engine::EncodableValue(failures[0]),
                  engine::EncodableValue(engine::EncodableMap{{"type", "recordingFailed"},
                                                              {"sessionId", "s9"},
                                                              {"stage", "start"},
                                                              {"code", c.code},
                                                              {"error", started->error->message.value_or("")}}));
        EXPECT_FALSE(scripted) << "no backend was started";
        EXPECT_EQ(facade->state(), RecorderState::idle);
        // Back to a clean slate for the next row.
        for (const char* k : {keys::kDisplayTargetMode, keys::kAudioDeviceId, keys::kCursorEnabled, keys::kOverlayEnabled,
                              keys::kAreaRect, keys::kSelectedAppWindowID})
            ud->removeObject(k);
        // Takes away the plain file that one row put in the folder's place. It also accepts an
        // empty folder or nothing at all, but throws on a folder with contents, so no row may
        // leave a file in Recordings.
        std::filesystem::remove(root + "/data/com.vrel.pelorin/Recordings");
        // Rebuilds the fixture by hand so that the next row gets a new facade. SetUp comes last,
        // which leaves gtest's own TearDown after the test a complete fixture to take down.
        TearDown();
        SetUp();
    }
}

// The backend finishes without ever reporting its start, while a stop is already waiting. Both
// replies have to be given, and the failure belongs to the start stage, not to finalize.
TEST_F(FacadeTest, BackendFinishesWhileStarting) {
    struct Case {
        const char* why;
        std::optional<engine::ChannelError> error;
        const char* startCode;
    };
    const Case cases[] = {
        {"its own channel error reaches the start reply",
         engine::ChannelError{"WINDOW_NOT_AVAILABLE", std::string(), {}}, "WINDOW_NOT_AVAILABLE"},
        {"a finish without error still fails the start", std::nullopt, "RECORDING_ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        useScriptedBackend();
        auto started = start({{"sessionId", "s2"}});
        auto stopped = stop();
        // The file needs real pictures, since a failed start removes a file found to have none and
        // the promotion checked below would not happen.
        writeQuadrantMovie(*scripted->url, 64, 64, 10, 1.0);
        scripted->reportFinished(c.error);
        EXPECT_EQ(started->code(), c.startCode);
        EXPECT_GE(indexOf(std::string("recordingFailed:start:") + c.startCode), 0);
        EXPECT_TRUE(stopped->answered()) << "no reply is left unanswered";
        EXPECT_EQ(facade->state(), RecorderState::idle);
        EXPECT_EQ(filesIn(AppPaths::tempDirectory()).size(), 0u) << "the movie is promoted all the same";
        // The count takes in more than the movie: what belongs to it moves along. The folder is
        // emptied at the end of each turn so that the next count starts from zero.
        EXPECT_EQ(filesIn(AppPaths::recordingsWorkspace()).size(), 2u);
        events.clear();
        failures.clear();
        for (const auto& f : filesIn(AppPaths::recordingsWorkspace())) std::filesystem::remove(AppPaths::recordingsWorkspace() + "/" + f);
    }
}

// What a recording freed goes back to the system once it has settled (a scripted backend: no
// recording pipeline of its own asks for a trim).
TEST_F(FacadeTest, ASettledRecordingReturnsFreedMemory) {
    REQUIRE_GLIBC_HEAP();
    ASSERT_TRUE(oneArenaFromTheStart && foundation::usesOneArena());
    useScriptedBackend();
    auto started = start();
    scripted->reportStarted();
    FreedHeap freed;
    freed.free();
    // Trims asked for earlier must be finished first. One that ran later could give the memory
    // back and make the test pass without the recording having asked for anything.
    ASSERT_TRUE(waitForAskedTrims(kMinuteMs)) << "the trim queue did not answer";
    // The baseline: over 90 % of the freed memory is still held while recording, so its return
    // after the finish can be put down to the recording settling.
    ASSERT_GT(freed.residentShare(), 0.9) << "a trim no one asked for";
    auto stopped = stop();
    scripted->reportFinished();
    ASSERT_TRUE(stopped->value) << stopped->code();
    EXPECT_TRUE(freed.waitUntilGivenBack(kMinuteMs)) << "the recording settled without returning freed memory";
}

TEST_F(FacadeTest, NoArgumentMapRecordsWithDefaultsAndSendsNoSessionEvents) {
    useScriptedBackend();
    auto a = std::make_unique<Answer>(events, "start");
    facade->startRecording(nullptr, a->reply);
    // Stops the test here if no backend was made, because the lines below read its config through
    // this pointer.
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->config->frameRate, 60);
    EXPECT_FALSE(scripted->config->includeSystemAudio);
    scripted->reportStarted();
    EXPECT_TRUE(a->value);
    EXPECT_EQ(indexOf("recordingStarted"), -1);
    auto s = stop();
    // Without an argument map there is no session id, so no failure map is sent even for a real
    // failure. The stop's reply is then the one place where the caller learns of it, with the
    // backend's code unchanged.
    scripted->reportFinished(engine::ChannelError{"X", std::string("boom"), {}});
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(s->code(), "X");
}

TEST_F(FacadeTest, PromotionTakesTheNextCounterWhenTheNameWasTakenMeanwhile) {
    useScriptedBackend();
    ud->setString(keys::kFileNameTemplate, "take");
    auto started = start();
    scripted->reportStarted();
    EXPECT_EQ(started->text(), AppPaths::recordingsWorkspace() + "/take.mov");
    // The start tells a name but makes no file under it, so someone else can take it while the
    // recording runs. The promotion must not overwrite that file and goes on to take-001, which
    // makes the path told at the start out of date: what counts is the stop's reply.
    writeFile(AppPaths::recordingsWorkspace() + "/take.mov", "someone else's");
    auto stopped = stop();
    scripted->reportFinished();
    EXPECT_EQ(stopped->text(), AppPaths::recordingsWorkspace() + "/take-001.mov");
    EXPECT_EQ(finalizedPath, stopped->text());
    EXPECT_EQ(readFile(AppPaths::recordingsWorkspace() + "/take.mov"), "someone else's");
    EXPECT_EQ(readFile(stopped->text()), "movie");
}

TEST_F(FacadeTest, TheMovieIsMarkedInUseUntilItIsPromoted) {
    useScriptedBackend();
    auto started = start();
    scripted->reportStarted();
    // The mark keeps others off the file while it is written in Temp. A successful promotion gives
    // it up, whereas a movie that could not be moved stays marked while it is offered to the UI.
    EXPECT_EQ(foundation::FileInUse::use(*scripted->url), foundation::FileUse::inUse);
    auto stopped = stop();
    scripted->reportFinished();
    EXPECT_EQ(stopped->text(), started->text());
    EXPECT_EQ(foundation::FileInUse::use(started->text()), foundation::FileUse::free);
}

TEST_F(FacadeTest, AMovieThatCannotBeMovedIntoRecordingsIsAFailureThatSaysWhereItIsKept) {
    useScriptedBackend();
    auto started = start();
    scripted->reportStarted();
    const std::string inProgress = *scripted->url;
    // Recordings cannot take the movie (as when its file system is full).
    const std::string rec = AppPaths::recordingsWorkspace();
    fs::remove_all(rec);
    // A plain file under the folder's name makes the move fail without needing a full disk. The
    // backend itself finishes without an error, so the RECORDING_ERROR below comes from the
    // promotion alone.
    writeFile(rec, "a file where the folder was");
    auto stopped = stop();
    scripted->reportFinished();
    EXPECT_EQ(stopped->code(), "RECORDING_ERROR");
    const auto* detailPath = stopped->error->details.find("path");
    ASSERT_TRUE(detailPath && detailPath->asString());
    EXPECT_EQ(*detailPath->asString(), inProgress);
    EXPECT_EQ(readFile(inProgress), "movie") << "kept in Temp for the next start";
    EXPECT_FALSE(finalizedPath) << "not told as saved";
    ASSERT_EQ(failures.size(), 1u);
    const engine::EncodableValue failure(failures[0]);
    ASSERT_TRUE(failure.find("path") && failure.find("path")->asString());
    EXPECT_EQ(*failure.find("path")->asString(), inProgress);
    EXPECT_EQ(foundation::FileInUse::use(inProgress), foundation::FileUse::inUse) << "still offered to the UI";
    // The obstacle goes first, or the next start would already fail with OUTPUT_URL_ERROR.
    fs::remove(rec);
    auto again = start({{"sessionId", "s2"}});
    // Checked without reporting a start: the mark is given up as soon as a new recording begins,
    // not when it runs or ends.
    EXPECT_EQ(foundation::FileInUse::use(inProgress), foundation::FileUse::free) << "a new recording: no longer offered";
}

TEST_F(FacadeTest, RelaunchWaitsForTheRecordingAndSurvivesAFailedLaunch) {
    useScriptedBackend();
    auto started = start();
    scripted->reportStarted();
    // Asked for during a recording, the relaunch first acts as a stop. The new instance is
    // launched only after the backend has finished and the movie is promoted, and this instance
    // ends after that.
    facade->relaunchApp();
    EXPECT_EQ(facade->state(), RecorderState::stopping);
    EXPECT_EQ(launches, 0);
    scripted->reportFinished();
    EXPECT_TRUE(exists(started->text())) << "the recording is kept";
    EXPECT_EQ(launches, 1);
    ASSERT_TRUE(pumpUntil([&] { return terminations == 1; }));

    LogCapture logs;
    launchSucceeds = false;
    facade->relaunchApp();
    EXPECT_EQ(launches, 2);
    // That something does not happen cannot be waited for, so a late termination gets 100 ms to
    // show itself. The count stays at 1, from the first relaunch.
    pumpFor(100);
    EXPECT_EQ(terminations, 1) << "the running instance stays";
    ASSERT_TRUE(pumpUntil([&] { return !logs.find("Facade", "Relaunch failed: the new instance could not be started").empty(); }));
}
