// The real main window's dispatcher, driven by a probe App over the channels: the method
// index, unknown names, argument errors, and random argument maps answered exactly once.
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Channels/MethodTable.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Platform/LogCapture.h"
#include "support/StandInProgram.h"

#include <QApplication>
#include <QFileDialog>
#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace pelorin;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using test::args;

namespace {

// Written out by hand instead of taken from the method table, so that a name added to or lost from
// the table shows up as a difference. A new method needs an entry here and a new count in the
// first test; the random test then calls it as well, unless it is put on that test's skip list.
const char* const kIndex[] = {
    "startRecording", "stopRecording", "getCaptureDiagnostics", "getRecoveredRecordings", "getDisplays", "getAppWindows", "setDisplay",
    "setAppWindowTarget", "setDisplayTargetMode", "getAudioSources", "setAudioSource", "getVideoSources",
    "setVideoSource", "pickAreaRecordingRegion", "revealAreaRecordingRegion", "clearAreaRecordingSelection",
    "setCaptureFrameRate", "setExcludeRecorderApp", "getExcludeRecorderApp", "setExcludeMicFromSystemAudio",
    "getExcludeMicFromSystemAudio", "setRecordingQuality", "setFileNameTemplate", "setRecordingIndicatorPinned",
    "setOverlayEnabled", "setOverlayLinkedToRecording", "showCameraOverlay", "hideCameraOverlay",
    "setCameraOverlayFrame", "setCameraOverlaySize", "setCameraOverlayShape", "setCameraOverlayShadow",
    "setCameraOverlayBorder", "setCameraOverlayBorderWidth", "setCameraOverlayBorderColor",
    "setCameraOverlayRoundness", "setCameraOverlayOpacity", "setOverlayMirror", "setCameraOverlayPosition",
    "setCameraOverlayCustomPosition", "setCameraOverlayHighlight", "setCameraOverlayHighlightStrength",
    "setChromaKeyEnabled", "setChromaKeyStrength", "setChromaKeyColor", "setCursorHighlightEnabled",
    "setCursorHighlightLinkedToRecording", "previewOpen", "previewClose", "previewPlay", "previewPause",
    "previewSeekTo", "previewPeekTo", "playerPlay", "playerPause", "playerSeekTo", "inlinePreviewStop",
    "processVideo", "exportVideo", "cancelExport", "updateAudioPreview", "previewSetAudioMix",
    "previewSetAudioGainDb", "getZoomSegments", "getManualZoomSegments", "saveManualZoomSegments",
    "previewSetZoomSegments", "getPermissionStatus", "requestScreenRecordingPermission",
    "requestMicrophonePermission", "requestCameraPermission", "openAccessibilitySettings", "openSystemSettings",
    "openScreenRecordingSettings", "isAccessibilityTrusted", "relaunchApp", "getSaveFolder", "chooseSaveFolder",
    "resetSaveFolder", "openSaveFolder", "revealFile", "getTodayLogFilePath", "revealTodayLogFile",
    "revealLogsFolder", "logReceiverReady", "pickImage", "setPreRecordingBarState", "setPreRecordingBarEnabled",
    "setPreRecordingBarVisible", "showPreRecordingBar", "togglePreRecordingBar", "cacheLocalizedStrings",
    "checkForUpdates",
};

// Keeps the desktop untouched: an xdg-open that shows nothing, no settings panel, no new process.
struct QuietDesktop {
    struct NothingOnPath {
        // This initialiser runs before the constructor body, so it holds the PATH as it was before
        // being replaced.
        QByteArray path = qgetenv("PATH");
        NothingOnPath() { qputenv("PATH", "/nonexistent"); }
        ~NothingOnPath() { qputenv("PATH", path); }
    } nothingOnPath;  // given back after the stand-in leaves the PATH
    // Declared after nothingOnPath, so it is set up on the already emptied PATH and removed before
    // the old one returns. Each run appends its first argument to the file named by RUNS instead
    // of opening anything.
    test::StandInProgram xdgOpen{"xdg-open", "echo \"$1\" >> \"$RUNS\""};
};

// Rejecting a dialog acts like the user pressing Cancel, so a method waiting for a file or folder
// choice can finish. Hidden dialogs are passed over.
void closeOpenPanels() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
}

}  // namespace

TEST(ChannelDispatcher, TableHoldsExactlyTheIndexedNames) {
    std::set<std::string> index(std::begin(kIndex), std::end(kIndex));
    // The set drops repeats, so a name listed twice in kIndex makes this count fall short.
    ASSERT_EQ(index.size(), 93u);
    std::set<std::string> table;
    // Checks each insertion, because a name that appears twice in the table would vanish in the
    // set and the comparison below would still pass.
    for (const auto& row : channels::methodTable()) EXPECT_TRUE(table.insert(std::string(row.name)).second) << row.name;
    EXPECT_EQ(table, index);
    // These pairs are two names for one operation, so they must lead to the same handler and
    // cannot drift apart.
    EXPECT_EQ(channels::findMethod("previewPeekTo")->handler, channels::findMethod("previewSeekTo")->handler);
    EXPECT_EQ(channels::findMethod("setPreRecordingBarVisible")->handler,
              channels::findMethod("setPreRecordingBarEnabled")->handler);
}

TEST(ChannelDispatcher, UnknownNamesAndCaseVariantsAreNotImplemented) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    // Names are matched exactly: a change of case is as unknown as an invented or empty name, and
    // still gets one reply.
    for (const char* name : {"getdisplays", "GetDisplays", "noSuchMethod", ""}) {
        SCOPED_TRACE(name);
        auto a = app.call(name, args({{"x", 1}}));
        EXPECT_TRUE(a.notImplemented);
        EXPECT_EQ(a.count, 1);
    }
    // A key the method does not know is no error; the call answers with its list as usual.
    EXPECT_TRUE(app.call("getDisplays", args({{"ignored", true}})).value->asList());
}

TEST(ChannelDispatcher, MissingAndWrongTypedArguments) {
    QuietDesktop quiet;
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    // Code and message are compared exactly, as the calling side sees them. Some methods use
    // INVALID_ARGUMENT where others use BAD_ARGS, and the last three rows expect an empty message.
    struct Case {
        const char* why;
        const char* method;
        EncodableValue arguments;
        const char* code;
        const char* message;
    };
    // A null value, standing for a call made without arguments.
    const EncodableValue none;
    const Case cases[] = {
        {"mode missing", "setDisplayTargetMode", none, "BAD_MODE", "Missing/invalid 'mode'"},
        {"mode as text", "setDisplayTargetMode", args({{"mode", "2"}}), "BAD_MODE", "Missing/invalid 'mode'"},
        {"mode NaN", "setDisplayTargetMode", args({{"mode", std::nan("")}}), "BAD_MODE", "Missing/invalid 'mode'"},
        {"custom position half given", "setCameraOverlayCustomPosition", args({{"normalizedX", 0.5}}), "BAD_ARGS",
         "Missing normalizedX/normalizedY"},
        {"highlight flag as text", "setCameraOverlayHighlight", args({{"enabled", "true"}}), "BAD_ARGS", "Missing enabled"},
        {"strength missing", "setCameraOverlayHighlightStrength", none, "BAD_ARGS", "Missing strength"},
        {"border width infinite", "setCameraOverlayBorderWidth", args({{"width", std::numeric_limits<double>::infinity()}}),
         "BAD_ARGS", "Missing width"},
        {"border colour as real", "setCameraOverlayBorderColor", args({{"color", 1.0}}), "BAD_ARGS", "Missing color"},
        {"key colour missing", "setChromaKeyColor", none, "BAD_ARGS", "Missing color"},
        {"chroma flag missing", "setChromaKeyEnabled", none, "INVALID_ARGUMENT", "enabled is required"},
        {"chroma strength missing", "setChromaKeyStrength", args({{"strength", "1"}}), "INVALID_ARGUMENT",
         "strength is required"},
        {"open without session", "previewOpen", args({{"path", "/x.mov"}}), "BAD_ARGS", "missing path/sessionId"},
        {"open with empty session", "previewOpen", args({{"path", "/x.mov"}, {"sessionId", ""}}), "BAD_ARGS",
         "missing path/sessionId"},
        {"close with empty session", "previewClose", args({{"sessionId", ""}}), "BAD_ARGS", "missing sessionId"},
        {"process without path", "processVideo", none, "BAD_ARGS", "Missing path/width/height"},
        {"export with numeric path", "exportVideo", args({{"path", 3}}), "BAD_ARGS", "Missing path/width/height"},
        {"auto zoom without path", "getZoomSegments", none, "BAD_ARGS", "Missing videoPath"},
        {"manual zoom without path", "getManualZoomSegments", args({{"videoPath", true}}), "BAD_ARGS", "Missing videoPath"},
        {"save zoom with a list of numbers", "saveManualZoomSegments",
         args({{"videoPath", "/x.mov"}, {"segments", EncodableValue(EncodableList{EncodableValue(1)})}}), "BAD_ARGS",
         "Missing args"},
        {"preview segments missing", "previewSetZoomSegments", args({{"sessionId", "s"}}), "BAD_ARGS", "Missing segments"},
        {"reveal without path", "revealFile", none, "BAD_ARGS", "Missing path"},
        {"reveal a deleted file", "revealFile", args({{"path", "/nonexistent/gone.mov"}}), "FILE_NOT_FOUND", "File not found"},
        {"bar state without map", "setPreRecordingBarState", none, "BAD_ARGS", ""},
        {"strings that are not a map", "cacheLocalizedStrings", EncodableValue(EncodableList{}), "BAD_ARGS", ""},
        {"strings with a number", "cacheLocalizedStrings", args({{"menu.start", 3}}), "BAD_ARGS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto a = app.call(c.method, c.arguments);
        EXPECT_EQ(a.count, 1);
        // Stops the test if there is no error, because the details are read through a.error below.
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.code(), c.code);
        EXPECT_EQ(a.message(), c.message);
        EXPECT_TRUE(a.error->details.isNull());
    }
    // Rejected calls must stop before any side effect: even the reveal of a deleted file launched
    // nothing.
    EXPECT_TRUE(quiet.xdgOpen.runs().empty());
}

TEST(ChannelDispatcher, RandomArgumentMapsAreAnsweredOnceAndNeverCrash) {
    QuietDesktop quiet;
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    // The standard fixes the sequence mt19937 gives for a seed, so the same build repeats the same
    // calls and a failure can be reproduced.
    std::mt19937 rng(2026);
    // Real argument names, so that many maps get past the lookup of a key and reach the checks on
    // its value.
    const char* keys[] = {"id", "mode", "path", "sessionId", "enabled", "size", "color", "segments", "phase",
                          "videoPath", "ms", "width", "normalizedX", "pane", "countdownActive", "format"};
    // A lambda cannot call itself by name, so it receives itself as an argument. The return type
    // is spelled out because the branches return different types, such as a plain double in case
    // 4.
    auto randomValue = [&](auto& self, int depth) -> EncodableValue {
        switch (rng() % 9) {
        case 0: return EncodableValue();
        case 1: return EncodableValue(bool(rng() % 2));
        case 2: return EncodableValue(int32_t(rng()));
        case 3: return EncodableValue(std::in_place_type<int64_t>, int64_t(rng()) << 32 | rng());
        // Fills both halves of the 64 bits, so values beyond the 32-bit range occur, which an id
        // must not wrap.
        case 4: { double d[] = {0.0, -1.5, 1e308, std::nan(""), std::numeric_limits<double>::infinity()}; return d[rng() % 5]; }
        case 5: return EncodableValue(std::string(rng() % 3 ? "/tmp/nothing" : ""));
        case 6: {
            EncodableList l;
            // Nesting ends at depth 3, where lists and maps stay empty, so the recursion is
            // bounded. The loop limit is drawn again on each pass; a list gets at most two
            // elements and a map at most three entries.
            if (depth < 3) for (unsigned i = 0; i < rng() % 3; ++i) l.push_back(self(self, depth + 1));
            return EncodableValue(l);
        }
        // Takes draws 7 and 8, so maps come up twice as often as any other kind.
        default: {
            EncodableMap m;
            if (depth < 3)
                for (unsigned i = 0; i < rng() % 4; ++i)
                    m.emplace_back(EncodableValue(keys[rng() % std::size(keys)]), self(self, depth + 1));
            return EncodableValue(m);
        }
        }
    };
    // Holds on to the answers until the end, so that replies arriving rounds later are still
    // counted against the right method.
    std::vector<std::pair<std::string, std::shared_ptr<test::ProbeAnswer>>> sent;
    for (int round = 0; round < 8; ++round) {
        for (const char* method : kIndex) {
            // Never answered by design, or waiting for the user (covered by their own tests).
            const std::string name = method;
            if (name == "relaunchApp" || name == "startRecording" || name == "stopRecording" ||
                name == "pickAreaRecordingRegion")
                continue;
            EncodableMap m;
            for (unsigned i = 0; i < rng() % 5; ++i)
                m.emplace_back(EncodableValue(keys[rng() % std::size(keys)]), randomValue(randomValue, 0));
            // About one call in six gets an arbitrary value in place of the map, often not a map
            // at all, to try the path where no key can be read.
            sent.emplace_back(method, app.send(method, rng() % 6 ? EncodableValue(m) : randomValue(randomValue, 0)));
        }
        // Gives the calls of this round time to run and open their dialogs before those are
        // closed, so that dialogs do not pile up over the eight rounds.
        test::pumpFor(20);
        closeOpenPanels();
    }
    ASSERT_TRUE(test::pumpUntil([&] {
        // Repeated on each poll, because a dialog can open after the last round, and a call
        // waiting on it would hold up the condition.
        closeOpenPanels();
        for (const auto& [_, a] : sent)
            if (!a->answered()) return false;
        return true;
    }));
    // The wait above ends at the first reply to each call. This pause leaves time for a wrong
    // second reply, which would raise the count past 1.
    test::pumpFor(50);
    for (const auto& [method, a] : sent) EXPECT_EQ(a->count, 1) << method;
}

TEST(ChannelDispatcher, RelaunchIsNeverAnsweredAndAFailedStartKeepsThisProcess) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    int launches = 0, quits = 0;
    // Captured by reference, so the same hook first reports a failed launch and, once this is set,
    // a successful one.
    bool launchWorks = false;
    // Another part logs as the launch fails: its record lands after the relaunch's.
    app.window->screenRecorder().launchNewInstance = [&] {
        ++launches;
        foundation::MainQueue::async([] { NativeLogger::info("Other", "meanwhile"); });
        return launchWorks;
    };
    // Replaces the real exit with a counter, so the test process survives the successful relaunch
    // and can check that quitting was asked for.
    app.window->screenRecorder().terminateApp = [&] { ++quits; };
    test::LogCapture logs;  // native records go to the capture from here on
    auto failed = app.send("relaunchApp");
    ASSERT_TRUE(test::pumpUntil([&] { return launches == 1; }));
    // The launch has already failed here. The pause leaves time for a wrong quit or reply to
    // appear before both are ruled out.
    test::pumpFor(30);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(failed->answered());
    const char* failure = "Relaunch failed: the new instance could not be started";
    // Waits for the record instead of reading it at once, as logging may finish after the launch.
    // The search goes by category and text, so the unrelated "meanwhile" record does not matter
    // whichever comes first.
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Facade", failure).empty(); }, test::kMinuteMs))
        << "no record of the failed relaunch";
    EXPECT_EQ(test::LogCapture::field(logs.find("Facade", failure).front(), "level"), "ERROR");

    launchWorks = true;
    // Now the launch succeeds, so the app is told to quit. The call still gets no reply, and the
    // caller must not wait for one.
    auto relaunched = app.send("relaunchApp");
    ASSERT_TRUE(test::pumpUntil([&] { return quits == 1; }));
    EXPECT_FALSE(relaunched->answered());
}
