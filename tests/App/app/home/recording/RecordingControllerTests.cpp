// The recording workflow: sequences of user actions and native events against the real
// channels, the elapsed and auto-stop timers on a hand-driven clock, the countdown.
#include "App/app/home/recording/countdown_controller.h"
#include "WorkflowFixture.h"

#include <QSignalSpy>

using namespace pelorin::app;
using namespace pelorin::test;
using namespace std::chrono_literals;

namespace {

// One step of a sequence. Events carry the current session unless `session` names another.
struct Step {
    // The event kind is the one that reads type, fields and session. The other kinds stand for
    // calls on the controller and leave those members at their defaults.
    enum Kind { start, stop, event, mount, close, enterExport, finishExport, intent, cancelIntent } kind;
    const char* type = nullptr;
    std::vector<std::pair<const char*, EncodableValue>> fields = {};
    const char* session = "";  // "": the current session; nullptr: no session id
};

// Builds an event step. With the default session the id is looked up when the step runs, not when
// the table is built, because the id does not exist until a start or an intent has made one.
Step ev(const char* type, std::vector<std::pair<const char*, EncodableValue>> fields = {}, const char* session = "") {
    return {Step::event, type, std::move(fields), session};
}

// One row of the table below. The phase and errorCode are compared in each case, so an empty
// errorCode demands that no error is set. An empty errorMessage means the text is not checked,
// while "" demands an absent or empty message. Calls holds expected counts for just the methods it
// names, and a count of 0 asserts that a method was not called.
struct SequenceCase {
    const char* why;
    std::map<std::string, Answer> answers;
    std::vector<Step> steps;
    WorkflowPhase phase;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::map<std::string, size_t> calls = {};
};

// Performs one step and then pumps the event loop. The controller's operations are detached, so
// their replies come back while the loop runs. Returning without the wait would let the next step
// act on a phase that is about to change.
void run(WorkflowFixture& f, const Step& s) {
    switch (s.kind) {
    case Step::start: f.rc.startRecording().detach(); break;
    case Step::stop: f.rc.stopRecording().detach(); break;
    case Step::mount: f.rc.handlePreviewHostMounted().detach(); break;
    case Step::close: f.rc.closePreview().detach(); break;
    case Step::enterExport: f.rc.enterExporting(); break;
    case Step::finishExport: f.rc.finishExporting(); break;
    case Step::intent: f.rc.beginRecordingStartIntent(); break;
    case Step::cancelIntent: f.rc.cancelPendingStartIntent(); break;
    case Step::event: {
        pelorin::engine::EncodableMap m{{"type", s.type}};
        // A null session leaves the key out, an empty string puts in the controller's current id,
        // and other text is sent as it stands, as with "rec_other". With no session active, sid()
        // yields an empty string, so the idle case names "rec_1" explicitly.
        if (s.session) m.emplace_back("sessionId", *s.session ? std::string(s.session) : f.sid());
        // Extra fields come after the session id. The wrong-type case uses this: it passes a null
        // session and supplies its own sessionId holding a list, so the map has a single entry
        // under that key.
        for (const auto& [k, v] : s.fields) m.emplace_back(k, v);
        // Waits until the bridge has delivered the event, so a case that expects an event to be
        // dropped shows that the controller ignored it, not that it had yet to arrive.
        f.send(EncodableValue(std::move(m)));
        break;
    }
    }
    // Gives queued replies time to arrive, for events as well as actions. When the stub is set to
    // stay silent, the phase simply remains where the call left it.
    f.settle();
}

// These three prefixes bring a new fixture to recording, openingPreview and previewReady. They
// rely on the stub's replies letting start, stop and open succeed, so a case that overrides one of
// those answers may end elsewhere.
const std::vector<Step> kToRecording = {{Step::start}, ev("recordingStarted")};
// The stop reply alone does not lead on to the preview. The workflow waits in finalizingRecording
// until the recordingFinalized event brings a path that is not empty.
const std::vector<Step> kToOpening = {{Step::start}, ev("recordingStarted"), {Step::stop},
                                      ev("recordingFinalized", {{"path", "/tmp/a.mp4"}})};
// The native preview is opened by the mount step, not by the finalized event, so previewReady has
// to follow the mount.
const std::vector<Step> kToReady = {{Step::start}, ev("recordingStarted"), {Step::stop},
                                    ev("recordingFinalized", {{"path", "/tmp/a.mp4"}}), {Step::mount},
                                    ev("previewReady", {{"path", "/tmp/a.mp4"}, {"token", "t1"}})};

// Takes both lists by value, so appending to a shared prefix such as kToReady works on a copy and
// leaves the constant unchanged for the other cases.
std::vector<Step> then(std::vector<Step> a, std::vector<Step> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RecordingWorkflow, EventSequences) {
    const auto none = std::nullopt;
    // Each row reads: reason, stub answers by method name, steps, final phase, error code, error
    // message, call counts. A method without an answer gets the stub's default reply.
    const SequenceCase cases[] = {
        {"start, record, stop, finalize, mount, ready", {}, kToReady, WorkflowPhase::previewReady, none, none,
         {{"startRecording", 1}, {"stopRecording", 1}, {"previewOpen", 1}}},
        {"ready, close, closed: idle", {}, then(kToReady, {{Step::close}, ev("previewClosed")}), WorkflowPhase::idle,
         none, none, {{"previewClose", 1}}},
        {"stale session event is dropped", {}, {{Step::start}, ev("recordingStarted", {}, "rec_other")},
         WorkflowPhase::startingRecording, none, none},
        {"event without session id is dropped", {}, {{Step::start}, ev("recordingStarted", {}, nullptr)},
         WorkflowPhase::startingRecording, none, none},
        {"session id of the wrong type is dropped", {},
         {{Step::start},
          {Step::event, "recordingStarted", {{"sessionId", EncodableValue(pelorin::engine::EncodableList{})}}, nullptr}},
         WorkflowPhase::startingRecording, none, none},
        {"unknown event type is ignored", {}, then(kToRecording, {ev("somethingNew")}), WorkflowPhase::recording,
         none, none},
        {"events while idle change nothing", {}, {ev("recordingFailed", {{"code", "X"}}, "rec_1")},
         WorkflowPhase::idle, none, none},
        {"duplicate recordingStarted", {}, then(kToRecording, {ev("recordingStarted")}), WorkflowPhase::recording,
         none, none, {{"startRecording", 1}}},
        {"start refused in the reply", {{"startRecording", Answer::fail("SCREEN_RECORDING_PERMISSION")}},
         {{Step::start}}, WorkflowPhase::idle, "SCREEN_RECORDING_PERMISSION", ""},
        {"start refused by event while the reply is pending", {{"startRecording", Answer::silent()}},
         {{Step::start}, ev("recordingFailed", {{"code", "NO_AREA_SELECTED"}, {"stage", "start"}})},
         WorkflowPhase::idle, "NO_AREA_SELECTED", none},
        {"start not understood by the native side", {{"startRecording", Answer::missing()}}, {{Step::start}},
         WorkflowPhase::idle, "RECORDING_ERROR", "No implementation found for method startRecording"},
        {"second start in one session sends once", {{"startRecording", Answer::silent()}},
         {{Step::start}, {Step::start}}, WorkflowPhase::startingRecording, none, none, {{"startRecording", 1}}},
        {"cancel before the start call", {}, {{Step::intent}, {Step::cancelIntent}}, WorkflowPhase::idle, none, none,
         {{"startRecording", 0}}},
        {"cancel after the start call does nothing", {{"startRecording", Answer::silent()}},
         {{Step::start}, {Step::cancelIntent}}, WorkflowPhase::startingRecording, none, none},
        {"stop fails", {{"stopRecording", Answer::fail("NOT_RECORDING")}}, then(kToRecording, {{Step::stop}}),
         WorkflowPhase::recording, "NOT_RECORDING", none},
        {"stop answered, waiting for the file", {{"stopRecording", Answer::silent()}},
         then(kToRecording, {{Step::stop}}), WorkflowPhase::finalizingRecording, none, none},
        {"finalized without a path", {}, then(kToRecording, {{Step::stop}, ev("recordingFinalized", {{"path", ""}})}),
         WorkflowPhase::idle, "RECORDING_FINALIZE_ERROR", "Missing finalized recording path"},
        {"recordingFinished alias", {}, then(kToRecording, {{Step::stop}, ev("recordingFinished", {{"path", "/p"}})}),
         WorkflowPhase::openingPreview, none, none},
        {"failed while finalizing, code from stage", {},
         then(kToRecording, {{Step::stop}, ev("recordingFailed", {{"stage", "finalize"}, {"error", "disk full"}})}),
         WorkflowPhase::idle, "finalize", "disk full"},
        {"failed without code or stage", {}, then(kToRecording, {ev("recordingFailed")}), WorkflowPhase::idle,
         "RECORDING_ERROR", none},
        {"mounted twice opens once", {{"previewOpen", Answer::silent()}},
         then(kToOpening, {{Step::mount}, {Step::mount}}), WorkflowPhase::previewLoading, none, none,
         {{"previewOpen", 1}}},
        {"preparing then ready", {},
         then(kToOpening, {{Step::mount}, ev("previewPreparing", {{"token", "t"}}), ev("previewReady")}),
         WorkflowPhase::previewReady, none, none},
        {"mount while ready does nothing", {}, then(kToReady, {{Step::mount}}), WorkflowPhase::previewReady, none,
         none, {{"previewOpen", 1}}},
        {"preview open fails", {{"previewOpen", Answer::fail("BAD", "no file")}}, then(kToOpening, {{Step::mount}}),
         WorkflowPhase::idle, "PREVIEW_OPEN_ERROR", none, {{"previewClose", 0}}},
        {"previewClosed while ready is ignored", {}, then(kToReady, {ev("previewClosed")}),
         WorkflowPhase::previewReady, none, none},
        {"previewReady while closing is ignored", {{"previewClose", Answer::silent()}},
         then(kToReady, {{Step::close}, ev("previewReady")}), WorkflowPhase::closingPreview, none, none},
        {"previewFailed while exporting closes", {},
         then(kToReady, {{Step::enterExport}, ev("previewFailed", {{"reason", "ASSET_INVALID"}})}),
         WorkflowPhase::closingPreview, "ASSET_INVALID", "ASSET_INVALID", {{"previewClose", 1}}},
        {"previewFailed then closed keeps the error", {},
         then(kToReady, {ev("previewFailed", {{"error", "decoder"}}), ev("previewClosed")}), WorkflowPhase::idle,
         "PREVIEW_ERROR", "decoder"},
        {"close while exporting does nothing", {}, then(kToReady, {{Step::enterExport}, {Step::close}}),
         WorkflowPhase::exporting, none, none, {{"previewClose", 0}}},
        {"export finished", {}, then(kToReady, {{Step::enterExport}, {Step::finishExport}}),
         WorkflowPhase::previewReady, none, none},
        {"close while opening", {}, then(kToOpening, {{Step::close}}), WorkflowPhase::closingPreview, none, none,
         {{"previewClose", 1}}},
        {"close call fails: idle at once", {{"previewClose", Answer::fail("GONE")}}, then(kToReady, {{Step::close}}),
         WorkflowPhase::idle, none, none},
        {"finalized ignored once the preview loads", {{"previewOpen", Answer::silent()}},
         then(kToOpening, {{Step::mount}, ev("recordingFinalized", {{"path", "/other"}})}),
         WorkflowPhase::previewLoading, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new fixture for each case keeps the session, the errors and the call counts of one row
        // out of the next.
        WorkflowFixture f;
        // Set before the first step, since even a start step may need its answer, as in the rows
        // where startRecording is refused or never answered.
        f.native.answers = c.answers;
        for (const auto& s : c.steps) run(f, s);
        // Compares the names of the phases so that a mismatch prints as readable text.
        EXPECT_EQ(workflowPhaseName(f.rc.phase()), workflowPhaseName(c.phase));
        EXPECT_EQ(f.rc.state().errorCode, c.errorCode);
        if (c.errorMessage) {
            EXPECT_EQ(f.rc.state().errorMessage.value_or(""), *c.errorMessage);
        }
        for (const auto& [method, n] : c.calls) EXPECT_EQ(f.native.count(method), n) << method;
        // Whichever way a case reaches idle, by refusal, failure, cancel or close, no session id
        // may remain. A leftover id would let late events of the old session match again.
        if (f.rc.phase() == WorkflowPhase::idle) {
            EXPECT_FALSE(f.rc.state().sessionId);
        }
    }
}

TEST(RecordingWorkflow, StartCallCarriesSessionAndSettings) {
    WorkflowFixture f;
    f.rc.startRecording({.disableMicrophone = true}).detach();
    // The call travels over the channel and arrives after startRecording has returned. This must
    // be an ASSERT, because front() below needs at least one recorded call.
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
    const auto call = f.native.callsOf("startRecording").front();
    // Wraps the call's argument map in the event type to use its lookups by key. The arguments
    // have to be a map for this to work.
    ChannelEvent args{*call.arguments.asMap()};
    EXPECT_EQ(args.text("sessionId"), f.sid());
    // The test changes no setting, so 30 comes from the settings' initial values, as does the
    // false for system audio. The microphone flag comes from the options passed to this start.
    EXPECT_EQ(args.find("frameRate")->asInt(), 30);
    EXPECT_EQ(*args.find("disableMicrophone"), EncodableValue(true));
    EXPECT_EQ(*args.find("disableCameraOverlay"), EncodableValue(false));
    EXPECT_EQ(*args.find("systemAudioEnabled"), EncodableValue(false));
}

// A silent stub never replies, so the controller's own time limit has to end the wait. Start and
// close fall back to idle, whereas stop goes back to recording, since an unanswered stop does not
// show that the capture ended.
TEST(RecordingWorkflow, CallsThatNeverAnswerEndTheBusyPhase) {
    {
        SCOPED_TRACE("start");
        WorkflowFixture f;
        // The limit has to be set before the call it applies to. Nothing here advances the
        // fixture's clock, so the 150 ms must run out while pumpUntil pumps the event loop.
        f.rc.setCallTimeoutMs(150);
        f.native.answers["startRecording"] = Answer::silent();
        f.rc.startRecording().detach();
        ASSERT_TRUE(pumpUntil([&] { return f.rc.phase() == WorkflowPhase::idle; }));
        EXPECT_EQ(f.rc.state().errorCode, "RECORDING_ERROR");
    }
    {
        SCOPED_TRACE("stop");
        WorkflowFixture f;
        f.rc.setCallTimeoutMs(150);
        f.native.answers["stopRecording"] = Answer::silent();
        // A failed ASSERT inside startAndRun returns from that helper alone. This wrapper ends the
        // test too, so the lines below do not run without an active recording.
        ASSERT_NO_FATAL_FAILURE(f.startAndRun());
        f.rc.stopRecording().detach();
        // Waits for the error code instead of the phase, because the phase was already recording
        // before the stop call and could not tell a finished timeout from one that has not begun.
        ASSERT_TRUE(pumpUntil([&] { return f.rc.state().errorCode == "RECORDING_ERROR"; }));
        EXPECT_EQ(f.rc.phase(), WorkflowPhase::recording) << "the recording is treated as still running";
    }
    {
        SCOPED_TRACE("preview close");
        WorkflowFixture f;
        f.rc.setCallTimeoutMs(150);
        f.native.answers["previewClose"] = Answer::silent();
        for (const auto& s : kToReady) run(f, s);
        f.rc.closePreview().detach();
        ASSERT_TRUE(pumpUntil([&] { return f.rc.phase() == WorkflowPhase::idle; }));
    }
}

TEST(RecordingWorkflow, ElapsedTimeTicksAndSurvivesAFailedStop) {
    WorkflowFixture f;
    ASSERT_NO_FATAL_FAILURE(f.startAndRun());
    EXPECT_EQ(f.rc.formattedElapsed(), "00:00:00");
    EXPECT_FALSE(f.rc.countdownText()) << "auto-stop is off";
    // Attached once the recording runs, so the notifications of the start itself are not counted.
    QSignalSpy ticks(&f.rc, &ChangeNotifier::changed);
    // 125,000 ms crosses 125 whole seconds, giving one notification for each, and reads as 2
    // minutes 5 seconds.
    f.clock.advance(125'000);
    EXPECT_EQ(ticks.count(), 125);
    EXPECT_EQ(f.rc.formattedElapsed(), "00:02:05");

    f.native.answers["stopRecording"] = Answer::fail("NOT_RECORDING");
    f.rc.stopRecording().detach();
    ASSERT_TRUE(pumpUntil([&] { return f.rc.state().errorCode == "NOT_RECORDING"; }));
    EXPECT_EQ(f.rc.phase(), WorkflowPhase::recording);
    EXPECT_EQ(f.rc.formattedElapsed(), "00:02:05") << "elapsed time counts from the recording's start";
    // The ticking has to go on after the failed stop: 125 s plus 1 s gives 00:02:06. A timer left
    // stopped would keep the old text.
    f.clock.advance(1000);
    EXPECT_EQ(f.rc.formattedElapsed(), "00:02:06");
}

TEST(RecordingWorkflow, AutoStopCountsFromTheRecordingsStart) {
    WorkflowFixture f;
    // Switched on before the start. The length is not set here, so the 10 minutes seen below are
    // the settings' initial value.
    ASSERT_TRUE(await(f.settings.recording().updateAutoStopEnabled(true)));
    ASSERT_NO_FATAL_FAILURE(f.startAndRun());
    EXPECT_EQ(f.rc.countdownText(), "00:10:00");
    f.clock.advance(4 * 60'000);
    EXPECT_EQ(f.rc.countdownText(), "00:06:00");
    ASSERT_TRUE(await(f.settings.recording().updateCountdownEnabled(true)));  // any settings change
    // The clock now stands at 599,999 ms after the start, one short of the 600,000 ms limit. Had
    // the settings change restarted the countdown at 4 minutes, the stop would not come before
    // minute 14.
    f.clock.advance(6 * 60'000 - 1);
    // Lets a stop call that went out too early reach the stub. Without this wait the zero count
    // would hold even if the timer had fired too soon.
    f.settle();
    EXPECT_EQ(f.native.count("stopRecording"), 0u);
    f.clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("stopRecording") == 1; }))
        << "stops 10 minutes after the start, not after the settings change";
    // The stop is answered but no recordingFinalized event is sent, so the workflow stays in this
    // phase.
    EXPECT_EQ(f.rc.phase(), WorkflowPhase::finalizingRecording);
}

TEST(RecordingWorkflow, ElapsedAndStopInReadOneSteadyClock) {
    WorkflowFixture f;
    ASSERT_TRUE(await(f.settings.recording().updateAutoStopEnabled(true)));
    ASSERT_TRUE(await(f.settings.recording().updateAutoStopAfter(1min)));
    ASSERT_NO_FATAL_FAILURE(f.startAndRun());
    f.clock.advance(4'000);
    // Moves the system time one hour ahead without moving the steady time. A controller reading
    // the system time would show more than an hour elapsed, and its one-minute limit would look
    // long past.
    f.clock.stepWallClock(3'600'000);
    f.clock.advance(1'000);
    EXPECT_EQ(f.rc.formattedElapsed(), "00:00:05") << "a changed system time does not move the elapsed time";
    // 4 s and 1 s of steady time have passed, so 55 s of the 60 s remain.
    EXPECT_EQ(f.rc.countdownText(), "00:00:55");

    // A failed stop half-way through a second: the two texts still add up to the minute.
    f.clock.advance(500);
    f.native.answers["stopRecording"] = Answer::fail("NOT_RECORDING");
    f.rc.stopRecording().detach();
    ASSERT_TRUE(pumpUntil([&] { return f.rc.state().errorCode == "NOT_RECORDING"; }));
    EXPECT_EQ(f.rc.formattedElapsed(), "00:00:05");
    // The recording is 5,500 ms old. Elapsed rounds down to 5 s, and the true remainder of 54.5 s
    // must show as 55. Rounding both down would give 5 and 54, which is a second short of the
    // minute.
    EXPECT_EQ(f.rc.countdownText(), "00:00:55");
}

TEST(RecordingWorkflow, ShorterAutoStopSetWhileRecordingStopsAtOnceWhenDue) {
    WorkflowFixture f;
    ASSERT_TRUE(await(f.settings.recording().updateAutoStopEnabled(true)));
    ASSERT_NO_FATAL_FAILURE(f.startAndRun());
    f.clock.advance(3 * 60'000);
    // The new limit of 2 minutes ended one minute ago, as 3 minutes have passed. The remaining
    // time is negative and must lead to an immediate stop.
    ASSERT_TRUE(await(f.settings.recording().updateAutoStopAfter(2min)));
    // Runs timers that are already due without moving the time forward.
    f.clock.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("stopRecording") == 1; }));
}

TEST(RecordingWorkflow, FormatsDurationsAndSessionIds) {
    struct Case {
        const char* why;
        std::chrono::milliseconds d;
        const char* text;
    };
    // 3723 s is 1 h, 2 min and 3 s. The last row shows that hours neither wrap into days nor are
    // cut to two digits.
    const Case cases[] = {{"zero", 0ms, "00:00:00"},
                          {"hours minutes seconds", 3723s, "01:02:03"},
                          {"part seconds round down", 59999ms, "00:00:59"},
                          {"hundred hours", 100h, "100:00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(RecordingController::formatDuration(c.d), c.text);
    }
    // The first two arguments appear in decimal and the third as eight lowercase hex digits,
    // padded with zeros: 26 becomes 0000001a.
    EXPECT_EQ(RecordingController::makeSessionId(1700000000123456, 1, 26), "rec_1700000000123456_1_0000001a");

    WorkflowFixture f;
    // An intent already assigns a session id, so ids can be compared without a start call. The
    // clock is not advanced between the two intents.
    f.rc.beginRecordingStartIntent();
    const std::string first = f.sid();
    f.rc.cancelPendingStartIntent();
    f.rc.beginRecordingStartIntent();
    const std::string second = f.sid();
    // Cutting one character before the last underscore drops the counter and the hex part. In an
    // id like rec_1700000000123456_1_0000001a that leaves rec_1700000000123456_. The arithmetic
    // holds while the counter has one digit.
    EXPECT_EQ(first.substr(0, first.rfind('_') - 1), second.substr(0, second.rfind('_') - 1))
        << "same clock instant";
    EXPECT_EQ(first.substr(first.rfind('_') - 2, 3), "_1_");
    // The counter rises with each new intent, even after a cancel, so two ids made at the same
    // instant still differ.
    EXPECT_EQ(second.substr(second.rfind('_') - 2, 3), "_2_");
}

TEST(RecordingWorkflow, OptionsLockFromTheStartCallUntilIdleOrPreviewReady) {
    WorkflowFixture f;
    std::vector<std::pair<const char*, bool>> seen;
    auto look = [&](const char* when) { seen.emplace_back(when, f.rc.recordingOptionsLocked()); };
    look("idle");
    f.rc.beginRecordingStartIntent();
    look("countdown before the start call");
    // The start here takes up the intent made above. The options are expected to stay open through
    // the countdown and to lock with the start call.
    ASSERT_NO_FATAL_FAILURE(f.startAndRun());
    look("recording");
    for (const auto& s : std::vector<Step>{{Step::stop}, ev("recordingFinalized", {{"path", "/tmp/a.mp4"}})}) run(f, s);
    look("opening preview");
    for (const auto& s : std::vector<Step>{{Step::mount}, ev("previewReady")}) run(f, s);
    look("preview ready");
    const std::vector<std::pair<const char*, bool>> want = {{"idle", false},
                                                            {"countdown before the start call", false},
                                                            {"recording", true},
                                                            {"opening preview", true},
                                                            {"preview ready", false}};
    EXPECT_EQ(seen, want);
    WorkflowFixture g;
    g.native.answers["startRecording"] = Answer::silent();
    QSignalSpy spy(&g.rc, &ChangeNotifier::changed);
    g.rc.startRecording().detach();
    // No events are pumped between the call and this check, so the lock must be set inside
    // startRecording itself, before a reply can arrive.
    EXPECT_TRUE(g.rc.recordingOptionsLocked()) << "locked as soon as the start call goes out";
    EXPECT_GE(spy.count(), 2) << "the lock is announced";
}

TEST(Countdown, ShowsEachSecondThenCompletesAfterTheTick) {
    FakeUiClock clock;
    CountdownController countdown(clock);
    int completed = 0;
    std::vector<int> shown;
    // Reads the value inside the notification, so the list shows what a listener would display at
    // that moment.
    QObject::connect(&countdown, &ChangeNotifier::changed, [&] { shown.push_back(countdown.remainingSeconds()); });
    countdown.start(3, [&] { ++completed; });
    // One millisecond before the end, the ticks at 1 s and 2 s have run but completion must still
    // wait.
    clock.advance(2999);
    EXPECT_EQ(completed, 0);
    clock.advance(1);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(countdown.active());
    // The 3 is announced by start itself, and the 0 by the last tick.
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0}));
    countdown.cancel();
    EXPECT_EQ(shown.size(), 4u) << "cancelling an inactive countdown notifies nobody";

    // A zero-length countdown is never active and announces nothing, so the list keeps its four
    // entries. Its completion is left to the clock, so a caller's callback does not run while
    // start is still on the stack.
    countdown.start(0, [&] { ++completed; });
    EXPECT_FALSE(countdown.active());
    EXPECT_EQ(completed, 1) << "completes after the call, not inside it";
    clock.advance(0);
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(shown.size(), 4u);
}

TEST(Countdown, EscapeDuringTheCountdownReturnsToIdle) {
    WorkflowFixture f;
    CountdownController countdown(f.clock);
    f.rc.beginRecordingStartIntent();
    // The countdown shares the fixture's clock, and its completion is what sends the start call.
    countdown.start(3, [&] { f.rc.startRecording().detach(); });
    f.clock.advance(1500);
    // Escape: the countdown and its intent are cancelled together.
    countdown.cancel();
    // Both cancels are needed: the first keeps the callback from running, and the second clears
    // the session that the intent opened and returns the phase to idle.
    f.rc.cancelPendingStartIntent();
    // Well past the 1,500 ms that were left, so a callback that survived the cancel would have
    // fired by now.
    f.clock.advance(5000);
    f.settle();
    EXPECT_EQ(f.rc.phase(), WorkflowPhase::idle);
    EXPECT_EQ(f.native.count("startRecording"), 0u);

    f.rc.beginRecordingStartIntent();
    countdown.start(1, [&] { f.rc.startRecording().detach(); });
    f.clock.advance(1000);
    // Waits until the stub has the call, which makes the cancels below come after the point where
    // the start can still be withdrawn.
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
    countdown.cancel();  // Escape after completion
    f.rc.cancelPendingStartIntent();
    EXPECT_EQ(f.rc.phase(), WorkflowPhase::startingRecording) << "the start call is out; nothing is cancelled";
}

}  // namespace
