// The preview player controller over the real channels: player events from the native player
// channel, commands to the stub, following the workflow, and the zoom editor it attaches.
#include "App/core/preview/player_controller.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
using pelorin::engine::EncodableList;
using pelorin::engine::EventChannel;
using pelorin::engine::EventSink;
using pelorin::engine::StreamHandlerFunctions;

namespace {

// The native end of the player event channel.
struct PlayerStream {
    EventChannel channel;
    // The slot is filled only when a listener arrives, after construction. It is shared so that
    // the handler and this struct look at the same slot.
    std::shared_ptr<std::unique_ptr<EventSink>> sink = std::make_shared<std::unique_ptr<EventSink>>();
    explicit PlayerStream(pelorin::engine::BinaryMessenger* host) : channel(kPlayerEventsName, host) {
        // The handler captures this copy and not the struct, so the slot stays alive for as long
        // as the channel side holds the handler.
        auto s = sink;
        channel.setStreamHandler(std::make_shared<StreamHandlerFunctions>(
            [s](const EncodableValue&, std::unique_ptr<EventSink> events) {
                *s = std::move(events);
                return std::optional<pelorin::engine::ChannelError>();
            },
            [](const EncodableValue&) { return std::optional<pelorin::engine::ChannelError>(); }));
    }
    ~PlayerStream() { channel.setStreamHandler(nullptr); }
    // The slot is null until the first listen. send() dereferences it without a check, so wait for
    // this to be true before sending.
    bool listening() const { return *sink && (*sink)->active(); }
    void send(const EncodableValue& e) { (*sink)->success(e); }
};

// The recording workflow as the player reads it.
struct Workflow : ChangeNotifier {
    PreviewWorkflowState state;
    int reads = 0;
    // The state is replaced before the listeners run, because they read it back through the getter
    // given to bindWorkflow and must find the new phase there.
    void set(WorkflowPhase phase, std::optional<std::string> session, std::optional<std::string> path) {
        state = {phase, std::move(session), std::move(path), std::nullopt};
        notifyListeners();
    }
};

// Member order matters: the bridge needs the stub's messenger and the player needs the bridge.
// Destruction runs in reverse, so the player goes before the workflow it is bound to and the
// bridge it calls.
struct Player {
    NativeStub native;
    PlayerStream stream{&native.pair.host()};
    NativeBridge bridge{native.uiMessenger()};
    Workflow workflow;
    PlayerController player{bridge};

    Player() {
        // Set before any session opens, because an attached editor asks for both lists at once.
        // The single automatic segment lets a test see that the load has finished.
        native.answers["getZoomSegments"] = Answer::of(EncodableList{emap({{"startMs", 1000}, {"endMs", 2000}})});
        native.answers["getManualZoomSegments"] = Answer::of(EncodableList{});
        // Without this wait the first event could find an empty sink.
        waitComes([&] { return stream.listening(); }, "the player events' listener");
        // Counting inside the getter shows a test whether the player read the workflow again.
        player.bindWorkflow(&workflow, [this] {
            ++workflow.reads;
            return workflow.state;
        });
    }
    // Sends one player event and waits until it has been delivered.
    void event(EncodableValue e) {
        // The spy has to exist before the send, or a delivery could go unseen. Once this returns,
        // the bridge has emitted the event, so tests can check the player straight away.
        QSignalSpy seen(&bridge, &NativeBridge::playerEvent);
        stream.send(e);
        waitComes([&] { return seen.size() == 1; }, "the player event's delivery");
    }
    // Goes through loading and then ready with one session and path, as an opening preview would.
    // Until this runs, the player follows no session.
    void ready(const std::string& session = "rec_1") {
        workflow.set(WorkflowPhase::previewLoading, session, "/r.mov");
        workflow.set(WorkflowPhase::previewReady, session, "/r.mov");
    }
    void tick(int64_t pos, int64_t dur, const char* session = "rec_1") {
        event(emap({{"type", "playerTick"}, {"positionMs", pos}, {"durationMs", dur}, {"sessionId", session}}));
    }
};

// Without a session the key is left out altogether, not sent as null. With one, the map is copied,
// extended and wrapped again.
EncodableValue stateEvent(const char* state, std::optional<const char*> session) {
    auto e = emap({{"type", "playerState"}, {"state", state}});
    if (session) {
        auto m = *e.asMap();
        m.emplace_back(EncodableValue("sessionId"), EncodableValue(*session));
        return EncodableValue(m);
    }
    return e;
}

}  // namespace

TEST(PlayerEvents, TakesOnlyTheFollowedSession) {
    struct Case {
        const char* why;
        std::optional<std::string> followed;
        std::optional<const char*> eventSession;
        bool taken;
    };
    // An event is taken when its session equals the followed one, and having none on both sides
    // counts as equal. A session on one side only is a mismatch.
    const Case cases[] = {
        {"same session", "rec_1", "rec_1", true},
        {"another session", "rec_1", "rec_2", false},
        {"no session while following one", "rec_1", std::nullopt, false},
        {"no session while following none", std::nullopt, std::nullopt, true},
        {"a session while following none", std::nullopt, "rec_1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Player p;
        if (c.followed) p.ready(*c.followed);
        p.event(stateEvent("playing", c.eventSession));
        EXPECT_EQ(p.player.isPlaying(), c.taken);
    }
}

TEST(PlayerEvents, StatesErrorsAndWarnings) {
    Player p;
    p.ready();
    // Moves the position off 0, so that the return to 0 on "completed" can be seen.
    p.tick(4000, 10000);
    p.event(stateEvent("playing", "rec_1"));
    EXPECT_TRUE(p.player.isPlaying());
    p.event(stateEvent("completed", "rec_1"));
    EXPECT_FALSE(p.player.isPlaying());
    EXPECT_EQ(p.player.positionMs(), 0);

    // An error with no text gets a default message, while a missing code stays empty.
    p.event(emap({{"type", "playerError"}, {"sessionId", "rec_1"}}));
    EXPECT_EQ(p.player.errorMessage(), std::optional<std::string>("Unknown error"));
    EXPECT_FALSE(p.player.errorCode());
    p.event(emap({{"type", "playerError"}, {"message", "gone"}, {"code", "VIDEO_FILE_MISSING"}, {"sessionId", "rec_1"}}));
    EXPECT_EQ(p.player.errorCode(), std::optional<std::string>("VIDEO_FILE_MISSING"));
    p.player.clearError();
    EXPECT_FALSE(p.player.errorMessage());

    QSignalSpy messages(&p.player, &PlayerController::warningMessage);
    QSignalSpy codes(&p.player, &PlayerController::warningCode);
    p.event(emap({{"type", "playerWarning"}, {"sessionId", "rec_1"}}));
    p.event(emap({{"type", "playerWarning"}, {"message", "no cursor"}, {"code", "CURSOR_FILE_MISSING"}, {"sessionId", "rec_1"}}));
    // Both warnings emit warningMessage, but only the one with a code emits warningCode, hence two
    // and one. The wait is asserted because the lines below index into both spies.
    ASSERT_TRUE(pumpUntil([&] { return messages.size() == 2 && codes.size() == 1; }));
    EXPECT_EQ(messages[0][0].toString(), "Warning");
    EXPECT_EQ(messages[1][0].toString(), "no cursor");
    EXPECT_EQ(messages[0][1].toString(), "");
    EXPECT_EQ(messages[1][1].toString(), "CURSOR_FILE_MISSING");
    EXPECT_EQ(codes[0][0].toString(), "CURSOR_FILE_MISSING");
}

TEST(PlayerZoomEditor, FirstTickWithADurationAttachesOneEditor) {
    Player p;
    p.ready();
    // A tick with duration 0 leaves the duration unknown, so no editor is attached yet.
    p.tick(0, 0);
    EXPECT_FALSE(p.player.hasDuration());
    EXPECT_FALSE(p.player.zoomEditor());
    p.tick(16, 10000);
    p.tick(33, 10000);
    p.tick(50, 10000);
    ASSERT_TRUE(p.player.zoomEditor());
    EXPECT_EQ(p.player.zoomEditor()->durationMs(), 10000);
    // The editor loads its lists over the channel, so the player's copy fills some time after the
    // editor is attached.
    ASSERT_TRUE(pumpUntil([&] { return p.player.zoomSegments().size() == 1; }));
    EXPECT_EQ(p.native.count("getZoomSegments"), 1u) << "later ticks do not attach a second editor";
    ASSERT_TRUE(p.player.previewCompositionZoomSegments());

    // Edits reach the player's copy.
    auto* zoom = p.player.zoomEditor();
    zoom->selectAllVisible();
    // No pumping follows, so the player's copy has to be updated within this call.
    zoom->deleteSelectedSegments();
    EXPECT_TRUE(p.player.zoomSegments().empty());

    // Becomes null when the editor is destroyed, which is how the last check sees the disposal.
    QPointer<ZoomEditorController> editor(zoom);
    p.workflow.set(WorkflowPhase::closingPreview, "rec_1", "/r.mov");
    EXPECT_FALSE(p.player.sessionId());
    EXPECT_FALSE(p.player.zoomEditor());
    EXPECT_FALSE(p.player.previewCompositionZoomSegments());
    EXPECT_EQ(p.player.durationMs(), 0);
    EXPECT_FALSE(p.player.hasDuration());
    // Deferred deletes wait for an event loop, so they are delivered by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull()) << "the editor is disposed";
}

TEST(PlayerCommands, SeekPeekAndPlaySendTheirMethods) {
    Player p;
    p.player.play();
    p.player.seekTo(100);
    p.player.previewPeekTo(100);
    // A call that should not happen cannot be waited for, so a stray one gets a short time to
    // arrive.
    pumpFor(20);
    EXPECT_TRUE(p.native.calls.empty()) << "nothing is sent without a session";

    p.ready();
    p.tick(2000, 10000);
    auto seek = p.player.seekTo(3000);
    EXPECT_EQ(p.player.positionMs(), 3000) << "the committed position moves at once";
    ASSERT_TRUE(await(seek));
    EXPECT_EQ(p.native.callsOf("previewSeekTo").back().arguments, emap({{"sessionId", "rec_1"}, {"ms", 3000}}));

    // The count stays at the one seek above: ending a peek that never began sends nothing.
    auto end = p.player.previewPeekEnd();
    ASSERT_TRUE(await(end));
    EXPECT_EQ(p.native.count("previewSeekTo"), 1u) << "no peek, nothing to end";

    auto peek = p.player.previewPeekTo(7000);
    ASSERT_TRUE(await(peek));
    EXPECT_TRUE(p.player.isPeeking());
    // The tick reports the peeked position. Taking it would overwrite the committed 3000, which is
    // where the peek's end has to seek back to.
    p.tick(7000, 10000);
    EXPECT_EQ(p.player.positionMs(), 3000) << "ticks are ignored during a peek";
    end = p.player.previewPeekEnd();
    ASSERT_TRUE(await(end));
    EXPECT_EQ(p.native.callsOf("previewSeekTo").back().arguments, emap({{"sessionId", "rec_1"}, {"ms", 3000}}));

    auto play = p.player.play();
    ASSERT_TRUE(await(play));
    EXPECT_TRUE(p.player.isPlaying());
    // An earlier peek was already sent, so the check compares with this count and not with 0.
    const auto peeksBefore = p.native.count("previewPeekTo");
    auto ignored = p.player.previewPeekTo(5000);
    ASSERT_TRUE(await(ignored));
    EXPECT_EQ(p.native.count("previewPeekTo"), peeksBefore) << "no peek while playing";

    p.native.answers["previewPause"] = Answer::fail("PLAYER_GONE");
    auto pause = p.player.pause();
    // await() only says that the command finished; the refusal is in its result.
    ASSERT_TRUE(await(pause));
    EXPECT_EQ(pause.result().error().code(), "PLAYER_GONE");
    EXPECT_TRUE(p.player.isPlaying()) << "a failed pause changes nothing";
}

TEST(PlayerCommands, EachRefusedCommandIsLogged) {
    Player p;
    p.ready();
    p.tick(2000, 10000);
    auto& log = LogCapture::shared();
    // The log is shared, so lines from earlier tests and from the setup above are dropped before
    // counting.
    log.clear();
    for (auto m : {"previewPlay", "previewPause", "previewSeekTo", "previewPeekTo"})
        p.native.answers[m] = Answer::fail("PLAYER_GONE", "no player");
    // The peek goes first, while nothing is playing, because a peek during playback is not sent
    // and so could not be refused.
    ASSERT_TRUE(await(p.player.previewPeekTo(500)));
    ASSERT_TRUE(await(p.player.seekTo(700)));
    ASSERT_TRUE(await(p.player.play()));
    ASSERT_TRUE(await(p.player.pause()));
    for (auto prefix : {"previewPlay failed: ", "previewPause failed: ", "previewSeekTo failed: ", "previewPeekTo failed: "}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(log.count("Player", prefix, "WARNING"), 1u);
    }
}

TEST(PlayerWorkflow, BindingTheSameWorkflowAgainDoesNothing) {
    Player p;
    // Taken after the constructor's binding. The second getter adds to the same counter, so a read
    // through either one would show.
    const int reads = p.workflow.reads;
    p.player.bindWorkflow(&p.workflow, [&] {
        ++p.workflow.reads;
        return p.workflow.state;
    });
    EXPECT_EQ(p.workflow.reads, reads);
}
