// Processing, export and zoom methods over the channel, on a real recording of the private
// display: the export's answer, its progress calls to the UI and the decoded file; cancelling;
// bad input; the composition and the zoom segments routed to the facade.
#include "Runner/Capture/ExportProbe.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Preview/PreviewSlots.h"
#include "support/TempFiles.h"

#include "Frameworks/Media/MovieFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelorin;
using engine::EncodableValue;
using test::args;
namespace fs = std::filesystem;

namespace {

std::string freshFolder(const std::string& name) {
    const auto path = test::tempFile("exportmethods", name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

std::vector<double> progressValues(const test::ProbeApp& app) {
    std::vector<double> values;
    for (const auto& c : app.callsNamed("updateExportProgress"))
        if (auto v = c.arguments.asNumber()) values.push_back(*v);
    return values;
}

size_t partialFiles(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".export-") != std::string::npos;
    return n;
}

}  // namespace

TEST(ExportMethods, ARealRecordingExportsWithProgressAndDecodes) {
    REQUIRE_SOUND_SERVER();
    test::ProbeApp app;
    auto started = app.send("startRecording", args({{"sessionId", "exp_1"}, {"frameRate", 30}}));
    ASSERT_TRUE(test::pumpUntil([&] { return started->answered(); }, 20000));
    ASSERT_FALSE(started->error) << started->code();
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
    ASSERT_TRUE(test::pumpUntil([] { return PreviewSlots::pendingPreviewParams().has_value(); }));
    EXPECT_EQ(PreviewSlots::pendingPreviewParams()->padding, 16);
    EXPECT_EQ(PreviewSlots::pendingPreviewParams()->targetWidth, 1080);
    PreviewSlots::pendingPreviewParams().reset();

    const auto out = freshFolder("real");
    auto exported = app.send("exportVideo", args({{"path", raw}, {"directoryOverride", out}, {"filename", "take.mov"},
                                                  {"format", "mp4"}, {"codec", "h264"}, {"resolutionPreset", "p1080"},
                                                  {"layoutPreset", "square11"}, {"sessionId", "exp_1"}}));
    ASSERT_TRUE(test::pumpUntil([&] { return exported->answered(); }, 120000));
    ASSERT_FALSE(exported->error) << exported->message();
    EXPECT_EQ(exported->value, EncodableValue(out + "/take.mp4"));
    auto movie = test::ffprobe(out + "/take.mp4");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->videoCodec, "h264");
    EXPECT_EQ(movie->width, 1080);
    EXPECT_EQ(movie->height, 1080);
    EXPECT_GT(movie->duration, 0.5);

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
    const auto dir = freshFolder("cancel");
    const std::string raw = dir + "/long.mov";
    test::writeQuadrantMovie(raw, 640, 360, 30, 6.0);

    auto cancelIdle = app.call("cancelExport");
    EXPECT_TRUE(cancelIdle.value && cancelIdle.value->isNull()) << "nothing running: answered with no value";

    auto running = app.send("exportVideo", args({{"path", raw}, {"directoryOverride", dir}, {"filename", "slow"},
                                                 {"resolutionPreset", "p2160"}}));
    ASSERT_TRUE(test::pumpUntil([&] { return !progressValues(app).empty() && progressValues(app).back() > 0; }, 60000));
    EXPECT_EQ(partialFiles(dir), 1u);
    auto cancel = app.call("cancelExport");
    EXPECT_TRUE(cancel.value && cancel.value->isNull());
    ASSERT_TRUE(test::pumpUntil([&] { return running->answered(); }, 30000));
    EXPECT_EQ(running->code(), "EXPORT_ERROR");
    EXPECT_EQ(running->message(), "Export cancelled");
    EXPECT_EQ(partialFiles(dir), 0u);
    EXPECT_FALSE(fs::exists(dir + "/slow.mov"));

    struct Case {
        const char* why;
        EncodableValue arguments;
        const char* code;
        const char* message;
    };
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
        EXPECT_EQ(a.count, 1);
    }
    EXPECT_EQ(app.call("exportVideo", args({{"path", dir + "/gone.mov"}})).error->details,
              EncodableValue(dir + "/gone.mov"));
}
