// The overlay controller over the real channels: start-up from the store, modes, shapes and
// borders, drags, the capture area, the cursor-highlight notice, and setters outliving the controller.
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "tests/App/GoneObject.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/NativeEventStream.h"
#include "tests/App/app/home/FakeUiClock.h"

#include <algorithm>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
namespace cr = pelorin::crashreport;

namespace {

// What a test needs to run the controller: a stubbed native side, a fake clock, telemetry and a
// store at a fresh path, so that no values carry over between tests. The bridge is built on the
// stub's messenger and the telemetry on the crash client, so each must be declared after what it
// uses. The controller comes last and is therefore destroyed first, while the things it was given
// still exist. It stays null until a test builds it, which leaves room to seed the store and set
// native answers beforehand.
struct Overlay {
    FakeUiClock clock;
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    cr::CrashReportClient client;
    PelorinTelemetry telemetry{client};
    StoreOpener opener = storeOpener(freshStorePath(uniqueStoreName("overlay")));
    std::unique_ptr<OverlayController> oc;

    Overlay() {
        cr::Options o;
        o.maxBreadcrumbs = 200;
        o.outboxFolder = tempFile("overlay", "outbox");
        client.init(o);
    }
    // Goes through the same opener that the controller is given, so a test can seed values before
    // the controller loads and read back what it wrote. The check is an EXPECT because gtest's
    // ASSERT macros return nothing and cannot be used in a function that returns a value.
    std::shared_ptr<PreferenceStore> store() {
        auto t = opener();
        EXPECT_TRUE(await(t));
        return t.result();
    }
    // Loads the controller and then forgets the native calls made on the way, so that a test
    // counts just what its own steps cause. Tests about loading itself build the controller by
    // hand, since the start-up calls would be lost here.
    void start() {
        oc = std::make_unique<OverlayController>(bridge, opener, clock, telemetry);
        waitComes([&] { return oc->hydrated(); }, "the overlay controller's load");
        native.calls.clear();
    }
    // The methods called on the native side, in call order and with repeats kept, so comparing
    // with a list checks the order too.
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& c : native.calls) out.push_back(c.method);
        return out;
    }
    // Looks at the latest call of the method. A missing call or argument gives a marker string
    // instead of a null pointer, so a comparison fails with a readable value, and a polling test
    // may ask before the call has come.
    EncodableValue lastArg(const std::string& method, const char* key) {
        auto calls = native.callsOf(method);
        if (calls.empty()) return EncodableValue("<not called>");
        const EncodableValue* v = calls.back().arguments.find(key);
        return v ? *v : EncodableValue("<absent>");
    }
};

TEST(OverlayController, EmptyStoreGivesTheDefaultsAndPushesThemAll) {
    Overlay o;
    // Built by hand instead of with start(), which would clear the calls compared at the end.
    o.oc = std::make_unique<OverlayController>(o.bridge, o.opener, o.clock, o.telemetry);
    ASSERT_TRUE(pumpUntil([&] { return o.oc->hydrated(); }));
    auto& oc = *o.oc;
    EXPECT_EQ(oc.overlayShape(), OverlayShape::squircle);
    EXPECT_EQ(oc.overlaySize(), 220);
    EXPECT_EQ(oc.overlayShadow(), OverlayShadow::none);
    EXPECT_EQ(oc.overlayBorder(), OverlayBorder::none);
    EXPECT_EQ(oc.overlayBorderColor(), 0xFFFFFFFFu);
    EXPECT_EQ(oc.overlayPosition(), OverlayPosition::bottomRight);
    EXPECT_TRUE(oc.overlayMirror());
    EXPECT_DOUBLE_EQ(oc.recordingHighlightStrength(), 0.7);
    EXPECT_EQ(oc.chromaKeyColor(), 0xFF00FF00u);
    EXPECT_EQ(oc.overlayMode(), OverlayMode::off);
    EXPECT_EQ(oc.cursorMode(), OverlayMode::off);
    EXPECT_FALSE(oc.errorMessage());
    // Loading an empty store also writes: the default squircle is saved under its id, 5.
    EXPECT_EQ(o.store()->getInt("pref.overlayShapeId"), 5);
    // The comparison is exact, so a start-up call that is added, dropped or moved fails the test.
    // For both the overlay and the cursor highlight, the link to the recording is sent before the
    // enabled state.
    const std::vector<std::string> pushed = {
        "setCameraOverlayShape", "setCameraOverlaySize", "setCameraOverlayShadow", "setCameraOverlayBorder",
        "setCameraOverlayBorderWidth", "setCameraOverlayBorderColor", "setCameraOverlayRoundness",
        "setCameraOverlayOpacity", "setOverlayMirror", "setChromaKeyEnabled", "setChromaKeyStrength",
        "setChromaKeyColor", "setCameraOverlayHighlightStrength", "setCameraOverlayPosition",
        "setOverlayLinkedToRecording", "setOverlayEnabled", "setCameraOverlayHighlight",
        "setCursorHighlightLinkedToRecording", "setCursorHighlightEnabled"};
    EXPECT_EQ(o.methods(), pushed);
}

// Each case seeds its own store before the controller exists, because the values are read during
// the load, and then checks what the controller made of them.
TEST(OverlayController, StoredValuesAreReadWithTheirRules) {
    struct Case {
        const char* why;
        std::function<void(PreferenceStore&)> seed;
        std::function<void(Overlay&)> check;
    };
    const Case cases[] = {
        {"older shape key", [](PreferenceStore& s) { await(s.setInt("overlayShape", 3)); },
         [](Overlay& o) {
             // The value 3 was stored under the old key alone. It must come out as the hexagon and
             // already be under the new key when the load reports that it is done, as this check
             // does not wait.
             EXPECT_EQ(o.oc->overlayShape(), OverlayShape::hexagon);
             EXPECT_EQ(o.store()->getInt("pref.overlayShapeId"), 3);
         }},
        {"unknown shape id rewritten", [](PreferenceStore& s) { await(s.setInt("pref.overlayShapeId", 9)); },
         [](Overlay& o) {
             // No shape has the id 9, so the default is used and its id 5 replaces the 9 in the
             // store. The write is polled for, as it may land after the load is done.
             EXPECT_EQ(o.oc->overlayShape(), OverlayShape::squircle);
             EXPECT_TRUE(pumpUntil([&] { return o.store()->getInt("pref.overlayShapeId") == 5; }, kMinuteMs))
                 << "the stored shape id is not rewritten";
         }},
        {"custom position with one coordinate",
         [](PreferenceStore& s) {
             await(s.setBool("overlayUseCustomPosition", true));
             await(s.setDouble("overlayCustomNormalizedX", 0.3));
             await(s.setInt("overlayPosition", 0));
         },
         [](Overlay& o) {
             // A custom position needs both coordinates. With x = 0.3 and no y it is given up, the
             // lone x is removed from the store, and the stored preset 0, the top left corner,
             // applies.
             EXPECT_FALSE(o.oc->useCustomPosition());
             EXPECT_TRUE(pumpUntil([&] { return !o.store()->contains("overlayCustomNormalizedX"); }, kMinuteMs))
                 << "the lone coordinate is not removed";
             EXPECT_EQ(o.oc->overlayPosition(), OverlayPosition::topLeft);
         }},
        {"index out of range counts as absent, the rest still loads",
         [](PreferenceStore& s) {
             await(s.setInt("overlayShadow", 17));
             await(s.setDouble("overlaySize", 300));
             await(s.setBool("cursorEnabled", true));
         },
         [](Overlay& o) {
             // The shadow index 17 falls back to none without an error. The size and the cursor
             // setting show that one bad value does not stop the others from being used.
             EXPECT_EQ(o.oc->overlayShadow(), OverlayShadow::none);
             EXPECT_EQ(o.oc->overlaySize(), 300);
             EXPECT_FALSE(o.oc->errorMessage());
             EXPECT_TRUE(pumpUntil([&] { return o.lastArg("setCursorHighlightEnabled", "enabled") == EncodableValue(true); },
                                   kMinuteMs))
                 << "the cursor highlight is not turned on";
         }},
        {"preset border replaces the stored colour",
         [](PreferenceStore& s) {
             // Index 3 is the green preset, whose own colour 0xFF00CC66 wins over the stored
             // 0xFF123456.
             await(s.setInt("overlayBorder", 3));
             await(s.setInt("overlayBorderColor", 0xFF123456));
         },
         [](Overlay& o) { EXPECT_EQ(o.oc->overlayBorderColor(), 0xFF00CC66u); }},
        {"highlight strength clamped, stored area read",
         [](PreferenceStore& s) {
             await(s.setDouble("overlayRecordingHighlightStrength", 5.0));
             await(s.setInt("pref.areaDisplayId", 2));
             for (const char* k : {"pref.areaRect.x", "pref.areaRect.y", "pref.areaRect.width", "pref.areaRect.height"})
                 await(s.setDouble(k, 10));
         },
         [](Overlay& o) {
             // The stored 5.0 is brought down to the upper limit of 1.0. The four area keys all
             // hold 10, which gives a 10 by 10 rectangle at (10, 10).
             EXPECT_DOUBLE_EQ(o.oc->recordingHighlightStrength(), 1.0);
             EXPECT_EQ(o.oc->areaDisplayId(), 2);
             EXPECT_EQ(o.oc->areaRect(), QRectF(10, 10, 10, 10));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Overlay o;
        c.seed(*o.store());
        o.oc = std::make_unique<OverlayController>(o.bridge, o.opener, o.clock, o.telemetry);
        ASSERT_TRUE(pumpUntil([&] { return o.oc->hydrated(); }, kMinuteMs));
        c.check(o);
    }
}

TEST(OverlayController, CameraRefusedAtStartUpTurnsTheOverlayOff) {
    Overlay o;
    await(o.store()->setBool("overlayEnabled", true));
    // Set before the controller is built, since the refused call is made during the load.
    o.native.answers["setOverlayEnabled"] = Answer::fail("CAMERA_PERMISSION_DENIED");
    o.oc = std::make_unique<OverlayController>(o.bridge, o.opener, o.clock, o.telemetry);
    ASSERT_TRUE(pumpUntil([&] { return o.oc->hydrated(); }));
    // A refusal during the load switches the overlay off, in the store as well, and leaves no
    // error message. A refusal after the user picks a mode is handled differently: the mode stays
    // and the error is kept, as the test of the modes shows.
    EXPECT_FALSE(o.oc->overlayEnabled());
    EXPECT_EQ(o.store()->getBool("overlayEnabled"), false);
    EXPECT_FALSE(o.oc->errorMessage());
    // This is the last of the start-up calls, so its arrival shows that the load ran on to its end
    // after the refusal.
    EXPECT_EQ(o.native.count("setCursorHighlightEnabled"), 1u) << "loading goes on";
}

TEST(OverlayController, ShapesAndBorders) {
    Overlay o;
    o.start();
    ASSERT_TRUE(await(o.oc->setOverlayShape(OverlayShape::roundedRect)));
    // Choosing the rounded rectangle sets the roundness to 0.15, and the new roundness is sent
    // before the shape. The square sets it to 0, while the star leaves it as it was.
    EXPECT_DOUBLE_EQ(o.oc->overlayRoundness(), 0.15);
    EXPECT_EQ(o.methods(), (std::vector<std::string>{"setCameraOverlayRoundness", "setCameraOverlayShape"}));
    ASSERT_TRUE(await(o.oc->setOverlayShape(OverlayShape::star)));
    EXPECT_DOUBLE_EQ(o.oc->overlayRoundness(), 0.15) << "other shapes keep the roundness";
    ASSERT_TRUE(await(o.oc->setOverlayShape(OverlayShape::square)));
    EXPECT_DOUBLE_EQ(o.oc->overlayRoundness(), 0.0);

    ASSERT_TRUE(await(o.oc->setOverlayBorderColor(0xFF112233)));
    // Picking a colour moves the border from its preset to custom, sent as 5. Picking a preset
    // works the other way round and replaces the colour with the preset's own.
    EXPECT_EQ(o.oc->overlayBorder(), OverlayBorder::custom);
    EXPECT_EQ(o.lastArg("setCameraOverlayBorder", "border"), EncodableValue(5));
    ASSERT_TRUE(await(o.oc->setOverlayBorder(OverlayBorder::green)));
    EXPECT_EQ(o.oc->overlayBorderColor(), 0xFF00CC66u);
    // The colour is 4278242406 as a number, more than a signed 32-bit integer can hold, so the
    // expected value must be a 64-bit one to keep it positive.
    EXPECT_EQ(o.lastArg("setCameraOverlayBorderColor", "color"), EncodableValue(int64_t(0xFF00CC66)));
}

TEST(OverlayController, ModesAndTheRecordingHighlight) {
    Overlay o;
    o.start();
    ASSERT_TRUE(await(o.oc->setOverlayMode(OverlayMode::alwaysOn)));
    // Cycling from always on wraps round to off. The last link value sent is still true, so the
    // link alone does not tell that the overlay is shown; the enabled flag does.
    ASSERT_TRUE(await(o.oc->cycleOverlayMode()));
    EXPECT_EQ(o.oc->overlayMode(), OverlayMode::off);
    EXPECT_EQ(o.lastArg("setOverlayEnabled", "enabled"), EncodableValue(false));
    EXPECT_EQ(o.lastArg("setOverlayLinkedToRecording", "linked"), EncodableValue(true));

    ASSERT_TRUE(await(o.oc->setOverlayMode(OverlayMode::whileRecording)));
    // In this mode the highlight follows the recording: it is off when the mode is set, on once a
    // recording starts and off again when it stops. The state updates return nothing to wait on,
    // so the calls they cause are polled for.
    EXPECT_EQ(o.lastArg("setCameraOverlayHighlight", "enabled"), EncodableValue(false));
    o.oc->updateRecordingState(true);
    ASSERT_TRUE(pumpUntil([&] { return o.lastArg("setCameraOverlayHighlight", "enabled") == EncodableValue(true); }));
    o.oc->updateRecordingState(false);
    ASSERT_TRUE(pumpUntil([&] { return o.lastArg("setCameraOverlayHighlight", "enabled") == EncodableValue(false); }));

    o.native.answers["setOverlayEnabled"] = Answer::fail("CAMERA_PERMISSION_DENIED");
    ASSERT_TRUE(await(o.oc->setOverlayMode(OverlayMode::alwaysOn)));
    // The setter's task ends normally even though the native call failed; the failure is found in
    // the error message.
    EXPECT_EQ(o.oc->errorMessage(), "CAMERA_PERMISSION_DENIED");
    EXPECT_TRUE(o.oc->overlayEnabled()) << "the mode stays as set";
}

TEST(OverlayController, CursorAccessibilityNoticeOpensTheAccessibilitySettings) {
    Overlay o;
    o.start();
    HomeUiState screen(o.clock);
    // This one error code is turned into a notice on the given screen and leaves the error message
    // empty. Another code, such as the one used at the end of the test, goes to the error message
    // instead.
    o.native.answers["setCursorHighlightEnabled"] = Answer::fail("ACCESSIBILITY_PERMISSION_REQUIRED");
    ASSERT_TRUE(await(o.oc->setCursorMode(&screen, OverlayMode::whileRecording)));
    ASSERT_TRUE(screen.notice());
    EXPECT_EQ(screen.notice()->tone, HomeUiNoticeTone::warning);
    EXPECT_EQ(screen.notice()->messageIn(AppLocalizations::of(AppLanguage::en)),
              "Grant Accessibility permission to highlight the cursor.");
    ASSERT_TRUE(screen.notice()->action);
    const auto& ro = AppLocalizations::of(AppLanguage::ro);
    // The notice yields its text for whichever language it is asked in, so the same notice gives
    // English above and Romanian here, and so does the label of its button.
    EXPECT_EQ(screen.notice()->messageIn(ro), ro.text("home.notice.cursorAccessibility"))
        << "the text follows the language shown, not the system's";
    EXPECT_EQ(screen.notice()->action->labelIn(ro), ro.text("common.openSettings"));
    screen.notice()->action->onPressed();
    EXPECT_TRUE(pumpUntil([&] { return o.native.count("openAccessibilitySettings") == 1u; }, kMinuteMs))
        << "the accessibility settings are not opened";
    EXPECT_EQ(o.native.count("relaunchApp"), 0u);
    EXPECT_FALSE(o.oc->errorMessage());
    EXPECT_TRUE(o.oc->cursorEnabled());

    o.native.answers["setCursorHighlightEnabled"] = Answer::fail("OTHER");
    ASSERT_TRUE(await(o.oc->setCursorMode(&screen, OverlayMode::alwaysOn)));
    EXPECT_EQ(o.oc->errorMessage(), "OTHER");
}

TEST(OverlayController, DragsStoreEveryPositionAndThrottleBreadcrumbs) {
    Overlay o;
    o.start();
    // Attached after the load, so the signals sent during start-up are not counted.
    QSignalSpy spy(o.oc.get(), &ChangeNotifier::changed);
    o.native.callUi("cameraOverlayMoved", emap({{"normalizedX", 0.25}, {"normalizedY", 1.5}}));
    EXPECT_TRUE(o.oc->useCustomPosition());
    // The reported y of 1.5 lies outside the normalized range and is cut to 1.0.
    EXPECT_EQ(o.oc->customNormalizedY(), 1.0);
    // Compared with the position kept, x moves by 0.2504 - 0.25 = 0.0004 and y by 1.0 - 0.9996 =
    // 0.0004. Both are below the threshold, so no second signal is sent.
    o.native.callUi("cameraOverlayMoved", emap({{"normalizedX", 0.2504}, {"normalizedY", 0.9996}}));
    EXPECT_EQ(spy.count(), 1) << "a move under 0.0005 is ignored";
    o.clock.advance(300);
    o.native.callUi("cameraOverlayMoved", emap({{"normalizedX", 0.5}, {"normalizedY", 0.5}}));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(pumpUntil([&] { return o.store()->getDouble("overlayCustomNormalizedX") == 0.5; }, kMinuteMs))
        << "the new position is not stored";
    // The position came from the native side, which already shows it there.
    EXPECT_EQ(o.native.count("setCameraOverlayCustomPosition"), 0u) << "nothing is sent back";
}

TEST(OverlayController, TheCaptureArea) {
    Overlay o;
    o.start();
    QSignalSpy spy(o.oc.get(), &ChangeNotifier::changed);
    // No answer has been set for the pick yet, and the controller takes that as a cancelled one.
    ASSERT_TRUE(await(o.oc->pickAreaRecordingRegion()));
    EXPECT_EQ(spy.count(), 0) << "a cancelled pick changes nothing";
    o.native.answers["pickAreaRecordingRegion"] =
        Answer::of(emap({{"displayId", 2}, {"x", 10.0}, {"y", 20.0}, {"width", 300.0}, {"height", 200.0}}));
    ASSERT_TRUE(await(o.oc->pickAreaRecordingRegion()));
    EXPECT_EQ(o.oc->areaRect(), QRectF(10, 20, 300, 200));
    EXPECT_EQ(o.store()->getDouble("pref.areaRect.width"), 300.0);

    // The native side refuses to clear the selection, yet the controller must still drop its own
    // area, tell its listeners and remove the five stored keys.
    o.native.answers["clearAreaRecordingSelection"] = Answer::fail("GONE");
    const int before = spy.count();
    ASSERT_TRUE(await(o.oc->clearAreaRecordingSelection()));
    EXPECT_GT(spy.count(), before);
    EXPECT_FALSE(o.oc->areaRect());
    const char* const stored[] = {"pref.areaDisplayId", "pref.areaRect.x", "pref.areaRect.y", "pref.areaRect.width",
                                  "pref.areaRect.height"};
    EXPECT_TRUE(pumpUntil([&] { return std::none_of(std::begin(stored), std::end(stored), [&](const char* k) { return o.store()->contains(k); }); },
                          kMinuteMs))
        << "the stored area is not removed";

    // The answer set for the earlier pick still holds, so this brings an area back for the native
    // event to clear.
    ASSERT_TRUE(await(o.oc->pickAreaRecordingRegion()));
    o.native.callUi("areaSelectionCleared");
    EXPECT_FALSE(o.oc->areaRect()) << "the native side cleared it";
}

// True once the file at `path` holds `text`, waiting with the event loop stopped.
bool holdsWithoutRunningTheLoop(const std::string& path, const std::string& text, int capMs) {
    QDeadlineTimer deadline(capMs);
    // Opens the file anew at each look, so it sees the content of that moment. A file that cannot
    // be opened reads as empty and counts as not holding the text yet.
    auto holds = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
    };
    while (!holds()) {
        if (deadline.hasExpired()) return false;
        // Sleeping blocks this thread without handling events, so answers queued for it meanwhile
        // stay queued. Pumping here would let the setter resume too early and spoil the order the
        // last test depends on.
        QThread::msleep(1);
    }
    return true;
}

}  // namespace

// A controller that goes while it loads its stored values (the window closing at start-up): the
// load ends there and writes nothing into the gone controller, at each of its waits.
TEST(OverlayController, AControllerThatGoesWhileItLoadsIsLeftAlone) {
    struct Row {
        const char* why;
        std::function<bool(const PreferenceStore&)> reached;  // the store shows the load got there
    };
    // The stored values need an older key moved and a custom position without its coordinates
    // dropped, so that the load waits on the store's open and then on its writes.
    const Row rows[] = {
        {"while the store opens", [](const PreferenceStore&) { return true; }},
        {"while an older key is moved", [](const PreferenceStore& s) { return s.contains("pref.overlayShapeId"); }},
        {"while a position is dropped",
         [](const PreferenceStore& s) { return s.getBool("overlayUseCustomPosition") == false; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Overlay o;
        // Taken before the controller is built, so the test can seed the store, watch how far the
        // load has come and queue a write of its own after the controller has gone.
        auto store = o.store();
        ASSERT_TRUE(await(store->setInt("overlayShape", 3)));
        ASSERT_TRUE(await(store->setBool("overlayUseCustomPosition", true)));
        GoneObject<OverlayController> oc(o.bridge, o.opener, o.clock, o.telemetry);
        waitComes([&] { return row.reached(*store); }, "the load's step");
        oc->dispose();
        oc.end();
        // What the load still waits on ends: the writes it asked for, then their answers.
        ASSERT_TRUE(await(store->setBool("queuedBehind", true)));
        // The second call is for what the events of the first one queue in their turn, such as the
        // load resuming after an answer.
        runQueuedSoFar();
        runQueuedSoFar();
        EXPECT_TRUE(oc.untouched()) << "the load wrote into the gone controller";
    }
}

// A controller that goes while its settings are still being written (the window closing): each
// setter ends once the write is done, without a native call or a notice from the gone controller.
TEST(OverlayController, SettersWhoseControllerGoesDuringTheirWriteEndWithoutTouchingIt) {
    Overlay o;
    o.start();
    std::vector<Task<BridgeStatus>> setters;
    setters.push_back(o.oc->setOverlaySize(0.4));
    setters.push_back(o.oc->setOverlayBorder(OverlayBorder::custom));
    setters.push_back(o.oc->setOverlayPosition(OverlayPosition::topLeft));
    setters.push_back(o.oc->setChromaKeyEnabled(true));
    auto mode = o.oc->setOverlayMode(OverlayMode::off);
    auto cursor = o.oc->setCursorMode(nullptr, OverlayMode::alwaysOn);
    // The event loop has not run since the setters were started, so those waiting for a write are
    // still waiting when the controller goes.
    o.oc.reset();
    for (auto& s : setters) ASSERT_TRUE(await(s, kMinuteMs)) << "a setter never ended";
    ASSERT_TRUE(await(mode, kMinuteMs) && await(cursor, kMinuteMs)) << "a mode setter never ended";
    // gtest evaluates the streamed text on failure alone, so front() is not reached while the list
    // is empty.
    EXPECT_TRUE(o.methods().empty()) << "called after the controller went: " << o.methods().front();
    auto store = o.store();
    EXPECT_EQ(store->getBool("chromaKeyEnabled"), true) << "the writes themselves are kept";
    // Always on is stored as not linked to the recording, so false here shows that the cursor
    // setter's write went through.
    EXPECT_EQ(store->getBool("cursorLinked"), false);
}

// A controller that goes after a setter's writes have ended but before the setter resumes (its
// resumption is queued behind the write's answer): the setter still ends there, with no native call.
TEST(OverlayController, SettersWhoseControllerGoesAsTheirWriteEndsEndWithoutTouchingIt) {
    struct Row {
        const char* setter;
        const char* lastKey;  // the setter's last write
        std::function<std::function<bool()>(OverlayController&)> start;  // answers "has it ended?"
    };
    // Hides the task's type behind a plain question, so setters with different task types fit in
    // one table. The copy of the task inside the function lets the test ask after the setter call
    // has returned.
    auto ended = [](auto task) { return std::function<bool()>([task] { return task.done(); }); };
    const Row rows[] = {
        {"overlay size", "overlaySize", [&](OverlayController& oc) { return ended(oc.setOverlaySize(0.4)); }},
        {"chroma key", "chromaKeyEnabled", [&](OverlayController& oc) { return ended(oc.setChromaKeyEnabled(true)); }},
        {"overlay mode", "overlayLinked", [&](OverlayController& oc) { return ended(oc.setOverlayMode(OverlayMode::alwaysOn)); }},
        {"cursor mode", "cursorLinked", [&](OverlayController& oc) { return ended(oc.setCursorMode(nullptr, OverlayMode::alwaysOn)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setter);
        Overlay o;
        o.start();
        auto store = o.store();
        // The key may be there already from the load. With it removed, its return can be taken as
        // the sign that the setter has made its last write.
        ASSERT_TRUE(await(store->remove(row.lastKey), kMinuteMs));
        const auto setterEnded = row.start(*o.oc);
        bool gone = false;
        // A queued call runs in a later turn of the event loop even when posted from the main
        // thread, so each post is one hop behind the events already waiting.
        auto post = [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); };
        // The main thread waits here, once the setter's last write is queued (the store's memory
        // shows it at once), until a write queued behind it is on disk: by then the answer of the
        // setter's write is queued too. Two hops later that answer has been taken and the setter's
        // resumption queued behind the second hop, which removes the controller.
        std::function<void()> watch = [&] {
            // Not written yet: look again in the next turn, which lets the setter go on in
            // between.
            if (!store->contains(row.lastKey)) return post(watch);
            store->setBool("queuedBehind", true).detach();
            EXPECT_TRUE(holdsWithoutRunningTheLoop(store->path(), "queuedBehind", kMinuteMs))
                << "the write queued behind never reached the disk";
            post([&] {
                post([&] {
                    o.oc.reset();
                    gone = true;
                });
            });
        };
        watch();
        // The posted steps refer to locals of this pass, so the pass waits here for the last of
        // them before going on.
        ASSERT_TRUE(pumpUntil([&] { return gone; }, kMinuteMs)) << "the controller was never removed";
        ASSERT_TRUE(pumpUntil(setterEnded, kMinuteMs)) << "the setter never ended";
        EXPECT_TRUE(o.methods().empty()) << "called after the controller went: " << o.methods().front();
    }
}
