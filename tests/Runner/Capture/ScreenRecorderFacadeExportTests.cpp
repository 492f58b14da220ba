// The facade's export and preview requests on real recordings: exported files decoded with
// ffprobe, the names they get, bad input, cancellation and held replies, the composition
// pushed into the preview (or held for it), the audio mix, the automatic zoom segments, and
// the wind-down before quitting.
#include "Runner/Capture/FacadeFixture.h"

#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/ExportProbe.h"
#include "Runner/Capture/Zoom/ZoomTimelineBuilder.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"
#include "Runner/Preview/PreviewTestSupport.h"
#include "support/FreedHeap.h"

using namespace pelorin;
using namespace pelorin::test;
using engine::EncodableValue;
namespace fs = std::filesystem;

namespace {

// As Pelorin's main does: one arena, set before any thread, so that the trims run.
const bool oneArenaFromTheStart = (foundation::useOneArena(), true);

// A recording in the Recordings folder: quadrant pictures with a tone, and a cursor sidecar
// whose pointer shows another cursor image from 0.5 s to 1.5 s (one automatic zoom segment).
std::string recording(const std::string& name, int w = 320, int h = 180, double seconds = 2.0) {
    // Nothing is pumped or recorded here: the movie and its sidecar are written directly, so a
    // test has a finished recording as soon as this returns. Calling it again with the same name
    // writes to the same paths.
    const std::string dir = AppPaths::recordingsWorkspace();
    fs::create_directories(dir);
    const std::string movie = dir + "/" + name;
    writeQuadrantMovie(movie, w, h, 30, seconds, {{440, 0.2f}});
    CursorRecording cursor;
    // Two sprites with ids 0 and 1, each 4 by 4 pixels at four bytes a pixel, which gives the 64
    // bytes. The pixels are alike in both, so the frames below differ by id alone.
    for (int64_t id : {0, 1}) cursor.sprites.push_back({id, 4, 4, 0, 0, std::vector<uint8_t>(64, 255)});
    // The pointer is sampled 60 times a second, twice the movie's 30 frames. With 2.0 s there are
    // 120 samples, and samples 30 to 89 carry id 1. With 0.5 s there are 30, the last at 0.483 s,
    // so the image never changes and a test that needs the change must ask for a longer movie.
    for (int i = 0; i < int(seconds * 60); ++i) {
        const double t = i / 60.0;
        cursor.frames.push_back({t, 0.25, 0.25, (t >= 0.5 && t < 1.5) ? 1 : 0});
    }
    // A failed write marks the test as failed but the path is still returned, because a fatal
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(CursorSidecar::write(CursorSidecar::sidecarPath(movie), cursor).ok());
    return movie;
}

// Every field not set here keeps its default, so each test names just the settings it is about.
ExportVideoArguments exportArgs(const std::string& path) {
    ExportVideoArguments a;
    a.path = path;
    a.codec = "h264";
    return a;
}

// Hidden working files of an export in a folder.
std::vector<std::string> partialFiles(const std::string& dir) {
    // The error code overload turns a folder that cannot be opened into an empty walk instead of
    // an exception. An empty result therefore also covers a save folder that was never created.
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".export-") != std::string::npos) out.push_back(e.path().string());
    return out;
}

// Each export test starts calls through startExport or runExport, so that the answer and the
// progress values of one call stay together and can be checked after the call has ended or the
// facade is gone.
class FacadeExportTest : public FacadeTest {
public:
    struct Export {
        // Held by pointer so that the Answer keeps its address when the Export is moved; the reply
        // handed to the facade belongs to this very object.
        std::unique_ptr<Answer> answer;
        // Shared with the progress callback, which holds its own reference. A progress value that
        // arrives after the Export has gone out of scope still has a list to go into.
        std::shared_ptr<std::vector<double>> progress = std::make_shared<std::vector<double>>();
    };
    // Returns without pumping events, so the caller can cancel or replace the export before
    // anything more has happened. The Export must be kept until its call is answered.
    Export startExport(const ExportVideoArguments& a) {
        Export e{std::make_unique<Answer>(events, "export")};
        facade->exportVideo(a, [p = e.progress](double v) { p->push_back(v); }, e.answer->reply);
        return e;
    }
    // Waits up to two minutes for the answer and checks that exactly one came, whether it is a
    // path or an error. A timeout is reported but not fatal here, so callers still look at the
    // error before using the text.
    Export runExport(const ExportVideoArguments& a) {
        auto e = startExport(a);
        EXPECT_TRUE(pumpUntil([&] { return e.answer->answered(); }, 120000));
        pumpFor(30);  // a second answer would show up here
        EXPECT_EQ(e.answer->count, 1);
        return e;
    }
    std::string saveFolder() { return facade->saveFolderURL(); }
};

}  // namespace

TEST_F(FacadeExportTest, ExportsIntoFreeNamesWithTheFormatsExtension) {
    const auto raw = recording("clip.mov", 320, 180, 1.0);
    const auto save = saveFolder();

    auto named = exportArgs(raw);
    // The name carries one extension and the format another: the format wins, so "My clip.mov"
    // with mp4 becomes "My clip.mp4", not "My clip.mov.mp4".
    named.filename = "My clip.mov";
    named.format = "mp4";
    // On the heap so that capturing can be ended by the reset below, after the first export's
    // records have been checked and before the later exports add theirs.
    auto logs = std::make_unique<LogCapture>();
    auto first = runExport(named);
    EXPECT_EQ(logs->problems(), std::vector<std::string>{}) << "a normal export reports no problem";
    EXPECT_EQ(logs->find("Export", "Frames missing sprite image").size(), 1u) << "still counted, as DEBUG";
    logs.reset();
    ASSERT_FALSE(first.answer->error) << first.answer->error->message.value_or("");
    EXPECT_EQ(first.answer->text(), save + "/My clip.mp4");
    auto probed = ffprobe(first.answer->text());
    ASSERT_TRUE(probed);
    EXPECT_NE(probed->formatName.find("mp4"), std::string::npos);
    EXPECT_EQ(probed->videoCodec, "h264");
    EXPECT_EQ(probed->width, 320);
    EXPECT_EQ(probed->height, 180);
    EXPECT_EQ(probed->audioStreams, 1);
    EXPECT_NEAR(probed->duration, 1.0, 0.15);
    ASSERT_FALSE(first.progress->empty());
    // The last value must be exactly 1.0, not merely close to it, since a progress bar that stops
    // short would look unfinished.
    EXPECT_EQ(first.progress->back(), 1.0);
    for (double p : *first.progress) EXPECT_TRUE(p >= 0 && p <= 1) << p;

    // The same arguments again find the name taken. The counter goes before the extension and
    // rises past names already used: first (1), then (2), with no file overwritten.
    EXPECT_EQ(runExport(named).answer->text(), save + "/My clip (1).mp4");
    EXPECT_EQ(runExport(named).answer->text(), save + "/My clip (2).mp4");

    struct Case {
        const char* why;
        std::optional<std::string> filename;
        std::optional<std::string> directoryOverride;
        std::string format;
        std::string expected;
        // Looked for as a part of ffprobe's format name, because ffprobe reports QuickTime and MP4
        // files under one joint list of names. That is why the m4v row looks for mp4; the
        // extension itself is checked through the expected path.
        const char* probedFormat;
    };
    const std::string other = root + "/exports";
    fs::create_directories(other);
    // The rows show how a name is built. "webm" falls back to mov, "GIF" is matched without regard
    // to case, and each slash in "../../escape" becomes a dash, giving "..-..-escape.mov" inside
    // the chosen folder. A relative folder is passed over in favour of the save folder.
    const Case cases[] = {
        {"defaults: processed.mov", std::nullopt, std::string(), "mov", save + "/processed.mov", "mov"},
        {"unknown format is a movie", "odd", other, "webm", other + "/odd.mov", "mov"},
        {"relative folder is not used", "rel", std::string("some/where"), "m4v", save + "/rel.m4v", "mp4"},
        {"separators stay inside the folder", "../../escape", other, "mov", other + "/..-..-escape.mov", "mov"},
        {"gif is a real GIF", "anim", other, "GIF", other + "/anim.gif", "gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto a = exportArgs(raw);
        a.filename = c.filename;
        a.directoryOverride = c.directoryOverride;
        a.format = c.format;
        auto e = runExport(a);
        ASSERT_FALSE(e.answer->error) << e.answer->error->message.value_or("");
        EXPECT_EQ(e.answer->text(), c.expected);
        auto movie = ffprobe(e.answer->text());
        ASSERT_TRUE(movie);
        EXPECT_NE(movie->formatName.find(c.probedFormat), std::string::npos) << movie->formatName;
    }
    EXPECT_TRUE(exists(raw)) << "originals are kept by default";
    EXPECT_TRUE(partialFiles(save).empty());
}

TEST_F(FacadeExportTest, TheLastExportToEndReturnsFreedMemory) {
    REQUIRE_GLIBC_HEAP();
    // Both halves matter: the arena must have been limited at static initialisation, and the limit
    // must still be in force when the test runs.
    ASSERT_TRUE(oneArenaFromTheStart && foundation::usesOneArena());
    const auto raw = recording("clip.mov", 320, 180, 1.0);
    // The memory is freed before the export and must still be resident when it starts, or its
    // return could not be put down to the export. Trims asked for earlier, such as by another
    // test, are waited out first; had one of them given the memory back, the share check would
    // stop the test.
    FreedHeap freed;
    freed.free();
    ASSERT_TRUE(waitForAskedTrims(kMinuteMs)) << "the trim queue did not answer";
    ASSERT_GT(freed.residentShare(), 0.9) << "a trim no one asked for";
    auto e = runExport(exportArgs(raw));
    ASSERT_FALSE(e.answer->error) << e.answer->error->message.value_or("");
    // Polled rather than checked once, as the trim may run after the export has been answered.
    EXPECT_TRUE(freed.waitUntilGivenBack(kMinuteMs)) << "the export ended without returning freed memory";
}

TEST_F(FacadeExportTest, BadInputsAreAnsweredWithoutExporting) {
    const auto raw = recording("clip.mov", 320, 180, 1.0);
    const auto save = saveFolder();
    struct Case {
        const char* why;
        std::string path;
        std::optional<std::string> filename;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"deleted recording", root + "/gone.mov", std::nullopt, "EXPORT_INPUT_MISSING",
         "Recording file not found. It may have been moved or deleted."},
        {"empty path", "", std::nullopt, "EXPORT_INPUT_MISSING", "Recording file not found. It may have been moved or deleted."},
        {"name '..'", raw, "..", "EXPORT_ERROR", "Invalid export file name"},
        {"name '.'", raw, ".", "EXPORT_ERROR", "Invalid export file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto a = exportArgs(c.path);
        a.filename = c.filename;
        // Bad input goes through the same path as a good export, so it too must be answered
        // exactly once.
        auto e = runExport(a);
        EXPECT_EQ(e.answer->code(), c.code);
        EXPECT_EQ(e.answer->error->message.value_or(""), c.message);
        // A missing input hands the path back in the details, so the caller can tell which
        // recording is gone. The rows with a bad name have no such demand.
        if (std::string(c.code) == "EXPORT_INPUT_MISSING") {
            EXPECT_EQ(e.answer->error->details, EncodableValue(c.path));
        }
        EXPECT_TRUE(e.progress->empty());
    }
    // The save folder may not exist at all, since no export got as far as writing. is_empty then
    // sets the error code and returns false, and the second half of the condition accepts that
    // case.
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(save, ec) || !fs::exists(save)) << "nothing was written";
    EXPECT_FALSE(facade->isExporting());
}

TEST_F(FacadeExportTest, LimitsReachTheExporterAndTheCleanUpFollowsThePreference) {
    const auto raw = recording("clip.mov", 320, 180, 1.0);
    struct Case {
        const char* why;
        double loudness, gain, volume;
        double wantLoudness, wantGain, wantVolume;
        bool keepOriginals;
    };
    // The order of the rows matters, because the second export removes the recording. It also
    // shows that the first one kept it, as a missing input would be answered with an error. Values
    // outside a range move to its nearest end: loudness -30 becomes -24 and -3 becomes -6, gain 30
    // becomes 24, volume 150 becomes 100.
    const Case cases[] = {
        {"below the ranges, originals kept", -30, -5, -10, -24, 0, 0, true},
        {"above the ranges, originals removed", -3, 30, 150, -6, 24, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ud->setBool(prefkeys::kKeepOriginals, c.keepOriginals);
        // A new capture for each row, so that the count of records below belongs to this export
        // alone.
        LogCapture logs;
        auto a = exportArgs(raw);
        a.targetLoudnessDbfs = c.loudness;
        a.audioGainDb = c.gain;
        a.audioVolumePercent = c.volume;
        auto e = runExport(a);
        ASSERT_FALSE(e.answer->error);
        // One export logs this message twice, and the numbers compared below are read from the
        // later record. Waiting for both keeps the test from reading the earlier one.
        ASSERT_TRUE(pumpUntil([&] { return logs.find("Export", "Export resolved").size() == 2; }));
        const auto resolved = logs.find("Export", "Export resolved").back();
        EXPECT_EQ(contextNumber(resolved, "targetLoudnessDbfs"), c.wantLoudness);
        EXPECT_EQ(contextNumber(resolved, "resolvedGainDb"), c.wantGain);
        EXPECT_EQ(contextNumber(resolved, "resolvedVolumePercent"), c.wantVolume);
    }
    // The clean-up may come after the answer, so it is waited for. The cursor sidecar has to go
    // with its movie, or it would stay behind with nothing to belong to.
    ASSERT_TRUE(pumpUntil([&] { return !exists(raw); })) << "removed after the export that did not keep it";
    EXPECT_FALSE(exists(CursorSidecar::sidecarPath(raw)));
}

TEST_F(FacadeExportTest, CancelledAndReplacedExportsAnswerAndLeaveNoPartialFile) {
    const auto raw = recording("long.mov", 640, 360, 6.0);
    // Read while the facade is alive: the last part of the test destroys it and still has to look
    // into this folder.
    const auto save = saveFolder();
    auto slow = exportArgs(raw);
    // Six seconds scaled up from 640x360 to 2160 lines in HEVC take long enough for the test to
    // step in while the export is running.
    slow.resolutionPreset = "p2160";
    slow.codec = "hevc";
    // A progress value above zero shows that writing has begun, so a cancel from then on meets an
    // export with a partial file on disk.
    auto running = [](const Export& e) { return !e.progress->empty() && e.progress->back() > 0; };

    // Cancelled while it writes: the partial file goes.
    auto cancelled = startExport(slow);
    ASSERT_TRUE(pumpUntil([&] { return running(cancelled); }, 60000));
    EXPECT_EQ(partialFiles(save).size(), 1u);
    EXPECT_TRUE(facade->isExporting());
    facade->cancelExport();
    ASSERT_TRUE(pumpUntil([&] { return cancelled.answer->answered(); }, 30000));
    EXPECT_EQ(cancelled.answer->code(), "EXPORT_ERROR");
    EXPECT_EQ(cancelled.answer->error->message.value_or(""), "Export cancelled");
    // Checked without further pumping: by the time the call is answered, the partial file must
    // already be gone and the facade free for another export.
    EXPECT_TRUE(partialFiles(save).empty());
    EXPECT_FALSE(facade->isExporting());

    // Cancelled before it started (the movie was still being read).
    auto early = startExport(slow);
    // No events are pumped between the start and the cancel, so the export has had no chance to
    // report progress.
    facade->cancelExport();
    ASSERT_TRUE(pumpUntil([&] { return early.answer->answered(); }));
    EXPECT_EQ(early.answer->error->message.value_or(""), "Export cancelled");

    // A second export replaces the first, whose call is still answered.
    auto replaced = startExport(slow);
    ASSERT_TRUE(pumpUntil([&] { return running(replaced); }, 60000));
    auto quick = exportArgs(recording("short.mov", 320, 180, 0.5));
    auto second = startExport(quick);
    // Both calls need their own answer. The replaced one ends with the same message as a cancelled
    // one, while the new one must not be harmed by the clean-up of the old.
    ASSERT_TRUE(pumpUntil([&] { return replaced.answer->answered() && second.answer->answered(); }, 60000));
    EXPECT_EQ(replaced.answer->error->message.value_or(""), "Export cancelled");
    EXPECT_FALSE(second.answer->error);
    EXPECT_TRUE(partialFiles(save).empty());

    // The facade goes away while an export runs: its call is answered all the same.
    auto orphan = startExport(slow);
    ASSERT_TRUE(pumpUntil([&] { return running(orphan); }, 60000));
    // The answer and the progress list are owned by the test, so they outlive the facade and can
    // still take the late reply. The short pump further down would bring out a second one.
    facade.reset();
    ASSERT_TRUE(pumpUntil([&] { return orphan.answer->answered(); }, 30000));
    EXPECT_EQ(orphan.answer->code(), "EXPORT_ERROR");
    pumpFor(50);
    EXPECT_EQ(orphan.answer->count, 1);
    EXPECT_TRUE(partialFiles(save).empty());
}

TEST_F(FacadeExportTest, TargetAndSourceSizes) {
    struct Case {
        const char* layout;
        const char* resolution;
        gfx::Size source;
        gfx::Size target;
    };
    // The number in the preset is the shorter side: p1080 in 9:16 gives 1080x1920, p2160 in 4:3
    // gives 2160 * 4 / 3 = 2880 wide. The auto layout takes the source's shape, 1440 * 2880 / 1800
    // = 2304. A source height of 0 counts as 1, which avoids a division by zero. With resolution
    // "auto" or "custom" the source size is returned, even for a square layout.
    const Case cases[] = {
        {"reel916", "p1080", {2880, 1800}, {1080, 1920}},
        {"classic43", "p2160", {2880, 1800}, {2880, 2160}},
        {"square11", "p4320", {2880, 1800}, {4320, 4320}},
        {"youtube169", "p1440", {800, 600}, {2560, 1440}},
        {"auto", "p1440", {2880, 1800}, {2304, 1440}},
        {"auto", "p1080", {1000, 0}, {1000 * 1080, 1080}},
        {"square11", "auto", {2880, 1800}, {2880, 1800}},
        {"square11", "custom", {2880, 1800}, {2880, 1800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.resolution);
        const auto t = ScreenRecorderFacade::resolveTargetSize(c.layout, c.resolution, c.source);
        EXPECT_NEAR(t.width, c.target.width, 1e-9);
        EXPECT_NEAR(t.height, c.target.height, 1e-9);
    }
    const std::string wav = root + "/tone.wav";
    writeToneWav(wav, 0.5);
    EXPECT_EQ(ScreenRecorderFacade::sourceVideoSize(wav), (gfx::Size{1920, 1080})) << "no video track";
    EXPECT_EQ(ScreenRecorderFacade::sourceVideoSize(root + "/missing.mov"), (gfx::Size{1920, 1080}));
    EXPECT_EQ(ScreenRecorderFacade::sourceVideoSize(recording("small.mov", 320, 180, 0.5)), (gfx::Size{320, 180}));
}

TEST_F(FacadeExportTest, ProcessVideoHoldsTheCompositionUntilAViewAppliesIt) {
    PreviewEvents previewEvents;
    LogCapture logs;
    const auto raw = recording("clip.mov", 320, 180, 2.0);
    // The first half of the test depends on there being no view, because the settings are then
    // held in PreviewSlots instead of being applied.
    ASSERT_EQ(PreviewSlots::currentPreviewView(), nullptr);

    ProcessVideoArguments plain;
    plain.path = raw;
    Answer first(events, "process");
    facade->processVideo(plain, first.reply);
    EXPECT_EQ(first.text(), raw) << "answered at once";
    ASSERT_TRUE(pumpUntil([] { return PreviewSlots::pendingPreviewParams().has_value(); }));
    // With no presets given, the target is the movie's own 320x180 and the fit mode is "fit".
    // Comparing the whole struct also catches any other field that leaves its default.
    CompositionParams defaults;
    defaults.targetWidth = 320;
    defaults.targetHeight = 180;
    defaults.fitMode = "fit";
    EXPECT_TRUE(*PreviewSlots::pendingPreviewParams() == defaults);

    // Two calls in a row: the second one's settings are held.
    auto edited = plain;
    edited.padding = 5;
    facade->processVideo(edited, Answer(events, "process").reply);
    edited.layoutPreset = "square11";
    edited.resolutionPreset = "p1080";
    edited.padding = 12;
    edited.audioGainDb = 30;
    edited.audioVolumePercent = 150;
    edited.zoomSegments = std::vector<ZoomTimelineSegment>{};
    facade->processVideo(edited, Answer(events, "process").reply);
    ASSERT_TRUE(pumpUntil([] { return PreviewSlots::pendingPreviewParams()->padding == 12; }));
    // Time for the call with padding 5 to finish late. Without this wait the test could pass
    // before an older result had a chance to replace the newer one.
    pumpFor(100);
    const auto held = *PreviewSlots::pendingPreviewParams();
    EXPECT_EQ(held.padding, 12) << "an older call never overwrites a newer one";
    EXPECT_EQ(held.targetWidth, 1080);
    EXPECT_EQ(held.targetHeight, 1080);
    EXPECT_EQ(held.audioGainDb, 24);
    EXPECT_EQ(held.audioVolumePercent, 100);
    ASSERT_TRUE(held.zoomSegments);
    EXPECT_TRUE(held.zoomSegments->empty()) << "an empty list is not the same as none";
    const auto logged = logs.find("Facade", "processVideo called (New Architecture)");
    // The front record is from the plain call and the back one from the last edit. A missing zoom
    // list is logged as "nil" and an empty one as 0, so the two can be told apart in the log as
    // well.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(LogCapture::contextField(logged.front(), "targetSize"), "320.0x180.0");
    EXPECT_EQ(LogCapture::contextField(logged.front(), "zoomSegments"), "nil");
    EXPECT_EQ(LogCapture::contextField(logged.back(), "targetSize"), "1080.0x1080.0");
    EXPECT_EQ(contextNumber(logged.back(), "zoomSegments"), 0);

    // A view made now takes the held settings; later calls reach it directly.
    InlinePreviewViewFactory factory(nullptr);
    // The view must be made after the settings were held and without being given any: the padding
    // of 12 found below can then have come from the held ones alone.
    std::unique_ptr<InlinePreviewView> view(factory.makePreviewView(1, EncodableValue()));
    view->resize(640, 360);
    view->show();
    view->open(raw, "s1");
    ASSERT_TRUE(pumpUntil([&] { return previewEvents.count("previewReady") == 1; }, 8000));
    ASSERT_TRUE(view->currentCompositionParams());
    EXPECT_EQ(view->currentCompositionParams()->padding, 12);
    edited.padding = 40;
    facade->processVideo(edited, Answer(events, "process").reply);
    ASSERT_TRUE(pumpUntil([&] { return view->currentCompositionParams()->padding == 40; }, 5000));
    EXPECT_EQ(PreviewSlots::pendingPreviewParams()->padding, 40) << "also kept for a later view";

    // The audio mix reaches only a view of the named session (or any, without a name).
    struct MixCase {
        const char* why;
        std::optional<std::string> sessionId;
        double gain, volume;
        double wantGain, wantVolume;
    };
    // The rows build on each other. The second expects the 6 and 40 set by the first, since a mix
    // for session s2 must leave the s1 view as it was. In the last row a gain that is not a number
    // becomes 0, while the volume of 50 beside it is still applied.
    const MixCase mixes[] = {
        {"matching session", "s1", 6, 40, 6, 40},
        {"other session changes nothing", "s2", 12, 80, 6, 40},
        {"no session, limited", std::nullopt, 30, 150, 24, 100},
        {"gain that is not a number", std::nullopt, std::nan(""), 50, 0, 50},
    };
    for (const auto& m : mixes) {
        SCOPED_TRACE(m.why);
        Answer a(events, "mix");
        facade->previewSetAudioMix(m.sessionId, m.gain, m.volume, a.reply);
        // Read straight after the call with no pumping, so both the answer and the change to the
        // view have to happen within it.
        EXPECT_TRUE(a.isNull());
        EXPECT_EQ(view->currentCompositionParams()->audioGainDb, m.wantGain);
        EXPECT_EQ(view->currentCompositionParams()->audioVolumePercent, m.wantVolume);
    }
    view.reset();
    Answer noView(events, "mix");
    facade->previewSetAudioMix(std::nullopt, 3, 3, noView.reply);
    EXPECT_TRUE(noView.isNull()) << "answered without a view too";
}

TEST_F(FacadeExportTest, AutomaticZoomSegmentsOfARecording) {
    const auto raw = recording("clip.mov", 320, 180, 2.0);
    // The expected segments are built from the sidecar as read back from disk, so both sides of
    // the comparison start from the same stored frames.
    const auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(raw));
    ASSERT_TRUE(cursor.ok());
    const auto expected = ZoomTimelineBuilder().buildSegments(cursor->frames, 2.0, 60);
    // Fatal, because the loop below indexes this list by the facade's answer. It also proves that
    // the recording really holds a segment to find.
    ASSERT_EQ(expected.size(), 1u);

    const auto noSidecar = recording("bare.mov", 320, 180, 0.5);
    fs::remove(CursorSidecar::sidecarPath(noSidecar));
    const auto broken = recording("broken.mov", 320, 180, 0.5);
    WorkspaceTest::writeFile(CursorSidecar::sidecarPath(broken), "{not json");

    struct Case {
        const char* why;
        std::string path;
        size_t segments;
        const char* level;  // of the one record, "" for none
        const char* message;
    };
    // Each failure is answered with an empty list rather than an error, and the log tells the
    // cases apart. A missing sidecar is a warning; an unreadable sidecar or a missing movie is an
    // error.
    const Case cases[] = {
        {"with its cursor sidecar", raw, 1, "", ""},
        {"sidecar missing", noSidecar, 0, "WARNING", "getZoomSegments: cursor.json missing"},
        {"sidecar undecodable", broken, 0, "ERROR", "getZoomSegments: failed to decode cursor.json"},
        {"movie missing", root + "/gone.mov", 0, "ERROR", "getZoomSegments: duration is not numeric"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LogCapture logs;
        Answer a(events, "zoom");
        facade->getZoomSegments(c.path, a.reply);
        ASSERT_TRUE(pumpUntil([&] { return a.answered(); }));
        ASSERT_TRUE(a.value && a.value->asList());
        const auto& list = *a.value->asList();
        ASSERT_EQ(list.size(), c.segments);
        for (size_t i = 0; i < list.size(); ++i) {
            // The whole map is compared, so an extra or missing key fails as well. Ids count from
            // zero in list order, the first being "auto_0".
            EXPECT_EQ(list[i], EncodableValue(engine::EncodableMap{{"id", "auto_" + std::to_string(i)},
                                                                   {"startMs", expected[i].startMs},
                                                                   {"endMs", expected[i].endMs},
                                                                   {"source", "auto"}}));
        }
        pumpFor(20);
        if (*c.level) {
            const auto found = logs.find("Facade", c.message);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(LogCapture::field(found[0], "level"), c.level);
        }
    }
}

TEST_F(FacadeExportTest, QuitWaitsForTheRecordingAndCancelsTheExport) {
    // A recording is finished and kept before the quit goes on.
    useScriptedBackend();
    auto started = start();
    // The backend is scripted, so the recording moves on when the test says so and the state
    // between stop and finish can be looked at.
    scripted->reportStarted();
    EXPECT_TRUE(facade->hasWorkToFinishBeforeQuit());
    int done = 0;
    facade->finishWorkBeforeQuit([&] { ++done; });
    // The quit itself asks the backend to stop, once, and the callback is held until the backend
    // reports the recording finished.
    EXPECT_EQ(scripted->stops, 1);
    EXPECT_EQ(done, 0);
    scripted->reportFinished();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(exists(started->text()));
    EXPECT_FALSE(facade->hasWorkToFinishBeforeQuit());

    // An export is cancelled and its partial file removed before the quit goes on.
    CaptureBackendFactory::overrideForTesting({});
    const auto raw = recording("long.mov", 640, 360, 6.0);
    auto slow = exportArgs(raw);
    slow.resolutionPreset = "p2160";
    slow.codec = "hevc";
    auto running = startExport(slow);
    ASSERT_TRUE(pumpUntil([&] { return !running.progress->empty() && running.progress->back() > 0; }, 60000));
    ASSERT_EQ(partialFiles(saveFolder()).size(), 1u);
    facade->finishWorkBeforeQuit([&] { ++done; });
    // Still 1 right after the call: cancelling takes time, and the callback must not run while the
    // partial file may still be there.
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(pumpUntil([&] { return done == 2; }, 30000));
    // Read without another wait, so the export's own call has to be answered before the quit
    // callback runs.
    EXPECT_EQ(running.answer->error->message.value_or(""), "Export cancelled");
    EXPECT_TRUE(partialFiles(saveFolder()).empty());

    // With no work left the callback runs inside the call itself, so done reaches 3 without any
    // events being pumped.
    facade->finishWorkBeforeQuit([&] { ++done; });
    EXPECT_EQ(done, 3) << "nothing to wait for";
}
