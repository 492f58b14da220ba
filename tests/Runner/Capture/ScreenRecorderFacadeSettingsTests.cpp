// The facade's settings, targets, devices, display changes, start-up passes and diagnostics.
#include "Runner/Capture/FacadeFixture.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Graphics/Displays.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Overlays/AreaSelection/AreaSelectionCoordinator.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"
#include "Runner/Overlays/Indicator/RecordingIndicator.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Services/AppPaths.h"
#include "support/CommandOutput.h"
#include "support/XrandrMonitor.h"

#include <QWidget>

using namespace pelorin;
using namespace pelorin::test;
namespace keys = prefkeys;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Turns the answer of one facade call into a string, so that a test can compare errors, nulls and
// values alike. It is read as soon as the call returns, without pumping events, so a call that
// answers later yields "unanswered". A string comes back unchanged: "cam-x" gives "cam-x", true
// gives "true", and a value of another type gives just "value".
std::string reply(FacadeTest& t, const std::function<void(engine::ChannelReply)>& call) {
    Answer a(t.events, "x");
    call(a.reply);
    // The error is looked at first, because a failed call need not carry a value and would
    // otherwise be reported as "unanswered".
    if (a.error) return "error:" + a.error->code;
    if (!a.value) return "unanswered";
    if (a.value->isNull()) return "null";
    if (a.value->asString()) return *a.value->asString();
    if (a.value->is<bool>()) return std::get<bool>(*a.value) ? "true" : "false";
    return "value";
}

}  // namespace

// Runs the setters in table order against one facade and one store, so a row can depend on the
// rows before it. Both rejected qualities expect "uhd4k", which the first row stored: a bad value
// must answer an error and leave the earlier one in place. Moving or removing rows can change what
// later rows should expect.
TEST_F(FacadeTest, SettingsStoreWhatTheyAreGiven) {
    using R = engine::ChannelReply;
    struct Case {
        const char* why;
        std::function<void(R)> call;
        std::string answer;
        const char* key;
        std::optional<nlohmann::json> stored;  // nullopt: the key is absent
    };
    auto& f = facade;
    const Case cases[] = {
        {"known quality", [&](R r) { f->setRecordingQuality("uhd4k", r); }, "null", keys::kRecordingQuality, "uhd4k"},
        {"quality match is exact", [&](R r) { f->setRecordingQuality("UHD4K", r); }, "error:BAD_QUALITY", keys::kRecordingQuality,
         "uhd4k"},
        {"missing quality", [&](R r) { f->setRecordingQuality(std::nullopt, r); }, "error:BAD_QUALITY", keys::kRecordingQuality,
         "uhd4k"},
        {"target mode out of range is stored as 0", [&](R r) { f->setDisplayTargetMode(9, r); }, "null", keys::kDisplayTargetMode, 0},
        {"target mode 5", [&](R r) { f->setDisplayTargetMode(5, r); }, "null", keys::kDisplayTargetMode, 5},
        {"template is trimmed", [&](R r) { f->setFileNameTemplate("  {appname}_{date} \n", r); }, "null", keys::kFileNameTemplate,
         "{appname}_{date}"},
        {"blank template is the default", [&](R r) { f->setFileNameTemplate("   ", r); }, "null", keys::kFileNameTemplate,
         "{appname}-{date}-{time}"},
        {"exclude recorder app", [&](R r) { f->setExcludeRecorderApp(true, r); }, "null", keys::kExcludeRecorderApp, true},
        {"exclude microphone from system audio", [&](R r) { f->setExcludeMicFromSystemAudio(false, r); }, "null",
         keys::kExcludeMicFromSystemAudio, false},
        {"window target", [&](R r) { f->setAppWindowTarget(4242, r); }, "null", keys::kSelectedAppWindowID, 4242},
        {"window target removed", [&](R r) { f->setAppWindowTarget(std::nullopt, r); }, "null", keys::kSelectedAppWindowID,
         std::nullopt},
        {"negative window id counts as none", [&](R r) { f->setAppWindowTarget(-5, r); }, "null", keys::kSelectedAppWindowID,
         std::nullopt},
        {"indicator pin while idle", [&](R r) { f->setRecordingIndicatorPinned(true, r); }, "null", keys::kIndicatorPinned, true},
        {"video source removed", [&](R r) { f->setVideoSource(std::nullopt, r); }, "null", keys::kVideoDeviceId, std::nullopt},
        {"video source stored unchecked", [&](R r) { f->setVideoSource("cam-x", r); }, "cam-x", keys::kVideoDeviceId, "cam-x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(reply(*this, c.call), c.answer);
        // The whole domain is read afresh after the call instead of using a typed getter, because
        // an absent key has to be told apart from a stored 0 or false. Target mode 9, for example,
        // must leave a real 0 behind, while window id -5 must leave no key.
        auto stored = ud->persistentDomain();
        // A key that is missing here makes the subscript insert null into this local copy, so the
        // comparison fails with a readable message.
        if (c.stored) EXPECT_EQ(stored[c.key], *c.stored);
        else EXPECT_FALSE(stored.contains(c.key));
    }
    EXPECT_EQ(facade->indicator().state(), IndicatorState::hidden) << "a pin while idle keeps it hidden";
    // The last window row passed -5, so the facade itself must hold no window either, not just the
    // store.
    EXPECT_EQ(facade->selectedAppWindowID(), std::nullopt);
    // These getters read back what the table rows stored: true for the recorder app, false for the
    // microphone.
    EXPECT_EQ(reply(*this, [&](R r) { f->getExcludeRecorderApp(r); }), "true");
    EXPECT_EQ(reply(*this, [&](R r) { f->getExcludeMicFromSystemAudio(r); }), "false");
    EXPECT_EQ(facade->elapsedTimeText(), "00:00:00");
}

// The ids are written to the store directly and read by newly created facades, since a selection
// is expected to be picked up at creation. Values that do not fit an unsigned 32-bit id must be
// dropped, not cut down to some other id.
TEST_F(FacadeTest, StoredIdsOutOfRangeCountAsUnset) {
    ud->setInteger(keys::kSelectedDisplayID, -3);
    // 1 shifted left by 40 is 1099511627776, far above the 32-bit maximum of 4294967295. Cutting
    // it to 32 bits would give 0, and -3 above would turn into 4294967293.
    ud->setInteger(keys::kSelectedAppWindowID, int64_t(1) << 40);
    auto again = ScreenRecorderFacade::create(*ud);
    EXPECT_FALSE(again->selectedDisplayID());
    EXPECT_FALSE(again->selectedAppWindowID());
    ud->setInteger(keys::kSelectedDisplayID, 77);
    // The counter-check: 77 is in range, so the same path has to accept it.
    EXPECT_EQ(ScreenRecorderFacade::create(*ud)->selectedDisplayID(), 77u);
}

// Follows a stored target setting through the start into two places: the configuration handed to
// the capture backend and the metadata file beside the recording. Both must agree on the crop,
// while the mode is an enum in the one and a number in the other.
TEST_F(FacadeTest, TargetsGoIntoTheCaptureAndTheMetadata) {
    const auto main = gfx::mainDisplayID();
    QWidget window;
    window.setGeometry(100, 120, 320, 200);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    // isVisible() turns true with show(), before the window system need have put the window on
    // screen, so some more time is given before its id is used as a capture target.
    pumpFor(200);
    const auto windowID = WindowID(window.winId());

    struct Case {
        const char* why;
        std::function<void()> arrange;
        DisplayTargetMode targetMode;
        // The mode number expected in the metadata file. It can differ from the stored setting: 9
        // is unknown and must be written as 0.
        int64_t metaMode;
        bool crop;
        // Empty when the metadata must name no window.
        std::optional<WindowID> metaWindow;
    };
    // The rows do not undo their settings. The area rectangle and the chosen window are still
    // stored when the last two rows run, so their missing crop and window also show that the mode
    // decides what is used, not leftovers from earlier choices.
    const Case cases[] = {
        {"area", [&] {
             // An area target is made of three settings: the mode, the display it lies on and the
             // rectangle.
             ud->setInteger(keys::kDisplayTargetMode, 3);
             ud->setInteger(keys::kAreaDisplayId, int64_t(main));
             facade->prefs().setAreaRect(gfx::Rect{10, 20, 300, 200});
         },
         DisplayTargetMode::areaRecording, 3, true, std::nullopt},
        {"single window", [&] {
             ud->setInteger(keys::kDisplayTargetMode, 2);
             Answer a(events, "w");
             facade->setAppWindowTarget(double(windowID), a.reply);
         },
         DisplayTargetMode::singleAppWindow, 2, true, windowID},
        {"follow mouse records as mouse at start", [&] { ud->setInteger(keys::kDisplayTargetMode, 5); },
         DisplayTargetMode::mouseAtStart, 5, false, std::nullopt},
        {"unknown mode is an explicit display", [&] { ud->setInteger(keys::kDisplayTargetMode, 9); },
         DisplayTargetMode::explicitID, 0, false, std::nullopt},
    };
    // Installed before the first start, so that the test decides itself when the capture reports
    // that it has started or finished.
    useScriptedBackend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.arrange();
        auto started = start();
        ASSERT_TRUE(scripted && scripted->config);
        EXPECT_EQ(scripted->config->target.mode, c.targetMode);
        EXPECT_EQ(scripted->config->target.displayID, main);
        EXPECT_EQ(scripted->config->target.cropRect.has_value(), c.crop);
        scripted->reportStarted();
        // Read between the started report and the stop, so the file must exist already and must
        // not have an end time yet.
        auto meta = readRecordingMetadataFile(AppPaths::replacingExtension(*scripted->url, "meta.json"));
        ASSERT_TRUE(meta.ok());
        EXPECT_EQ(meta->displayMode, c.metaMode);
        EXPECT_EQ(meta->cropRect.has_value(), c.crop);
        EXPECT_EQ(meta->windowID, c.metaWindow);
        EXPECT_FALSE(meta->endedAt);
        // The crop of a window target comes from the window itself, which setGeometry made 320
        // wide, and not from the 300 wide area still stored by the first row.
        if (c.metaWindow) { EXPECT_EQ(meta->cropRect->width, 320); }
        stop();
        // Stopping alone leaves the facade waiting for the backend. The finished report ends the
        // recording, so that the next row can start from idle.
        scripted->reportFinished();
    }
}

// Takes the area pick through its three endings: replaced by a second pick, completed, and
// cancelled. All callbacks append to one vector, so an index gives the order of the answers and
// the size shows that no pick was answered twice.
TEST_F(FacadeTest, AreaPickStoresFlashesAndClears) {
    const auto main = gfx::mainDisplayID();
    std::vector<EncodableValue> answers;
    facade->pickAreaRecordingRegion([&](const EncodableValue& v) { answers.push_back(v); });
    ASSERT_TRUE(currentAreaSelection());
    facade->pickAreaRecordingRegion([&](const EncodableValue& v) { answers.push_back(v); });
    // Checked without pumping: the first pick has to be answered while the second one is being
    // opened.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].isNull()) << "a second pick ends the first as cancelled";
    // Stands in for the user finishing the selection. The answer may arrive through the event
    // loop, hence the wait that follows.
    currentAreaSelection()->finish(AreaSelectionResult{main, gfx::Rect{5, 6, 400, 300}});
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    // The whole map is compared, so an extra key would fail too. The display id is an integer and
    // the four coordinates are doubles.
    EXPECT_EQ(answers[1], EncodableValue(EncodableMap{
                              {"displayId", int64_t(main)}, {"x", 5.0}, {"y", 6.0}, {"width", 400.0}, {"height", 300.0}}));
    EXPECT_EQ(ud->integerForKey(keys::kAreaDisplayId), int64_t(main));
    EXPECT_EQ(facade->prefs().areaRect(), (gfx::Rect{5, 6, 400, 300}));
    EXPECT_TRUE(AreaPreviewOverlay::shared() && AreaPreviewOverlay::shared()->currentRect());

    facade->pickAreaRecordingRegion([&](const EncodableValue& v) { answers.push_back(v); });
    currentAreaSelection()->finish(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 3; }));
    EXPECT_TRUE(answers[2].isNull());
    EXPECT_TRUE(facade->prefs().areaRect()) << "a cancelled pick keeps the stored area";

    EXPECT_EQ(reply(*this, [&](engine::ChannelReply r) { facade->clearAreaRecordingSelection(r); }), "null");
    EXPECT_EQ(areaCleared, 1);
    EXPECT_FALSE(facade->prefs().areaRect());
    // With no area left to show, the call must still answer null and not an error.
    EXPECT_EQ(reply(*this, [&](engine::ChannelReply r) { facade->revealAreaRecordingRegion(r); }), "null");
}

// Uses two virtual monitors, one under the stored area and one that stays. Removing the first must
// clear the area and the current display choice; a later change that leaves the area's display
// connected must clear nothing.
TEST_F(FacadeTest, MonitorRemovedUnderAStoredArea) {
    // The geometry gives width in pixels/millimetres, then height likewise, then the offset: 400
    // by 300 pixels, 100 by 80 mm, at 0,0.
    ScopedXrandrMonitor keep("PELKEEP", "400/100x300/80+0+0");
    // Held by pointer so that it can be removed in the middle of the test, while the other monitor
    // lasts until the end of the scope.
    auto area = std::make_unique<ScopedXrandrMonitor>("PELAREA", "600/150x400/100+1000+500");
    ASSERT_TRUE(keep.ok() && area->ok());
    std::optional<uint32_t> areaID, keepID;
    // The ids are not known beforehand, so they are looked up by monitor name. A failed display
    // query counts as not ready yet and is tried again.
    ASSERT_TRUE(pumpUntil([&] {
        auto displays = gfx::currentDisplays();
        if (!displays) return false;
        for (const auto& d : displays.value()) {
            if (d.name == "PELAREA") areaID = d.id;
            if (d.name == "PELKEEP") keepID = d.id;
        }
        return areaID && keepID;
    }));
    ud->setInteger(keys::kAreaDisplayId, int64_t(*areaID));
    facade->prefs().setAreaRect(gfx::Rect{1, 2, 30, 40});
    Answer a(events, "d");
    facade->setDisplay(double(*areaID), a.reply);
    // Taken after the setup, because adding the two monitors may have raised the counter already.
    const int before = devicesChanged;

    area.reset();  // the display under the area goes away
    ASSERT_TRUE(pumpUntil([&] { return areaCleared == 1; }, 8000));
    EXPECT_GT(devicesChanged, before);
    EXPECT_FALSE(facade->prefs().areaRect());
    EXPECT_EQ(ud->integerForKey(keys::kAreaDisplayId), 0);
    // The running facade forgets the display, but the stored id is left alone, so the two differ
    // from here on.
    EXPECT_FALSE(facade->selectedDisplayID());
    EXPECT_EQ(ud->integerForKey(keys::kSelectedDisplayID), int64_t(*areaID)) << "the stored choice stays for the next launch";

    // A change that removes another display leaves the area alone.
    ud->setInteger(keys::kAreaDisplayId, int64_t(*keepID));
    facade->prefs().setAreaRect(gfx::Rect{1, 2, 30, 40});
    // The change here is an added monitor, 300 by 200 pixels at 1500,0. The area now lies on the
    // monitor that is still connected, so the device change must be reported without a second
    // clear.
    ScopedXrandrMonitor extra("PELEXTRA", "300/80x200/50+1500+0");
    // Read after the monitor was added and still expected to rise: the test counts on the change
    // arriving while events are pumped.
    const int seen = devicesChanged;
    ASSERT_TRUE(pumpUntil([&] { return devicesChanged > seen; }, 8000));
    EXPECT_EQ(areaCleared, 1);
    EXPECT_TRUE(facade->prefs().areaRect());
}

// Needs a running sound server that offers the source pelorin_mic. It covers the list, the choice
// by id, and devices that come and go.
TEST_F(FacadeTest, MicrophoneListChoiceAndHotPlug) {
    REQUIRE_SOUND_SERVER();
    Answer list(events, "list");
    facade->getAudioSources(list.reply);
    ASSERT_TRUE(list.value && list.value->asList());
    bool found = false;
    for (const auto& d : *list.value->asList()) found = found || (d.find("id") && *d.find("id")->asString() == "pelorin_mic");
    EXPECT_TRUE(found) << "the virtual microphone is listed";

    using R = engine::ChannelReply;
    struct Case {
        const char* why;
        std::optional<std::string> id;
        std::string answer;
        std::optional<std::string> stored;
    };
    // The rows share one store and run in order. The made-up id must keep "pelorin_mic" from the
    // row before, whereas the rejected monitor at the end finds nothing stored, because the three
    // rows before it removed the choice. A monitor source carries what a sink plays, so it must
    // not pass as a microphone.
    const Case cases[] = {
        {"a connected microphone answers its id", "pelorin_mic", "pelorin_mic", "pelorin_mic"},
        {"a made-up id keeps the previous one", "no-such-mic", "error:UNKNOWN_AUDIO_DEVICE", "pelorin_mic"},
        {"__none__ removes it", "__none__", "null", std::nullopt},
        {"empty removes it", "", "null", std::nullopt},
        {"missing removes it", std::nullopt, "null", std::nullopt},
        {"a monitor is no microphone", "pelorin_null.monitor", "error:UNKNOWN_AUDIO_DEVICE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(reply(*this, [&](R r) { facade->setAudioSource(c.id, r); }), c.answer);
        EXPECT_EQ(ud->stringForKey(keys::kAudioDeviceId), c.stored);
    }

    const int before = devicesChanged;
    // pactl prints the index of the loaded module, which is needed to unload it again. The newline
    // is cut off because the index goes into the middle of another shell command, and an empty
    // result means that loading failed.
    std::string module = pelorin::test::commandOutput("pactl load-module module-null-sink sink_name=pelorin_hotplug 2>/dev/null");
    while (!module.empty() && module.back() == '\n') module.pop_back();
    ASSERT_FALSE(module.empty()) << "the sink was not added";
    ASSERT_TRUE(pumpUntil([&] { return devicesChanged > before; }, 8000));
    std::system(("pactl unload-module " + module + " >/dev/null 2>&1").c_str());
    // A new starting point, so that the rise caused by adding the sink cannot pass for the one
    // caused by removing it.
    const int after = devicesChanged;
    ASSERT_TRUE(pumpUntil([&] { return devicesChanged > after; }, 8000));
}

// Creating a facade starts the clean-up and the workspace scan, so the files and the log capture
// have to be in place before that.
TEST_F(FacadeTest, StartUpRemovesStaleInProgressFilesAndScansTheWorkspace) {
    LogCapture logs;
    const auto temp = AppPaths::tempDirectory();
    writeFile(temp + "/old.UUID.inprogress.mov");
    // 24 * 8 hours makes the file eight days old, while the other one has just been written. The
    // age limit must lie between the two.
    age(temp + "/old.UUID.inprogress.mov", std::chrono::hours(24 * 8));
    writeFile(temp + "/new.UUID.inprogress.mov");
    writeFile(AppPaths::recordingsWorkspace() + "/orphan.mov");
    auto fresh = ScreenRecorderFacade::create(*ud);
    ASSERT_TRUE(pumpUntil([&] { return !exists(temp + "/old.UUID.inprogress.mov"); }));
    // Checked after the old file is gone. Any earlier, it would pass simply because the clean-up
    // had not run yet.
    EXPECT_TRUE(exists(temp + "/new.UUID.inprogress.mov"));
    // orphan.mov was written without a metadata file beside it, and the scan must report it.
    ASSERT_TRUE(pumpUntil([&] { return !logs.find("RecordingStore", "Orphaned recording found").empty(); }));
    EXPECT_FALSE(logs.find("RecordingStore", "Workspace scan complete").empty());
}

TEST_F(FacadeTest, CaptureDiagnostics) {
    LogCapture logs;
    std::filesystem::create_directories(root + "/videos");  // the videos folder, without Pelorin in it
    // Asks for the diagnostics and returns a copy, because the answer object ends with the lambda.
    // The value is read at once, so the facade has to reply before the call returns.
    auto diagnostics = [&] {
        Answer a(events, "diag");
        facade->captureDiagnostics(a.reply);
        return EncodableValue(*a.value);
    };
    auto d = diagnostics();
    EXPECT_EQ(*d.find("backend")->asString(), "avfoundation");
    EXPECT_EQ(d.find("captureFps")->asInt(), 30);
    EXPECT_TRUE(d.find("recordingsFreeBytes") && d.find("recordingsFreeBytes")->asInt() > 0);
    EXPECT_TRUE(d.find("saveFolderFreeBytes")) << "a save folder not made yet is measured at its parent";
    facade->setCaptureFrameRate(24);
    // Asks again, since the earlier map is a copy and does not follow the setting. The found value
    // lies inside a temporary, so it has to be used within this statement.
    EXPECT_EQ(diagnostics().find("captureFps")->asInt(), 24);

    // Changed after the facade was created, so the folder has to be looked up again for the next
    // call. Here the parent does not exist either, so there is nothing to measure: the entry must
    // be left out, not reported as 0, and the failure logged.
    setenv("XDG_VIDEOS_DIR", "/nonexistent-volume/Videos", 1);
    d = diagnostics();
    EXPECT_FALSE(d.find("saveFolderFreeBytes"));
    ASSERT_TRUE(pumpUntil([&] { return !logs.find("Facade", "Failed to read disk space").empty(); }));
}

// Records with the real backends, not the scripted one, so the start and stop answers have to be
// waited for. The backend named by the diagnostics during the recording must be the forced one, or
// the display backend where the full one is not available.
TEST_F(FacadeTest, ForcedBackendChoiceIsUsedForTheRecording) {
    REQUIRE_SOUND_SERVER();
    struct Case {
        const char* why;
        capture::CaptureBackendKind forced;
        std::string expected;
    };
    const Case cases[] = {
        {"display backend forced", capture::CaptureBackendKind::display, "avfoundation"},
        {"full backend forced", capture::CaptureBackendKind::full,
         CaptureBackendFactory::fullBackendAvailable() ? "screencapturekit" : "avfoundation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        capture::CaptureBackendSelection::setForcedBackend(c.forced);
        auto started = start();
        ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 20000));
        ASSERT_FALSE(started->error) << started->code();
        Answer diag(events, "diag");
        facade->captureDiagnostics(diag.reply);
        EXPECT_EQ(*EncodableValue(*diag.value).find("backend")->asString(), c.expected);
        auto stopped = stop();
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered(); }, 30000));
        // The answer to the stop is the path of the recording, which must exist by then.
        EXPECT_TRUE(exists(stopped->text()));
    }
    // The forced choice is static and outlives this facade, so it is taken back for the tests that
    // follow.
    capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
}

// Follows the highlighter and the indicator through idle, starting, recording, stopping and idle
// again. An enabled overlay without a camera must neither hold up the start nor put a window id
// into the capture configuration.
TEST_F(FacadeTest, LinkedCursorHighlightRunsOnlyWhileRecordingAndAMissingCameraDoesNotStopTheStart) {
    ud->setBool(keys::kCursorEnabled, true);
    ud->setBool(keys::kOverlayEnabled, true);  // linked by default; no camera is attached
    useScriptedBackend();
    facade->applyCursorHighlight();
    EXPECT_FALSE(facade->cursor().isRunning());
    auto started = start();
    ASSERT_TRUE(scripted) << "the capture starts without the camera";
    EXPECT_FALSE(scripted->config->cameraOverlayWindowID);
    EXPECT_FALSE(facade->cursor().isRunning()) << "not while starting";
    // The backend's report, not the start call, answers the start and switches the highlight on.
    scripted->reportStarted();
    EXPECT_TRUE(started->value);
    EXPECT_TRUE(facade->cursor().isRunning());
    EXPECT_EQ(facade->indicator().state(), IndicatorState::recording);
    stop();
    EXPECT_EQ(facade->indicator().state(), IndicatorState::stopping);
    scripted->reportFinished();
    EXPECT_FALSE(facade->cursor().isRunning());
    EXPECT_EQ(facade->indicator().state(), IndicatorState::hidden);

    // Always on: runs while idle, and a recording that leaves it out stops it.
    Answer linked(events, "l");
    // Unlinking takes effect at once, with no recording needed to trigger it.
    facade->setCursorHighlightLinkedToRecording(false, linked.reply);
    EXPECT_TRUE(facade->cursor().isRunning());
    // The option holds for this session alone: the stored setting stays on, which is why the
    // highlight returns after the finished report below.
    start({{"sessionId", "s3"}, {"disableCursorHighlight", true}});
    scripted->reportStarted();
    EXPECT_FALSE(facade->cursor().isRunning());
    stop();
    scripted->reportFinished();
    EXPECT_TRUE(facade->cursor().isRunning());
    Answer off(events, "o");
    facade->setCursorHighlightEnabled(false, off.reply);
    EXPECT_FALSE(facade->cursor().isRunning());
}

// Checks what the overlay setters store with no camera attached, then that refused permissions
// leave the settings off. The order matters: hiding the overlay resets the enabled key that the
// permission check relies on.
TEST_F(FacadeTest, OverlaySettingsWithoutCamera) {
    using R = engine::ChannelReply;
    // 80 is below the smallest size and is stored as 120. The missing size that follows must leave
    // 120 as well.
    EXPECT_EQ(reply(*this, [&](R r) { facade->setCameraOverlaySize(80, r); }), "null");
    EXPECT_EQ(ud->doubleForKey(keys::kOverlaySize), 120);
    EXPECT_EQ(reply(*this, [&](R r) { facade->setCameraOverlaySize(std::nullopt, r); }), "null");
    EXPECT_EQ(ud->doubleForKey(keys::kOverlaySize), 120);
    // Shape 7 is past the last id and is stored as 5.
    EXPECT_EQ(reply(*this, [&](R r) { facade->setCameraOverlayShape(7, r); }), "null");
    EXPECT_EQ(ud->integerForKey(keys::kOverlayShapeId), 5);
    // The strength is held between 0.1 and 1.0, so 3 becomes 1.0 and the 0 below becomes 0.1.
    EXPECT_EQ(reply(*this, [&](R r) { facade->setCameraOverlayHighlightStrength(3, r); }), "null");
    EXPECT_EQ(facade->camera().recordingHighlightStrength(), 1.0);
    EXPECT_EQ(reply(*this, [&](R r) { facade->setCameraOverlayHighlightStrength(0, r); }), "null");
    EXPECT_EQ(facade->camera().recordingHighlightStrength(), 0.1);
    // Linked and idle: the settings are stored, the overlay stays hidden.
    EXPECT_EQ(reply(*this, [&](R r) { facade->showCameraOverlay(300, r); }), "null");
    EXPECT_TRUE(ud->boolForKey(keys::kOverlayEnabled));
    EXPECT_EQ(ud->doubleForKey(keys::kOverlaySize), 300);
    EXPECT_FALSE(facade->camera().window());
    EXPECT_EQ(reply(*this, [&](R r) { facade->hideCameraOverlay(r); }), "null");
    EXPECT_FALSE(ud->boolForKey(keys::kOverlayEnabled));
    // The permission has to be checked before anything is stored: the call answers an error and
    // the key stays false, as hiding the overlay left it.
    privacy::PrivacyAccess::overrideStatusForTesting(privacy::MediaType::video, [] { return privacy::AuthorizationStatus::denied; });
    EXPECT_EQ(reply(*this, [&](R r) { facade->setOverlayEnabled(true, r); }), "error:CAMERA_PERMISSION_DENIED");
    EXPECT_FALSE(ud->boolForKey(keys::kOverlayEnabled));
    privacy::PrivacyAccess::overrideAccessibilityForTesting([] { return false; });
    EXPECT_EQ(reply(*this, [&](R r) { facade->setCursorHighlightEnabled(true, r); }), "error:ACCESSIBILITY_PERMISSION_REQUIRED");
    EXPECT_FALSE(ud->boolForKey(keys::kCursorEnabled));
    // Although the highlight was refused and stays off, the call must record that the
    // accessibility prompt has been made.
    EXPECT_TRUE(ud->boolForKey(keys::kAxPromptedOnce));
}

TEST_F(FacadeTest, CameraOverlayFollowsTheRecordingAndItsWindowIsCaptured) {
    // A made-up camera in the list is enough for the overlay window to open.
    cameras->cameras = {{"cam-1", "Synthetic Camera", "/dev/video-test"}};
    ud->setBool(keys::kOverlayEnabled, true);  // linked by default
    useScriptedBackend();
    facade->updateOverlayVisibility();
    EXPECT_FALSE(facade->camera().window()) << "hidden while idle";

    auto started = start();
    ASSERT_TRUE(scripted);
    // Unlike the cursor highlight, the overlay must be there before the backend reports its start,
    // because its window number is part of the configuration the capture starts with.
    const auto window = facade->camera().windowNumber();
    ASSERT_TRUE(window) << "shown from the start";
    EXPECT_EQ(scripted->config->cameraOverlayWindowID, window);
    scripted->reportStarted();
    ASSERT_FALSE(scripted->overlays.empty());
    EXPECT_EQ(scripted->overlays.back(), facade->camera().windowNumber()) << "the window is kept in the picture";
    stop();
    // Checked before the finished report: the overlay goes when the stop is requested, not when
    // the file is done.
    EXPECT_FALSE(facade->camera().window()) << "hidden when the stop begins";
    scripted->reportFinished();
    EXPECT_FALSE(facade->camera().window());

    // Always on: shown while idle, left out of one recording, back afterwards.
    Answer linked(events, "l");
    facade->setOverlayLinkedToRecording(false, linked.reply);
    EXPECT_TRUE(facade->camera().window());
    // Leaves the overlay out of this one recording. Its window closes even though it is always on,
    // the capture gets no window id, and the finished report brings it back.
    start({{"sessionId", "s4"}, {"disableCameraOverlay", true}});
    scripted->reportStarted();
    EXPECT_FALSE(facade->camera().window());
    EXPECT_FALSE(scripted->config->cameraOverlayWindowID);
    stop();
    scripted->reportFinished();
    EXPECT_TRUE(facade->camera().window());

    // The ring shows at once while idle and goes with the next rule run.
    Answer ring(events, "r");
    facade->setCameraOverlayHighlight(true, ring.reply);
    EXPECT_TRUE(facade->camera().recordingHighlightEnabled());
    // Runs the visibility rules again with no recording under way, which must take the ring away.
    facade->updateOverlayVisibility();
    EXPECT_FALSE(facade->camera().recordingHighlightEnabled());

    // A stored opacity of 0 shows fully opaque.
    ud->setDouble(keys::kOverlayOpacity, 0);
    facade->updateOverlayVisibility();
    EXPECT_EQ(facade->camera().opacity(), 1.0);
}
