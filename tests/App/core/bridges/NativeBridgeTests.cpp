// NativeBridge over the real in-process channels against a native-side stub: typed operations,
// the logged fallbacks, native-to-UI calls and the event streams.
#include "App/core/bridges/native_bridge.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
using pelorin::engine::EncodableList;
using pelorin::engine::EventChannel;
using pelorin::engine::EventSink;
using pelorin::engine::StreamHandlerFunctions;

namespace {

// The native end of one event channel, keeping the sink of the current listener.
struct NativeStream {
    EventChannel channel;
    // Shared with the listen handler, which holds its own copy of this pointer, so both see the
    // same slot. The slot stays null until the first listen.
    std::shared_ptr<std::unique_ptr<EventSink>> sink = std::make_shared<std::unique_ptr<EventSink>>();
    // Lets a test tell one shared subscription from two separate ones.
    std::shared_ptr<int> listens = std::make_shared<int>(0);
    NativeStream(const char* name, pelorin::engine::BinaryMessenger* host) : channel(name, host) {
        // Local copies, so that the handler captures the shared pointers by value and does not
        // depend on this struct's address.
        auto s = sink;
        auto l = listens;
        // A new listen replaces the sink of the one before and raises the count. The empty
        // optional means that listening succeeded.
        channel.setStreamHandler(std::make_shared<StreamHandlerFunctions>(
            [s, l](const EncodableValue&, std::unique_ptr<EventSink> events) {
                *s = std::move(events);
                ++*l;
                return std::optional<pelorin::engine::ChannelError>();
            },
            [](const EncodableValue&) { return std::optional<pelorin::engine::ChannelError>(); }));
    }
    // The handler comes off while the channel still exists, because members are destroyed only
    // after this body has run.
    ~NativeStream() { channel.setStreamHandler(nullptr); }
    // Cancelling does not empty the slot, so a sink that is present must also be asked whether it
    // is still active.
    bool listening() const { return *sink && (*sink)->active(); }
    // Dereferences the slot without a check, so wait until listening() is true before sending.
    void send(const EncodableValue& e) { (*sink)->success(e); }
};

}  // namespace

// Numbers are true unless zero, so 0.5 counts as true. Words are compared without regard to case
// or surrounding blanks, as "Granted " and "AUTHORIZED" show. Null and a list are false rather
// than an error.
TEST(ParseBool, Table) {
    struct Case {
        const char* why;
        EncodableValue value;
        bool expected;
    };
    const Case cases[] = {
        {"bool true", true, true},           {"bool false", false, false},   {"number one", 1, true},
        {"number zero", 0, false},           {"real", 0.5, true},            {"Granted with blank", "Granted ", true},
        {"authorized", "AUTHORIZED", true},  {"yes", " yes", true},          {"no", "no", false},
        {"null", EncodableValue(), false},   {"list", EncodableList{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parseBool(c.value), c.expected);
    }
}

// Five entries go in and four come out. The one named after the method itself is dropped, and the
// others are read by the same rules as the ParseBool table, so 1 and "Granted " become true while
// "no" and null become false.
TEST(NativeBridgeCalls, PermissionMapParsesValuesAndSkipsItsOwnName) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    native.answers["getPermissionStatus"] = Answer::of(emap({{"getPermissionStatus", "SECOND"},
                                                             {"screenRecording", 1},
                                                             {"microphone", "Granted "},
                                                             {"camera", "no"},
                                                             {"accessibility", EncodableValue()}}));
    auto t = bridge.getPermissionStatus();
    ASSERT_TRUE(await(t));
    ASSERT_TRUE(t.result());
    std::map<std::string, bool> expected{{"screenRecording", true}, {"microphone", true}, {"camera", false}, {"accessibility", false}};
    // Whole maps are compared, so a surplus key fails as well as a wrong value. The null entry has
    // to be present as false, not left out.
    EXPECT_EQ(t.result().value(), expected);
}

// No answers are prepared here, and the calls still succeed, because the stub answers unknown
// methods by default unless it is set to strict.
TEST(NativeBridgeCalls, TypedOperationsSendTheirMethodAndKeys) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    struct Case {
        const char* why;
        // A closure and not a finished task, so that the call goes out inside the loop, after the
        // recorded calls have been cleared.
        std::function<Task<BridgeStatus>()> call;
        // The name sent over the channel, which can differ from the bridge's own: setAudioMix goes
        // out as updateAudioPreview.
        const char* method;
        EncodableValue args;
    };
    // An absent optional argument is left out of the map and not sent as null:
    // setAudioMix(std::nullopt, 3.0, 80.0) sends gain and volume alone, while "rec_1" adds the
    // sessionId key.
    const Case cases[] = {
        {"display target mode", [&] { return bridge.setDisplayTargetMode(3); }, "setDisplayTargetMode", emap({{"mode", 3}})},
        {"file-name template is fixed", [&] { return bridge.setFileNameTemplate(); }, "setFileNameTemplate",
         emap({{"template", "{appname}_{date}_{time}"}})},
        {"system settings pane", [&] { return bridge.openSystemSettings("camera"); }, "openSystemSettings",
         emap({{"pane", "camera"}})},
        {"audio mix without session", [&] { return bridge.setAudioMix(std::nullopt, 3.0, 80.0); }, "updateAudioPreview",
         emap({{"gain", 3.0}, {"volume", 80.0}})},
        {"audio mix with session", [&] { return bridge.setAudioMix("rec_1", 0.0, 100.0); }, "updateAudioPreview",
         emap({{"sessionId", "rec_1"}, {"gain", 0.0}, {"volume", 100.0}})},
        {"preview open", [&] { return bridge.previewOpen("rec_1", "/r.mov"); }, "previewOpen",
         emap({{"sessionId", "rec_1"}, {"path", "/r.mov"}})},
        {"bar state passed as given", [&] { return bridge.setPreRecordingBarState(emap({{"phase", 2}})); },
         "setPreRecordingBarState", emap({{"phase", 2}})},
        {"indicator pin", [&] { return bridge.setRecordingIndicatorPinned(true); }, "setRecordingIndicatorPinned",
         emap({{"pinned", true}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The count of one and the index 0 below hold only if the calls of the previous row are
        // gone.
        native.calls.clear();
        auto t = c.call();
        ASSERT_TRUE(await(t));
        EXPECT_TRUE(t.result());
        // An assertion and not an expectation, since the next lines index the first call and must
        // not run on an empty list.
        ASSERT_EQ(native.calls.size(), 1u);
        EXPECT_EQ(native.calls[0].method, c.method);
        EXPECT_EQ(native.calls[0].arguments, c.args);
    }
}

// Four outcomes the caller has to tell apart: an error sent by the native side with its code, a
// method nobody handles, a null reply, and no reply in time.
TEST(NativeBridgeCalls, FailuresReachTheCallerWithTheirCode) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    native.answers["setCursorHighlightEnabled"] = Answer::fail("ACCESSIBILITY_PERMISSION_REQUIRED");
    auto t = bridge.setCursorHighlightEnabled(true);
    ASSERT_TRUE(await(t));
    ASSERT_FALSE(t.result());
    EXPECT_TRUE(t.result().error().isChannelError());
    EXPECT_EQ(t.result().error().code(), "ACCESSIBILITY_PERMISSION_REQUIRED");

    // With strict on, a method that has no prepared answer comes back as not implemented. Methods
    // with a prepared answer, such as the two below, still get it.
    native.strict = true;
    auto missing = bridge.requestCameraPermission();
    ASSERT_TRUE(await(missing));
    ASSERT_FALSE(missing.result());
    EXPECT_EQ(missing.result().error().kind, BridgeError::Kind::notImplemented);

    // A null reply is a successful one: the task holds a value, and that value is false.
    native.answers["requestMicrophonePermission"] = Answer::of(EncodableValue());
    auto nullBool = bridge.requestMicrophonePermission();
    ASSERT_TRUE(await(nullBool));
    EXPECT_FALSE(nullBool.result().value()) << "null counts as false";

    // The stub holds its reply back, so the call can end only by its time-out, here the 100 ms
    // passed as the argument.
    native.answers["getExcludeRecorderApp"] = Answer::silent();
    auto late = bridge.getExcludeRecorderApp(100);
    ASSERT_TRUE(await(late));
    EXPECT_EQ(late.result().error().kind, BridgeError::Kind::timeout);
}

// The bridge's least time-out outweighs a shorter one given with the call: 100 ms is asked for,
// ten minutes is the floor, so the call is still pending once 100 ms have gone by.
TEST(NativeBridgeCalls, ACallWaitsAtLeastTheBridgesLeastTimeoutForItsAnswer) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    // Ten minutes is far above the one-minute limit of the pumpUntil below, so the floor cannot
    // run out while the test waits.
    bridge.setLeastTimeoutMs(10 * kMinuteMs);
    native.answers["getExcludeRecorderApp"] = Answer::silent();
    auto late = bridge.getExcludeRecorderApp(100);
    // A timer of the call's own length, started after it, goes off after the call's would have
    // (and with the bridge, when the test gives up first).
    bool ownTimeoutPassed = false;
    QTimer::singleShot(100, &bridge, [&] { ownTimeoutPassed = true; });
    ASSERT_TRUE(pumpUntil([&] { return ownTimeoutPassed; }, kMinuteMs)) << "the call's own time-out never passed";
    // Has to be checked before the reply is released, because afterwards a finished task would say
    // nothing about the time-out.
    EXPECT_FALSE(late.done()) << "the call gave up at its own time-out";
    // Releases the reply that the silent answer held back, which completes the same pending call.
    native.answerKept(EncodableValue(true));
    ASSERT_TRUE(await(late));
    ASSERT_TRUE(late.result()) << "the late answer was not taken";
    EXPECT_TRUE(late.result().value());
}

// These operations keep the channel error from their caller. Each writes one ERROR record and then
// finishes with a default: an empty list for the two that read segments, false for saving and for
// the update check.
TEST(NativeBridgeCalls, FiveOperationsLogTheirFailureAndAnswerADefault) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    // The capture is shared by the whole test program, so records from earlier tests would be
    // counted if it were not cleared.
    auto& log = LogCapture::shared();
    log.clear();
    // All the failing answers are in place before the first call, because the five calls are
    // started together and awaited afterwards.
    for (auto m : {"previewSetZoomSegments", "getZoomSegments", "getManualZoomSegments", "saveManualZoomSegments",
                   "checkForUpdates"})
        native.answers[m] = Answer::fail("BOOM", "broken");
    // The id and the source given here are there to show that the preview call leaves them out.
    std::vector<ZoomSegment> segs{{"a", 100, 900, "manual", std::nullopt}};
    auto a = bridge.previewSetZoomSegments("rec_1", segs);
    auto b = bridge.getZoomSegments("/r.mov");
    auto c = bridge.getManualZoomSegments("/r.mov");
    auto d = bridge.saveManualZoomSegments("/r.mov", segs);
    auto e = bridge.checkForUpdates();
    // The tasks are awaited in turn, and && stops at the first that does not finish, so the
    // results below are read only when all five are done.
    ASSERT_TRUE(await(a) && await(b) && await(c) && await(d) && await(e));
    EXPECT_TRUE(b.result().empty());
    EXPECT_TRUE(c.result().empty());
    EXPECT_FALSE(d.result());
    EXPECT_FALSE(e.result());
    for (auto prefix : {"previewSetZoomSegments failed: ", "getZoomSegments failed: ", "getManualZoomSegments failed: ",
                        "saveManualZoomSegments failed: ", "Failed to invoke checkForUpdates"}) {
        SCOPED_TRACE(prefix);
        // Exactly one record per operation: none would hide the failure, and two would mean it was
        // logged at more than one level.
        EXPECT_EQ(log.count("NativeBridge", prefix, "ERROR"), 1u);
    }
    // The preview receives times alone: segment "a" from 100 to 900 becomes startMs 100 and endMs
    // 900, without id, source or base id.
    EXPECT_EQ(native.callsOf("previewSetZoomSegments")[0].arguments,
              emap({{"sessionId", "rec_1"}, {"segments", EncodableList{emap({{"startMs", 100}, {"endMs", 900}})}}}));
}

// How replies become segments: what is filled in when a key is absent, what is overridden, and
// when a whole reply is given up.
TEST(NativeBridgeCalls, ZoomSegmentReplies) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    // The first element carries every key, with a fractional end and a source other than "manual".
    // The second has only its times, so its id and source must be supplied by the bridge.
    native.answers["getManualZoomSegments"] =
        Answer::of(EncodableList{emap({{"id", "m1"}, {"startMs", 10}, {"endMs", 20.9}, {"source", "auto"}, {"baseId", "auto_0"}}),
                                 emap({{"startMs", 1200}, {"endMs", 1850}})});
    auto manual = bridge.getManualZoomSegments("/r.mov");
    ASSERT_TRUE(await(manual));
    ASSERT_EQ(manual.result().size(), 2u);
    // The end 20.9 is cut to 20, not rounded to 21. The source "auto" in the reply is replaced by
    // "manual", since this operation returns manual segments, while the base id is kept.
    EXPECT_EQ(manual.result()[0], (ZoomSegment{"m1", 10, 20, "manual", std::string("auto_0")}));
    // Without an id one is built from the times: 1200 and 1850 give "1200_1850".
    EXPECT_EQ(manual.result()[1].id, "1200_1850");
    EXPECT_EQ(manual.result()[1].source, "manual");

    // The first element is well formed, yet it is lost together with the bad one: there is no
    // partial list.
    native.answers["getZoomSegments"] = Answer::of(EncodableList{emap({{"startMs", 1}, {"endMs", 2}}), 5});
    auto broken = bridge.getZoomSegments("/r.mov");
    ASSERT_TRUE(await(broken));
    EXPECT_TRUE(broken.result().empty()) << "one element that is no map fails the whole list";

    // A null reply reads as no segments, just like an empty list.
    native.answers["getZoomSegments"] = Answer::of(EncodableValue());
    auto none = bridge.getZoomSegments("/r.mov");
    ASSERT_TRUE(await(none));
    EXPECT_TRUE(none.result().empty());
}

// Each row makes one call from the native side and checks the reply. Which calls got through to a
// slot shows only in the totals after the loop.
TEST(NativeBridgeIncoming, CallsReachTheirSlots) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    int stops = 0, toggles = 0, cleared = 0;
    std::vector<double> progress;
    std::vector<std::pair<std::string, bool>> barActions;
    std::vector<std::pair<double, double>> moves;
    std::vector<std::string> selections;
    bridge.onIndicatorStopTapped = [&] { ++stops; };
    bridge.onMenuBarToggleRequest = [&] { ++toggles; };
    bridge.onAreaSelectionCleared = [&] { ++cleared; };
    bridge.onExportProgress = [&](double p) { progress.push_back(p); };
    // Only the presence of the payload is recorded, because a slot must be able to tell a missing
    // payload from one that was sent.
    bridge.onPreRecordingBarAction = [&](const std::string& t, const std::optional<EncodableMap>& p) {
        barActions.emplace_back(t, p.has_value());
    };
    bridge.onCameraOverlayMoved = [&](double x, double y) { moves.emplace_back(x, y); };
    bridge.onNativeSelectionChanged = [&](const std::string& t, const EncodableValue&) { selections.push_back(t); };

    struct Case {
        const char* why;
        const char* method;
        EncodableValue args;
        bool error;
    };
    // Two kinds of bad input are treated differently. Arguments of the wrong type altogether, such
    // as "half" for the progress or 5 for a bar action, are answered with an error. A map that
    // merely lacks a key, such as the type or one coordinate, gets a normal reply but reaches no
    // slot.
    const Case cases[] = {
        {"indicator stop", "indicatorStopTapped", {}, false},
        {"menu toggle", "menuBarToggleRequest", {}, false},
        {"progress as a real", "updateExportProgress", 0.25, false},
        {"progress that is no real", "updateExportProgress", "half", true},
        {"bar action without payload", "preRecordingBarAction", emap({{"type", "recordTapped"}}), false},
        {"bar action with payload", "preRecordingBarAction", emap({{"type", "micTapped"}, {"payload", emap({{"id", "x"}})}}), false},
        {"bar action without type", "preRecordingBarAction", emap({{"payload", emap({})}}), false},
        {"bar action with no map", "preRecordingBarAction", 5, true},
        {"overlay moved with integers", "cameraOverlayMoved", emap({{"normalizedX", 1}, {"normalizedY", 0}}), false},
        {"overlay moved with one coordinate", "cameraOverlayMoved", emap({{"normalizedX", 0.5}}), false},
        {"selection", "nativeSelectionChanged", emap({{"type", "display"}, {"id", 7}}), false},
        {"area cleared", "areaSelectionCleared", {}, false},
        {"update available call", "updateAvailable", emap({{"version", "1.1"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto reply = native.callUi(c.method, c.args);
        // Dropped calls need a reply too, and a successful reply carries null.
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.isError, c.error);
        if (!c.error) {
            EXPECT_TRUE(reply.value.isNull());
        }
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(progress, std::vector<double>{0.25});
    // Two entries from four bar action rows: the one without a type and the one with no map are
    // missing.
    EXPECT_EQ(barActions, (std::vector<std::pair<std::string, bool>>{{"recordTapped", false}, {"micTapped", true}}));
    // The integers 1 and 0 arrive as the reals 1.0 and 0.0. The row with normalizedX alone adds no
    // move, so no default stands in for the other coordinate.
    EXPECT_EQ(moves, (std::vector<std::pair<double, double>>{{1.0, 0.0}}));
    EXPECT_EQ(selections, std::vector<std::string>{"display"});
    // The flag follows the updater's event stream, as the stream test below shows, not the method
    // call of the same name.
    EXPECT_FALSE(bridge.updateAvailable().value()) << "the call does not set the flag";
}

TEST(NativeBridgeIncoming, LogRecordsAndUnknownMethods) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    auto& log = LogCapture::shared();
    log.clear();
    native.callUi("log", emap({{"level", "ERROR"}, {"category", "Facade"}, {"message", "disk full"}}));
    // Nothing is checked for this call itself, but the bridge must go on handling the calls after
    // it.
    native.callUi("log", "not a map");
    // An unknown method is no error towards the native side. It leaves only a warning in the log
    // that names the method.
    auto reply = native.callUi("somethingNew");
    EXPECT_FALSE(reply.isError);
    EXPECT_EQ(log.count("Facade", "disk full", "ERROR"), 1u);
    EXPECT_EQ(log.count("NativeBridge", "Method not implemented: somethingNew", "WARNING"), 1u);
    // Slots may be unset, so the bridge has to test a slot before it calls it.
    bridge.onIndicatorStopTapped = nullptr;
    EXPECT_FALSE(native.callUi("indicatorStopTapped").isError) << "an empty slot drops the call";
}

TEST(NativeBridgeStreams, WorkflowAndPlayerEventsFromTheFirstListenerAndUpdates) {
    NativeStub native;
    // The native ends are set up before the bridge, which starts listening to the updater by
    // itself. Being declared first, they also outlive it.
    NativeStream workflow(kWorkflowEventsName, &native.pair.host());
    NativeStream player(kPlayerEventsName, &native.pair.host());
    NativeStream updater(kUpdaterEventsName, &native.pair.host());
    NativeBridge bridge(native.uiMessenger());
    ASSERT_TRUE(pumpUntil([&] { return updater.listening(); })) << "the updater is listened to at once";
    // That something does not happen can be shown only by letting the event loop run for a while
    // first.
    pumpFor(50);
    EXPECT_FALSE(workflow.listening()) << "no listener yet";

    std::vector<std::string> seen;
    // Connecting to the signal is what makes the bridge listen on the channel. An event without a
    // type would show up as "?" in the list.
    QObject::connect(&bridge, &NativeBridge::workflowEvent,
                     [&](const ChannelEvent& e) { seen.push_back(e.text("type").value_or("?")); });
    ASSERT_TRUE(pumpUntil([&] { return workflow.listening(); }));
    QObject::connect(&bridge, &NativeBridge::workflowEvent, [&](const ChannelEvent&) {});
    pumpFor(20);
    EXPECT_EQ(*workflow.listens, 1) << "a second listener shares the stream";
    workflow.send(emap({{"type", "recordingStarted"}, {"sessionId", "rec_1"}}));
    // Sent between two good events to show that it is dropped without ending the stream: three
    // events are sent and two are seen.
    workflow.send("not a map");
    workflow.send(emap({{"type", "previewReady"}}));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"recordingStarted", "previewReady"}));

    int players = 0;
    // The player stream is opened by the first listener of its own signal.
    QObject::connect(&bridge, &NativeBridge::playerEvent, [&](const ChannelEvent&) { ++players; });
    ASSERT_TRUE(pumpUntil([&] { return player.listening(); }));
    player.send(emap({{"type", "playerTick"}, {"positionMs", 10}}));
    ASSERT_TRUE(pumpUntil([&] { return players == 1; }));

    // Three events lead to one change: the first has another type, the second sets the flag, and
    // the third finds it already set and notifies nobody.
    QSignalSpy flag(&bridge.updateAvailable(), &ChangeNotifier::changed);
    updater.send(emap({{"type", "somethingElse"}}));
    updater.send(emap({{"type", "updateAvailable"}}));
    updater.send(emap({{"type", "updateAvailable"}}));
    ASSERT_TRUE(pumpUntil([&] { return bridge.updateAvailable().value(); }));
    // Gives a surplus notification time to arrive before the count is taken.
    pumpFor(30);
    EXPECT_EQ(flag.count(), 1);
}
