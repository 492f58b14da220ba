// The settings aggregate and its sub-controllers against a real preference file and a native
// side stub on the real channels: load order and notifications, first-start migrations, the
// update pattern, failed writes, hand-edited files.
#include "App/app/settings/settings_controller.h"
#include "tests/App/GoneObject.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace pelorin::app;
using namespace pelorin::test;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// A file that is not there reads as an empty object, so a test can call contains() on a store that
// never wrote anything. Text that is not JSON gives a discarded value instead of an exception,
// because the last argument of parse turns exceptions off.
Json readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Json::object();
    return Json::parse(in, nullptr, false);
}

// The folder is made first, since an ofstream creates no folders and would fail without a word.
// The temporary stream closes at the end of its statement, so the text is in the file before a
// store opens it.
void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The order of the members matters: the bridge is built on the stub's messenger and the controller
// on the bridge. Members are destroyed in reverse, so the settings go before the bridge and the
// bridge before the stub.
struct Fixture {
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    std::string path;
    std::unique_ptr<SettingsController> settings;

    // The file is written before a controller exists, so the load meets it as if an earlier run
    // had left it. An empty fileText writes no file. The log capture is shared between tests, so
    // it is cleared here to let a test expect exact counts.
    explicit Fixture(const std::string& name, const std::string& fileText = {}) : path(freshStorePath(name)) {
        if (!fileText.empty()) writeFile(path, fileText);
        native.answers["getSaveFolder"] = Answer::of("/home/u/Videos/Pelorin");
        LogCapture::shared().clear();
    }
    // Runs the load to its end before returning, so a setter called on the result never overlaps
    // it. The reference points into `settings`: a second call replaces the controller and leaves
    // the earlier reference dangling.
    SettingsController& load() {
        settings = std::make_unique<SettingsController>(bridge, storeOpener(path));
        auto t = settings->loadPreferences();
        EXPECT_TRUE(await(t));
        return *settings;
    }
    // Waits until the store has written what was queued.
    Json stored() {
        // The pause lets queued writes run, and opening the store again waits for one more round.
        // The opened store is not used for the answer: the JSON is read straight from the file, so
        // checks see what is on disk and not a value held in memory.
        pumpFor(50);
        auto t = storeOpener(path)();
        await(t);
        return readFile(path);
    }
};

}  // namespace

TEST(SettingsLoad, EmptyStoreTakesDefaultsMigratesFromNativeAndNotifiesSevenTimes) {
    Fixture f("first-start");
    // The flag for the recorder defaults to false, so a true after the load can only have come
    // from this answer. The microphone flag gets a null answer instead, which covers the other
    // path: no answer counts as true.
    f.native.answers["getExcludeRecorderApp"] = Answer::of(true);
    f.native.answers["getExcludeMicFromSystemAudio"] = Answer::of(EncodableValue());
    f.settings = std::make_unique<SettingsController>(f.bridge, storeOpener(f.path));
    // The spy must be attached before the load starts, or the notifications sent during it would
    // be missed. That is why this test builds the controller itself and does not use load().
    QSignalSpy spy(f.settings.get(), &ChangeNotifier::changed);
    auto t = f.settings->loadPreferences();
    ASSERT_TRUE(await(t));
    EXPECT_EQ(spy.count(), 7);
    auto& s = *f.settings;
    EXPECT_EQ(s.app().themeMode(), ThemeMode::system);
    EXPECT_EQ(s.recording().captureFrameRate(), 30);
    EXPECT_EQ(s.recording().autoStopAfter(), std::chrono::minutes(10));
    EXPECT_TRUE(s.recording().excludeRecorderAppFromCapture()) << "adopted from the native side";
    EXPECT_TRUE(s.recording().excludeMicFromSystemAudio()) << "no native answer counts as true";
    EXPECT_EQ(s.workspace().saveFolderPath(), std::optional<std::string>("/home/u/Videos/Pelorin"));
    EXPECT_EQ(s.exportSettings().exportFormat(), "mov");
    EXPECT_EQ(s.shortcuts().config().bindings().size(), 6u);
    // The adopted value is also sent back to the native side in the same load, so reading a flag
    // and sending it are two separate calls.
    ASSERT_EQ(f.native.count("setExcludeRecorderApp"), 1u);
    EXPECT_EQ(*f.native.callsOf("setExcludeRecorderApp")[0].argument("exclude"), EncodableValue(true));
    EXPECT_EQ(f.native.count("setExcludeMicFromSystemAudio"), 1u);
    Json stored = f.stored();
    EXPECT_EQ(stored["excludeRecorderAppFromCapture"], true);
    EXPECT_EQ(stored["excludeMicFromSystemAudio"], true);
    EXPECT_EQ(stored["saveFolderPath"], "/home/u/Videos/Pelorin");
    // The load stores what it adopted from the native side, but not the default shortcuts, which
    // stay out of the file until one is updated.
    EXPECT_FALSE(stored.contains("shortcuts"));

    // The next start trusts the stored values and asks the native side nothing of them.
    NativeStub again;
    // The second controller shares only the file with the first. Its stub has counters of its own,
    // so a count of 0 or 1 below belongs to this start alone.
    NativeBridge bridge2(again.uiMessenger());
    SettingsController second(bridge2, storeOpener(f.path));
    auto t2 = second.loadPreferences();
    ASSERT_TRUE(await(t2));
    EXPECT_EQ(again.count("getSaveFolder"), 0u);
    EXPECT_EQ(again.count("getExcludeRecorderApp"), 0u);
    EXPECT_EQ(again.count("setExcludeRecorderApp"), 1u) << "every start sends both flags";
    EXPECT_TRUE(second.recording().excludeRecorderAppFromCapture());
}

TEST(SettingsLoad, UnreachableNativeSideKeepsDefaultsAndWritesNothingForTheFlags) {
    Fixture f("unreachable");
    f.native.strict = true;  // every method: not implemented
    // The fixture's constructor has already set an answer for getSaveFolder. It has to go as well,
    // so that this call is refused like the others.
    f.native.answers.clear();
    auto& s = f.load();
    EXPECT_FALSE(s.recording().excludeRecorderAppFromCapture());
    EXPECT_TRUE(s.recording().excludeMicFromSystemAudio());
    EXPECT_FALSE(s.workspace().saveFolderPath());
    // Leaving the keys out keeps the migration open. A stored flag stops later starts from asking
    // the native side, so writing the default here would fix it for good although the native value
    // was never seen.
    Json stored = f.stored();
    EXPECT_FALSE(stored.contains("excludeRecorderAppFromCapture"));
    EXPECT_FALSE(stored.contains("excludeMicFromSystemAudio"));
    auto& log = LogCapture::shared();
    // One refused call does not end the load. The read and the send of each flag, and the read of
    // the folder, fail one by one and log one line each, five in all.
    EXPECT_EQ(log.count("Settings", "Failed to migrate excludeRecorderApp from native"), 1u);
    EXPECT_EQ(log.count("Settings", "Failed to sync excludeRecorderApp to native"), 1u);
    EXPECT_EQ(log.count("Settings", "Failed to migrate excludeMicFromSystemAudio from native"), 1u);
    EXPECT_EQ(log.count("Settings", "Failed to sync excludeMicFromSystemAudio to native"), 1u);
    EXPECT_EQ(log.count("Settings", "Error loading save folder"), 1u);
}

TEST(SettingsLoad, SilentNativeSideGivesUpSoStartUpFinishes) {
    Fixture f("silent");
    // These are the five native calls a first start makes. None of them is ever answered, so the
    // load can finish only by giving up on each one in turn.
    for (auto m : {"getSaveFolder", "getExcludeRecorderApp", "setExcludeRecorderApp", "getExcludeMicFromSystemAudio",
                   "setExcludeMicFromSystemAudio"})
        f.native.answers[m] = Answer::silent();
    f.settings = std::make_unique<SettingsController>(f.bridge, storeOpener(f.path));
    auto t = f.settings->loadPreferences();
    EXPECT_TRUE(await(t));
}

// Settings that go while they load (the window closing at start-up): when the native side
// answers later, the load stops there and writes nothing into the gone controllers.
TEST(SettingsLoad, SettingsThatGoWhileTheyLoadAreLeftAlone) {
    // Each round holds back one of the five calls while the rest are answered, so the load is
    // suspended at a different point each time. Every one of these waits needs its own check that
    // the settings still exist.
    for (const char* held : {"getSaveFolder", "getExcludeRecorderApp", "setExcludeRecorderApp",
                             "getExcludeMicFromSystemAudio", "setExcludeMicFromSystemAudio"}) {
        SCOPED_TRACE(held);
        Fixture f(std::string("gone-") + held);
        f.native.answers[held] = Answer::silent();
        // The wrapper lets the test end the controller's life by hand with end() and ask
        // afterwards, through untouched(), whether something wrote into it. The load task is a
        // separate object and outlives the controller.
        GoneObject<SettingsController> settings(f.bridge, storeOpener(f.path));
        auto load = settings->loadPreferences();
        // The settings may end only once the held call has reached the stub. Ending them earlier
        // would stop the load before the wait this round is about.
        waitComes([&] { return f.native.count(held) == 1; }, "the held call");
        settings->dispose();
        settings.end();
        // The late reply wakes the load after its controllers are gone. The load still has to
        // complete, and the queue is then run out, so that a stray write has happened by the time
        // untouched() is read.
        f.native.answerKept(EncodableValue(true));
        ASSERT_TRUE(await(load));
        runQueuedSoFar();
        EXPECT_TRUE(settings.untouched()) << "the load wrote into the gone settings";
    }
}

// A setter whose settings go while its value is stored calls nothing on the native side after.
TEST(SettingsUpdate, SettersWhoseSettingsGoWhileTheyStoreCallNothingAfter) {
    struct Row {
        const char* why;
        // A function and not a ready task, because calling a setter starts it at once. The update
        // has to begin after the load and after the call list is cleared.
        std::function<Task<void>(SettingsController&)> update;
    };
    // Each value differs from the one held after a first start: 60 against 30, true against false,
    // and false against true twice. An equal value would be dropped as unchanged, and the row
    // would pass without storing anything.
    const Row rows[] = {
        {"frame rate", [](SettingsController& s) { return s.recording().updateCaptureFrameRate(60); }},
        {"exclude the recorder", [](SettingsController& s) { return s.recording().updateExcludeRecorderAppFromCapture(true); }},
        {"exclude the microphone", [](SettingsController& s) { return s.recording().updateExcludeMicFromSystemAudio(false); }},
        {"action bar", [](SettingsController& s) { return s.workspace().updateShowPreRecordingActionBar(false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Fixture f(std::string("gone-update-") + row.why);
        GoneObject<SettingsController> settings(f.bridge, storeOpener(f.path));
        ASSERT_TRUE(await(settings->loadPreferences()));
        // The load sends both flags to the native side itself. Those calls are removed so that the
        // list holds only what the setter does.
        f.native.calls.clear();
        auto update = row.update(*settings);
        settings->dispose();
        settings.end();
        ASSERT_TRUE(await(update));
        runQueuedSoFar();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(f.native.calls.empty()) << "called after the settings went: " << f.native.calls.front().method;
        EXPECT_TRUE(settings.untouched());
    }
}

TEST(SettingsLoad, HandEditedFileKeepsGoodValuesAndDefaultsBadOnes) {
    // Bad values are treated in two ways. Numbers with a range are clamped, so a gain of 40
    // becomes 24 and a loudness of -30 becomes -24. A value of the wrong type or outside a fixed
    // set falls back to the default, so a frame rate of 144 becomes 30 and the flag given as "yes"
    // becomes false.
    Fixture f("hand-edited", R"({
        "themeMode": "dark", "appLocale": 7, "openFolderAfterStop": "yes", "openFolderAfterExport": false,
        "autoStopMinutes": 0, "countdownDuration": -4, "captureFrameRate": 144, "countdownEnabled": true,
        "postAudioGainDb": 40, "postAudioVolumePercent": "loud", "postTargetLoudnessDbfs": -30,
        "layoutPreset": "Reel916", "resolutionPreset": "p1440", "fitMode": "fill",
        "exportFormat": " MP4 ", "exportCodec": "h265", "exportBitrate": "ultra",
        "excludeRecorderAppFromCapture": false, "excludeMicFromSystemAudio": false, "saveFolderPath": "/x",
        "shortcuts": "{not json"
    })");
    auto& s = f.load();
    struct Case {
        const char* why;
        bool ok;
    };
    // The conditions are evaluated while the array is built, right after the load, and the loop
    // only reports them. A wrong value therefore does not hide the rows after it. "Reel916" misses
    // the name reel916 by one capital, so the layout falls back to autoLayout.
    const Case cases[] = {
        {"theme kept", s.app().themeMode() == ThemeMode::dark},
        {"locale of wrong type defaults", s.app().appLocale() == AppLocaleSetting::system},
        {"flag given as text defaults", !s.workspace().openFolderAfterStop()},
        {"flag kept", !s.workspace().openFolderAfterExport()},
        {"auto-stop of zero minutes defaults", s.recording().autoStopAfter() == std::chrono::minutes(10)},
        {"negative countdown defaults", s.recording().countdownDuration() == 3},
        {"frame rate other than 30 or 60 defaults", s.recording().captureFrameRate() == 30},
        {"countdown flag kept", s.recording().countdownEnabled()},
        {"gain clamped", s.postProcessing().postAudioGainDb() == 24.0},
        {"volume of wrong type defaults", s.postProcessing().postAudioVolumePercent() == 100.0},
        {"loudness clamped", s.postProcessing().postTargetLoudnessDbfs() == -24.0},
        {"layout matched with case", s.postProcessing().layoutPreset() == LayoutPreset::autoLayout},
        {"resolution kept", s.postProcessing().resolutionPreset() == ResolutionPreset::p1440},
        {"fit kept", s.postProcessing().fitMode() == FitMode::fill},
        {"format trimmed and lower-cased", s.exportSettings().exportFormat() == "mp4"},
        {"unknown codec defaults", s.exportSettings().exportCodec() == "hevc"},
        {"unknown bitrate defaults", s.exportSettings().exportBitrate() == "auto"},
        {"stored flags trusted", !s.recording().excludeRecorderAppFromCapture() && !s.recording().excludeMicFromSystemAudio()},
        {"cached folder trusted", s.workspace().saveFolderPath() == std::optional<std::string>("/x")},
        {"broken shortcuts give the defaults", s.shortcuts().config().bindings() == ShortcutConfig::defaults().bindings()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(c.ok);
    }
    // The shortcuts are JSON inside a string and are parsed on their own. The broken text costs
    // only the shortcuts and one log line, while the other values of the file still load.
    EXPECT_EQ(LogCapture::shared().count("Settings", "Error loading shortcuts"), 1u);
    EXPECT_EQ(f.native.count("getSaveFolder"), 0u);
    // Loading corrects values in memory only. The layout in use is already autoLayout here, yet
    // the file keeps the text it had.
    EXPECT_EQ(f.stored()["layoutPreset"], "Reel916") << "the bad text stays until the next update";
}

TEST(SettingsLoad, CorruptFileLoadsAsDefaults) {
    // Here the file as a whole is no JSON, so no single value can be saved as in a hand-edited
    // file. The load must still complete, with defaults throughout.
    Fixture f("corrupt", "\x01\x02 not json at all");
    auto& s = f.load();
    EXPECT_EQ(s.app().themeMode(), ThemeMode::system);
    EXPECT_TRUE(s.workspace().openFolderAfterExport());
}

TEST(SettingsUpdate, UnchangedValuesDoNothing) {
    // The stored numbers are picked for the rows below. 24 is the upper limit of the gain, so a
    // request for 30 clamps to the value already held. 10.0005 differs from 10.0 by 0.0005, which
    // is under the tolerance of 0.001.
    Fixture f("unchanged", R"({"postAudioGainDb": 24, "postAudioVolumePercent": 10.0})");
    auto& s = f.load();
    pumpFor(50);
    f.native.calls.clear();
    QSignalSpy spy(&s, &ChangeNotifier::changed);
    struct Case {
        const char* why;
        std::function<Task<void>()> update;
    };
    // The setters compare after normalising, not before: "MOV " is trimmed and lower-cased to the
    // held default mov, and the gain is clamped first. A missing theme leaves the held one in
    // place.
    const Case cases[] = {
        {"action bar already on", [&] { return s.workspace().updateShowPreRecordingActionBar(true); }},
        {"gain clamped to the held 24", [&] { return s.postProcessing().updatePostAudioGainDb(30); }},
        {"volume within 0.001", [&] { return s.postProcessing().updatePostAudioVolumePercent(10.0005); }},
        {"format gif while mov is held", [&] { return s.exportSettings().updateExportFormat("MOV "); }},
        {"theme missing", [&] { return s.app().updateThemeMode(std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto t = c.update();
        ASSERT_TRUE(await(t));
    }
    // Doing nothing covers both sides: no listener is notified and no call reaches the native
    // side.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(f.native.calls.size(), 0u);
}

TEST(SettingsUpdate, NotifiesBeforeWritingThenWritesAndCallsNative) {
    Fixture f("update");
    auto& s = f.load();
    pumpFor(50);
    bool seenInSlot = false;
    // The slot reads the setting back during the notification. It sees false only if the setter
    // changes the value before it emits, which listeners that redraw from the controller depend
    // on.
    QObject::connect(&s, &ChangeNotifier::changed, [&] { seenInSlot = !s.workspace().showPreRecordingActionBar(); });
    auto t = s.workspace().updateShowPreRecordingActionBar(false);
    // No event loop has run since the setter was called, so what holds here was done
    // synchronously: the value and the notification are in place, while the native call is still
    // to come.
    EXPECT_TRUE(seenInSlot) << "listeners see the new value at once";
    EXPECT_EQ(f.native.count("setPreRecordingBarEnabled"), 0u) << "the native call follows the write";
    ASSERT_TRUE(await(t));
    ASSERT_EQ(f.native.count("setPreRecordingBarEnabled"), 1u);
    EXPECT_EQ(*f.native.callsOf("setPreRecordingBarEnabled")[0].argument("enabled"), EncodableValue(false));
    EXPECT_EQ(f.stored()["showPreRecordingActionBar"], false);

    auto fps = s.recording().updateCaptureFrameRate(60);
    ASSERT_TRUE(await(fps));
    // at(0) is used because no count was checked first: a missing call throws and fails the test,
    // where [0] would read past the end.
    EXPECT_EQ(*f.native.callsOf("setCaptureFrameRate").at(0).argument("fps"), EncodableValue(60));
    auto stop = s.recording().updateAutoStopAfter(std::chrono::seconds(90));
    ASSERT_TRUE(await(stop));
    EXPECT_EQ(s.recording().autoStopAfter(), std::chrono::seconds(90));
    // The file counts whole minutes, so 90 seconds are stored as 90 / 60 = 1. Memory keeps the
    // full 90 seconds, but the half minute does not reach the file.
    EXPECT_EQ(f.stored()["autoStopMinutes"], 1);
}

TEST(SettingsUpdate, WritesLandInCallOrderAndTheFileIsPrivate) {
    Fixture f("order");
    auto& s = f.load();
    std::vector<Task<void>> pending;
    // All four setters are started before one is awaited, so their writes are pending together.
    // The file must end with 7.0, the value of the last call, and not with whichever write
    // happened to finish last.
    for (double v : {1.0, 5.0, 2.0, 7.0}) pending.push_back(s.postProcessing().updatePostAudioGainDb(v));
    for (auto& t : pending) ASSERT_TRUE(await(t));
    EXPECT_EQ(f.stored()["postAudioGainDb"], 7.0);
    struct stat st{};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains is read and write
    // for the owner alone, and for the folder below the same plus the right to enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(f.path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SettingsUpdate, FailedWriteKeepsTheValueInMemoryAndSkipsTheFrameRateCall) {
    Fixture f("failed-write");
    auto& s = f.load();
    pumpFor(50);
    // The file has to go first, because create_directories cannot pass through a plain file.
    // Afterwards the path is a folder with an entry in it, which can neither be opened for writing
    // nor replaced by renaming a file over it.
    fs::remove(f.path);
    fs::create_directories(f.path + "/blocker");  // the file's place is now a non-empty folder
    LogCapture::shared().clear();
    f.native.calls.clear();
    auto t = s.recording().updateCaptureFrameRate(60);
    // The failed write does not come out of the task as an error: it completes normally, and the
    // failure shows only in the log.
    ASSERT_TRUE(await(t));
    EXPECT_EQ(s.recording().captureFrameRate(), 60);
    // The native call follows a successful write only. After a failure the controller holds 60
    // while the native side has not been told, so the two can differ.
    EXPECT_EQ(f.native.count("setCaptureFrameRate"), 0u);
    EXPECT_EQ(LogCapture::shared().count("Settings", "Failed to persist/set capture frame rate", "ERROR"), 1u);
}

TEST(SettingsUpdate, GifIsARealExportFormat) {
    // The file starts at mp4, so gif is a real change whichever format is the default, and the
    // setter cannot drop it as unchanged.
    Fixture f("gif", R"({"exportFormat": "mp4"})");
    auto& s = f.load();
    auto t = s.exportSettings().updateExportFormat("gif");
    ASSERT_TRUE(await(t));
    EXPECT_EQ(s.exportSettings().exportFormat(), "gif");
    // The text and the enum are two views of one setting. Checking both shows that gif is known to
    // the enum as well and does not fall back to another format there.
    EXPECT_EQ(s.exportSettings().exportFormatType(), ExportFormat::gif);
    EXPECT_EQ(f.stored()["exportFormat"], "gif");
}

TEST(ExportWire, ParsersTrimLowerCaseAndFallBack) {
    struct Case {
        const char* why;
        std::optional<std::string> text;
        ExportFormat format;
    };
    const Case cases[] = {
        {"upper case with blanks", " MP4 ", ExportFormat::mp4}, {"mixed case", "Mov", ExportFormat::mov},
        {"gif", "gif", ExportFormat::gif},                       {"unknown", "avi", ExportFormat::mp4},
        {"nothing", std::nullopt, ExportFormat::mp4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The caller supplies the fallback, here mp4, and gets it for an unknown word and for a
        // missing one alike.
        EXPECT_EQ(exportFormatFromWire(c.text, ExportFormat::mp4), c.format);
    }
    EXPECT_EQ(exportCodecFromWire("H264"), ExportCodec::h264);
    // Without a fallback argument the codec parser uses hevc for a word it does not know, so h265
    // gives hevc as a default and not as a second name for it. The bitrate parser below returns
    // the high it was passed.
    EXPECT_EQ(exportCodecFromWire("h265"), ExportCodec::hevc);
    EXPECT_EQ(exportBitratePresetFromWire("ultra", ExportBitratePreset::high), ExportBitratePreset::high);
    EXPECT_EQ(layoutPresetFromName("reel916"), LayoutPreset::reel916);
    // Layout names are compared with their case and have no fallback. An unknown name gives
    // nothing, and the caller picks the default.
    EXPECT_EQ(layoutPresetFromName("Reel916"), std::nullopt);
}

TEST(WorkspaceSettings, SaveFolderChooseResetAndOpenOncePerRun) {
    Fixture f("workspace");
    auto& s = f.load();
    auto& w = s.workspace();
    QSignalSpy spy(&w, &ChangeNotifier::changed);

    // A null answer means that no folder was chosen. The result is empty, no listener is notified
    // and the held folder stays.
    f.native.answers["chooseSaveFolder"] = Answer::of(EncodableValue());
    auto cancelled = w.chooseSaveFolderPath();
    ASSERT_TRUE(await(cancelled));
    EXPECT_FALSE(cancelled.result());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w.saveFolderPath(), std::optional<std::string>("/home/u/Videos/Pelorin"));

    f.native.answers["chooseSaveFolder"] = Answer::of("/data/clips");
    auto chosen = w.chooseSaveFolderPath();
    ASSERT_TRUE(await(chosen));
    EXPECT_EQ(chosen.result(), std::optional<std::string>("/data/clips"));
    EXPECT_EQ(f.stored()["saveFolderPath"], "/data/clips");

    // The reset removes the key from the file instead of storing an empty path. An absent key is
    // what makes the next start ask the native side for its folder again.
    f.native.answers["resetSaveFolder"] = Answer::of(EncodableValue());
    auto reset = w.resetSaveFolder();
    ASSERT_TRUE(await(reset));
    EXPECT_FALSE(w.saveFolderPath());
    EXPECT_FALSE(f.stored().contains("saveFolderPath"));

    f.native.answers["openSaveFolder"] = Answer::fail("OPEN_FAILED");
    auto first = w.openSaveFolderOncePerSession();
    ASSERT_TRUE(await(first));
    EXPECT_FALSE(first.result());
    // With the entry gone the stub gives its own reply again, which counts as a successful open,
    // so the second try can succeed where the first failed.
    f.native.answers.erase("openSaveFolder");
    auto second = w.openSaveFolderOncePerSession();
    ASSERT_TRUE(await(second));
    EXPECT_TRUE(second.result()) << "a failed open does not use up the run's one open";
    // The count is taken after both earlier tries. The third must return false without reaching
    // the native side, so the number may not move.
    size_t opens = f.native.count("openSaveFolder");
    auto third = w.openSaveFolderOncePerSession();
    ASSERT_TRUE(await(third));
    EXPECT_FALSE(third.result());
    EXPECT_EQ(f.native.count("openSaveFolder"), opens);
}

TEST(WorkspaceSettings, LogFileActionsTurnNativeErrorsIntoCodes) {
    Fixture f("logfile");
    auto& w = f.load().workspace();
    struct Case {
        const char* why;
        Answer answer;
        std::function<Task<pelorin::Status>()> action;
        std::optional<std::string> failure;
    };
    // The same native code is reported differently by the two actions: LOG_FILE_NOT_FOUND becomes
    // LOG_FILE_UNAVAILABLE when the path is copied, but stays as it is when the file is revealed.
    // An empty failure means the action must succeed.
    const Case cases[] = {
        {"copy path when the file is missing", Answer::fail("LOG_FILE_NOT_FOUND"),
         [&] { return w.copyTodayLogFilePathToClipboard(); }, "LOG_FILE_UNAVAILABLE"},
        {"reveal when the file is missing", Answer::fail("LOG_FILE_NOT_FOUND"), [&] { return w.revealTodayLogFile(); },
         "LOG_FILE_NOT_FOUND"},
        {"reveal when the folder is missing", Answer::fail("LOG_FILE_UNAVAILABLE"), [&] { return w.revealTodayLogFile(); },
         "LOG_FILE_UNAVAILABLE"},
        {"copy path that exists", Answer::of("/logs/logs_2026-12-14.jsonl"),
         [&] { return w.copyTodayLogFilePathToClipboard(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both methods get the row's answer, so a row need not say which of them its action calls.
        f.native.answers["getTodayLogFilePath"] = c.answer;
        f.native.answers["revealTodayLogFile"] = c.answer;
        auto t = c.action();
        ASSERT_TRUE(await(t));
        if (c.failure) {
            ASSERT_FALSE(t.result());
            EXPECT_EQ(t.result().error().description, *c.failure);
        } else {
            EXPECT_TRUE(t.result());
        }
    }
    f.native.answers["revealLogsFolder"] = Answer::fail("LOG_FILE_UNAVAILABLE");
    LogCapture::shared().clear();
    auto logs = w.revealLogsFolder();
    ASSERT_TRUE(await(logs));
    // Unlike the actions above, a failure to open the folder gives the caller no code to check.
    // The log line is its only trace here.
    EXPECT_EQ(LogCapture::shared().count("Settings", "Error revealing logs folder", "ERROR"), 1u);
}
