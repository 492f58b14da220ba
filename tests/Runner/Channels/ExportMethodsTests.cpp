// Processing, export and zoom methods over the channel, on a real recording of the private
// display: the export's answer, its progress calls to the UI and the decoded file; cancelling;
// bad input; an export that cannot be synced to the disk; the composition and the zoom segments
// routed to the facade.
#include "Runner/Capture/ExportProbe.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Preview/PreviewSlots.h"
#include "Runner/Services/AppPaths.h"
#include "support/FileSteps.h"
#include "support/TempFiles.h"

#include "Frameworks/Foundation/UserDefaults.h"

#include "Frameworks/Media/MovieFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
using engine::EncodableValue;
using test::args;
namespace fs = std::filesystem;

namespace {

// Whatever an earlier run left is deleted first, so counts of files in the folder start at zero. A
// folder that does not exist yet is no error for remove_all.
std::string freshFolder(const std::string& name) {
    const auto path = test::tempFile("exportmethods", name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// Values keep the order in which the calls arrived, so back() is the latest progress. Arguments
// that are not numbers are skipped here, which is why the range check in the first test walks the
// calls themselves.
std::vector<double> progressValues(const test::ProbeApp& app) {
    std::vector<double> values;
    for (const auto& c : app.callsNamed("updateExportProgress"))
        if (auto v = c.arguments.asNumber()) values.push_back(*v);
    return values;
}

size_t partialFiles(const std::string& dir) {
    size_t n = 0;
    // The comparison binds tighter than +=, so each name containing ".export-" adds 1 and each
    // other name adds 0. Subfolders are not entered.
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".export-") != std::string::npos;
    return n;
}

// The preference that keeps the originals after an export is off while it lives.
struct OriginalsNotKept {
    // Member initialisers run before the constructor's body, so this holds the value from before
    // false is written. It is empty if the preference was not set, and the destructor then hands
    // back a JSON null.
    std::optional<nlohmann::json> before = foundation::UserDefaults::standard().objectForKey(prefkeys::kKeepOriginals);
    OriginalsNotKept() { foundation::UserDefaults::standard().setBool(prefkeys::kKeepOriginals, false); }
    ~OriginalsNotKept() { foundation::UserDefaults::standard().set(prefkeys::kKeepOriginals, before.value_or(nullptr)); }
};

}  // namespace

// One recording feeds every stage: the path answered by stopRecording is the input for the zoom
// segments, the composition and the export. The early ASSERTs matter because later stages
// dereference what earlier ones answered.
TEST(ExportMethods, ARealRecordingExportsWithProgressAndDecodes) {
    REQUIRE_SOUND_SERVER();
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto started = app.send("startRecording", args({{"sessionId", "exp_1"}, {"frameRate", 30}}));
    ASSERT_TRUE(test::pumpUntil([&] { return started->answered(); }, 20000));
    ASSERT_FALSE(started->error) << started->code();
    // Records for about 1.2 s, which leaves room for the check below that the exported movie is
    // longer than 0.5 s.
    test::pumpFor(1200);
    auto stopped = app.send("stopRecording");
    ASSERT_TRUE(test::pumpUntil([&] { return stopped->answered(); }, 30000));
    ASSERT_TRUE(stopped->value && stopped->value->asString());
    const std::string raw = *stopped->value->asString();
    ASSERT_TRUE(fs::exists(raw));

    // The automatic zoom segments of the recording (beside it: its cursor sidecar).
    auto zoom = app.call("getZoomSegments", args({{"videoPath", raw}}));
    ASSERT_TRUE(zoom.value && zoom.value->asList()) << "a list, even when the pointer never changed";

    // The preview's composition is answered with the path and held for a view.
    PreviewSlots::pendingPreviewParams().reset();
    auto processed = app.call("processVideo", args({{"path", raw}, {"padding", 16.0}, {"resolutionPreset", "p1080"},
                                                    {"layoutPreset", "square11"}}));
    EXPECT_EQ(processed.value, EncodableValue(raw));
    // The answer and the held parameters need not arrive together, so the slot is waited for. It
    // was emptied before the call, so a value in it can only come from this composition.
    ASSERT_TRUE(test::pumpUntil([] { return PreviewSlots::pendingPreviewParams().has_value(); }));
    EXPECT_EQ(PreviewSlots::pendingPreviewParams()->padding, 16);
    EXPECT_EQ(PreviewSlots::pendingPreviewParams()->targetWidth, 1080);
    // The slot is static and outlives this test's app, so it is emptied again for whoever reads it
    // next.
    PreviewSlots::pendingPreviewParams().reset();

    const auto out = freshFolder("real");
    // The name asks for .mov and the format for mp4. The format wins: "take.mov" is answered and
    // written as "take.mp4".
    auto exported = app.send("exportVideo", args({{"path", raw}, {"directoryOverride", out}, {"filename", "take.mov"},
                                                  {"format", "mp4"}, {"codec", "h264"}, {"resolutionPreset", "p1080"},
                                                  {"layoutPreset", "square11"}, {"sessionId", "exp_1"}}));
    ASSERT_TRUE(test::pumpUntil([&] { return exported->answered(); }, 120000));
    ASSERT_FALSE(exported->error) << exported->message();
    EXPECT_EQ(exported->value, EncodableValue(out + "/take.mp4"));
    auto movie = test::ffprobe(out + "/take.mp4");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->videoCodec, "h264");
    // p1080 with the square layout gives 1080 by 1080, whatever the shape of the recorded display.
    EXPECT_EQ(movie->width, 1080);
    EXPECT_EQ(movie->height, 1080);
    EXPECT_GT(movie->duration, 0.5);

    // The last progress call may still be on its way when the answer is in, so the final 1.0 is
    // waited for.
    ASSERT_TRUE(test::pumpUntil([&] { return !progressValues(app).empty() && progressValues(app).back() == 1.0; }));
    for (const auto& c : app.callsNamed("updateExportProgress")) {
        ASSERT_TRUE(c.arguments.asNumber()) << "a bare number, not a map";
        EXPECT_GE(*c.arguments.asNumber(), 0.0);
        EXPECT_LE(*c.arguments.asNumber(), 1.0);
    }
    EXPECT_TRUE(fs::exists(raw)) << "originals are kept by default";
}

TEST(ExportMethods, CancelBadInputAndAnswersOnce) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    const auto dir = freshFolder("cancel");
    const std::string raw = dir + "/long.mov";
    // A long source scaled up to p2160 keeps the export busy long enough to be cancelled midway.
    test::writeQuadrantMovie(raw, 640, 360, 30, 6.0);

    auto cancelIdle = app.call("cancelExport");
    EXPECT_TRUE(cancelIdle.value && cancelIdle.value->isNull()) << "nothing running: answered with no value";

    auto running = app.send("exportVideo", args({{"path", raw}, {"directoryOverride", dir}, {"filename", "slow"},
                                                 {"resolutionPreset", "p2160"}}));
    // Progress above 0 shows that frames are being written. Cancelling earlier could come before
    // the partial file exists, and the count of 1 below would fail.
    ASSERT_TRUE(test::pumpUntil([&] { return !progressValues(app).empty() && progressValues(app).back() > 0; }, 60000));
    EXPECT_EQ(partialFiles(dir), 1u);
    auto cancel = app.call("cancelExport");
    EXPECT_TRUE(cancel.value && cancel.value->isNull());
    // Two requests are open here: cancelExport gets its own empty answer, and the export it
    // stopped is still owed one, which arrives as an error.
    ASSERT_TRUE(test::pumpUntil([&] { return running->answered(); }, 30000));
    EXPECT_EQ(running->code(), "EXPORT_ERROR");
    EXPECT_EQ(running->message(), "Export cancelled");
    // Checked only after the export's own answer, by which time the partial file must be gone.
    EXPECT_EQ(partialFiles(dir), 0u);
    EXPECT_FALSE(fs::exists(dir + "/slow.mov"));

    struct Case {
        const char* why;
        EncodableValue arguments;
        const char* code;
        const char* message;
    };
    // The two-dots row names a recording that exists, so only the file name can be refused. The
    // last row has a name but no path, which fails as bad arguments before any file matters.
    const Case cases[] = {
        {"deleted recording", args({{"path", dir + "/gone.mov"}}), "EXPORT_INPUT_MISSING",
         "Recording file not found. It may have been moved or deleted."},
        {"name of two dots", args({{"path", raw}, {"filename", ".."}, {"directoryOverride", dir}}), "EXPORT_ERROR",
         "Invalid export file name"},
        {"no path", args({{"filename", "x"}}), "BAD_ARGS", "Missing path/width/height"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto a = app.call("exportVideo", c.arguments);
        EXPECT_EQ(a.code(), c.code);
        EXPECT_EQ(a.message(), c.message);
        // Exactly one answer per request: an error path that went on to answer a second time would
        // show up as 2.
        EXPECT_EQ(a.count, 1);
    }
    // The missing path travels in the error's details, apart from the fixed message.
    EXPECT_EQ(app.call("exportVideo", args({{"path", dir + "/gone.mov"}})).error->details,
              EncodableValue(dir + "/gone.mov"));
}

// With the originals not kept, the export is synced to the disk before its answer. One that cannot
// be synced (the file or its folder) keeps the recording and tells the UI so just before the
// answer, which stays the path; one that is synced replaces the recording without a word.
TEST(ExportMethods, AnExportThatCannotBeSyncedKeepsTheRecordingAndSaysSoBeforeItsAnswer) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    // Declared after the app and so destroyed before it: the preference is put back while the app
    // still exists.
    OriginalsNotKept notKept;
    const auto out = freshFolder("unsynced");
    struct Case {
        const char* why;
        std::string failingSync;  // "" for none
    };
    const Case cases[] = {
        {"the export cannot be synced", out + "/take.mp4"},
        {"its folder cannot be synced", out},
        {"both are synced", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string raw = AppPaths::recordingsWorkspace() + "/unsynced.mov";
        fs::create_directories(AppPaths::recordingsWorkspace());
        // Each pass starts alike, with a new recording, no earlier take.mp4 and an empty call
        // list, so nothing left by the previous case can satisfy a check.
        test::writeQuadrantMovie(raw, 320, 180, 30, 0.5);
        fs::remove(out + "/take.mp4");
        app.nativeCalls.clear();
        // Lives for one pass, so the steps looked up below belong to this case alone.
        test::FileSteps steps;
        if (!c.failingSync.empty()) steps.failSyncOf(c.failingSync);

        auto exported = app.send("exportVideo", args({{"path", raw}, {"directoryOverride", out}, {"filename", "take.mp4"},
                                                      {"format", "mp4"}, {"codec", "h264"}}));
        ASSERT_TRUE(test::pumpUntil([&] { return exported->answered(); }, 120000)) << "exportVideo was not answered";
        ASSERT_FALSE(exported->error) << exported->message();
        EXPECT_EQ(exported->value, EncodableValue(out + "/take.mp4")) << "the answer stays the path";
        // This holds for the failing rows too: the sync must have been tried, not have succeeded.
        EXPECT_GE(steps.indexOf(steps.synced(out + "/take.mp4")), 0) << "synced before the answer";
        const long told = app.indexOfCall("exportNotSynced");
        if (c.failingSync.empty()) {
            EXPECT_EQ(told, -1);
            EXPECT_FALSE(fs::exists(raw)) << "the synced export replaces the recording";
            continue;
        }
        // Must stop on -1, since the cast below would turn it into a huge index.
        ASSERT_GE(told, 0) << "the UI is told";
        // callsBefore is the number of calls the UI had received when the answer came. With 5
        // calls before it, index 4 was told in time and index 5 would be too late.
        EXPECT_LT(size_t(told), exported->callsBefore) << "before the answer";
        EXPECT_TRUE(fs::exists(raw)) << "the recording is kept";
    }
}
