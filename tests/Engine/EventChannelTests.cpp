// Event channels: listen, cancel, sinks after cancel, dropped events, error and end envelopes.
#include "Engine/BinaryMessenger.h"
#include "Engine/EventChannel.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

using namespace pelorin::engine;
using pelorin::test::pumpFor;
using pelorin::test::pumpUntil;

namespace {

// Drives an event stream between the two ends of an in-process messenger pair, both using this one
// name. A listen from the ui end leads to onListen on the host end, where the handler stores the
// sink; what is pushed into that sink comes back to the subscription's callbacks. Delivery waits
// for the event loop, so a test acts, pumps until the other side has reacted, and then asserts.
// Some tests put a plain MethodChannel or a raw message handler on the app end, to send calls by
// hand or to see the bytes.
const char* kEvents = "com.pelorin/workflow/events";

// A stream handler that keeps its sink as the host does (shared, in a slot).
struct RecordingHandler : StreamHandler {
    std::shared_ptr<EventSink> sink;
    int listens = 0, cancels = 0;
    EncodableValue lastListenArgs, lastCancelArgs;
    // When set, onListen returns it without taking the sink, so the slot stays as it was and the
    // offered sink is destroyed with the parameter.
    std::optional<ChannelError> listenError;

    std::optional<ChannelError> onListen(const EncodableValue& args, std::unique_ptr<EventSink> events) override {
        ++listens;
        lastListenArgs = args;
        if (listenError) return listenError;
        sink = std::move(events);
        return std::nullopt;
    }
    std::optional<ChannelError> onCancel(const EncodableValue& args) override {
        ++cancels;
        lastCancelArgs = args;
        // Gives up this reference only; a copy held by a test keeps the sink alive. The empty slot
        // also lets a test wait for the next listen.
        sink.reset();
        return std::nullopt;
    }
};

struct Received {
    std::vector<EncodableValue> events;
    std::vector<ChannelError> errors;
    int done = 0;

    // The lambdas hold a pointer to this object, so it must stay in place for as long as a
    // callback can still come.
    EventStreamCallbacks callbacks() {
        return {[this](const EncodableValue& e) { events.push_back(e); },
                [this](const ChannelError& e) { errors.push_back(e); }, [this] { ++done; }};
    }
};

EncodableValue event(const char* type) { return EncodableValue(EncodableMap{{EncodableValue("type"), EncodableValue(type)}}); }

class EventChannelTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the channels that take its ends and destroyed after
    // them.
    MessengerPair pair;
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    EventChannel native{kEvents, &pair.host()};
    EventChannel ui{kEvents, &pair.app()};

    void SetUp() override { native.setStreamHandler(handler); }
};

}  // namespace

TEST_F(EventChannelTest, ListenDeliversSuccessEvents) {
    Received got;
    auto sub = ui.receiveBroadcastStream(EncodableValue("args"), got.callbacks());
    EXPECT_TRUE(sub->active());
    // The listen call is only queued so far. Until the loop has delivered it the slot is null, and
    // using the sink would dereference nothing.
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    EXPECT_EQ(handler->listens, 1);
    EXPECT_EQ(handler->lastListenArgs, EncodableValue("args"));
    handler->sink->success(event("recordingStarted"));
    handler->sink->success(event("recordingFinalized"));
    // Both events were pushed before the loop ran, so the two checks below also prove that order
    // is kept.
    ASSERT_TRUE(pumpUntil([&] { return got.events.size() == 2; }));
    EXPECT_EQ(*got.events[0].find("type")->asString(), "recordingStarted");
    EXPECT_EQ(*got.events[1].find("type")->asString(), "recordingFinalized");
    EXPECT_TRUE(got.errors.empty());
}

TEST_F(EventChannelTest, ErrorAndEndOfStreamEnvelopes) {
    // What travels on the wire, seen by a raw handler on the UI end.
    std::vector<BinaryMessage> wire;
    pair.app().setMessageHandler(kEvents, [&](const BinaryMessage& m, BinaryReply r) {
        wire.push_back(m);
        r({});
    });
    // Opens the stream with an ordinary method call. A subscription through ui would install its
    // own handler under this name, in place of the raw one.
    MethodChannel(kEvents, &pair.app()).invokeMethod("listen");
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    handler->sink->success(EncodableValue(1));
    handler->sink->error("playerError", std::string("boom"), EncodableValue(2));
    handler->sink->endOfStream();
    handler->sink->success(EncodableValue(3));  // after the end: nothing
    ASSERT_TRUE(pumpUntil([&] { return wire.size() == 3; }));
    // Three messages are already in; the extra time lets a fourth show up if the push after the
    // end had been sent.
    pumpFor(20);
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0], *StandardMethodCodec::instance().encodeSuccessEnvelope(EncodableValue(1)));
    EXPECT_EQ(wire[1], *StandardMethodCodec::instance().encodeErrorEnvelope(
                           ChannelError{"playerError", std::string("boom"), EncodableValue(2)}));
    // The end of the stream has no envelope of its own: it travels as an empty message.
    EXPECT_TRUE(wire[2].empty());
    EXPECT_FALSE(handler->sink->active());
}

TEST_F(EventChannelTest, ListenerSeesErrorsAndDone) {
    Received got;
    auto sub = ui.receiveBroadcastStream({}, got.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    handler->sink->error("playerWarning", std::nullopt, EncodableValue());
    handler->sink->endOfStream();
    ASSERT_TRUE(pumpUntil([&] { return got.done == 1; }));
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0].code, "playerWarning");
    EXPECT_FALSE(got.errors[0].message);
    EXPECT_FALSE(sub->active());
    // The end sent by the host closes the ui side too: no cancel is called here, yet the
    // subscription is inactive and its handler is gone.
    EXPECT_FALSE(pair.app().hasMessageHandler(kEvents));
}

TEST_F(EventChannelTest, CancelStopsDeliveryAndOldSinkDoesNothing) {
    Received got;
    auto sub = ui.receiveBroadcastStream({}, got.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    // A second reference, because onCancel empties the handler's slot and the cancelled sink could
    // not be examined otherwise.
    std::shared_ptr<EventSink> oldSink = handler->sink;
    sub->cancel(EncodableValue("bye"));
    EXPECT_FALSE(sub->active());
    ASSERT_TRUE(pumpUntil([&] { return handler->cancels == 1; }));
    EXPECT_EQ(handler->lastCancelArgs, EncodableValue("bye"));
    EXPECT_FALSE(oldSink->active());

    // Listen again: the new sink works, the old one still does nothing.
    Received again;
    auto sub2 = ui.receiveBroadcastStream({}, again.callbacks());
    // onCancel emptied the slot, so a non-null sink here can only come from the second listen.
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    // Pushed ahead of the fresh event: if it leaked through, it would arrive first, and both the
    // count of one and the name checked below would fail.
    oldSink->success(event("stale"));
    oldSink->error("stale");
    oldSink->endOfStream();
    handler->sink->success(event("fresh"));
    ASSERT_TRUE(pumpUntil([&] { return !again.events.empty(); }));
    pumpFor(20);
    ASSERT_EQ(again.events.size(), 1u);
    EXPECT_EQ(*again.events[0].find("type")->asString(), "fresh");
    EXPECT_TRUE(again.errors.empty());
    EXPECT_EQ(again.done, 0);
    EXPECT_TRUE(got.events.empty());
    sub->cancel();  // idempotent
}

TEST_F(EventChannelTest, EventsInFlightWhenCancelledAreDropped) {
    Received got;
    auto sub = ui.receiveBroadcastStream({}, got.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    handler->sink->success(event("queued"));  // posted, not yet delivered
    // Nothing is pumped between the push and the cancel, so the event is already on its way and
    // has to be dropped on the receiving end.
    sub->cancel();
    pumpFor(30);
    EXPECT_TRUE(got.events.empty());
}

TEST_F(EventChannelTest, EventsWithoutListenerAreDropped) {
    // Nobody listens on the UI end: a message sent there finds no handler and is dropped.
    EventSink orphan(nullptr);
    orphan.success(event("x"));  // a sink without state does nothing
    EXPECT_FALSE(orphan.active());
    bool replied = false;
    pair.host().send(kEvents, *StandardMethodCodec::instance().encodeSuccessEnvelope(event("lost")),
                     [&](const BinaryMessage& r) { replied = r.empty(); });
    ASSERT_TRUE(pumpUntil([&] { return replied; }));
    EXPECT_EQ(handler->listens, 0);
}

TEST_F(EventChannelTest, ListenErrorReachesTheListener) {
    handler->listenError = ChannelError{"NO_UPDATER", std::string("nope"), EncodableValue()};
    Received got;
    auto sub = ui.receiveBroadcastStream({}, got.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return !got.errors.empty(); }));
    EXPECT_EQ(got.errors[0].code, "NO_UPDATER");
    // The refusing handler returned before it moved the sink into its slot.
    EXPECT_EQ(handler->sink, nullptr);
}

TEST_F(EventChannelTest, ListenWithoutStreamHandlerReportsNotImplemented) {
    native.setStreamHandler(nullptr);
    Received got;
    auto sub = ui.receiveBroadcastStream({}, got.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return !got.errors.empty(); }));
    EXPECT_EQ(got.errors[0].code, "NOT_IMPLEMENTED");
}

TEST_F(EventChannelTest, SecondListenCancelsTheFirstSession) {
    MethodChannel raw(kEvents, &pair.app());
    raw.invokeMethod("listen");
    ASSERT_TRUE(pumpUntil([&] { return handler->listens == 1; }));
    auto first = handler->sink;
    raw.invokeMethod("listen");
    // Waits on the listen count, since the slot still holds the first sink and a null check would
    // pass at once.
    ASSERT_TRUE(pumpUntil([&] { return handler->listens == 2; }));
    EXPECT_EQ(handler->cancels, 1);
    EXPECT_FALSE(first->active());
    // This holds only if the first session is cancelled before the second onListen runs; the other
    // way round, onCancel would have emptied the slot just filled.
    EXPECT_TRUE(handler->sink->active());
}

TEST_F(EventChannelTest, CancelWithoutListenIsAnError) {
    std::optional<ChannelError> error;
    MethodChannel(kEvents, &pair.app())
        .invokeMethod("cancel", {}, [](const EncodableValue&) {}, [&](const ChannelError& e) { error = e; });
    ASSERT_TRUE(pumpUntil([&] { return error.has_value(); }));
    EXPECT_EQ(error->code, "error");
    // The channel answers with the error itself and does not bother the stream handler.
    EXPECT_EQ(handler->cancels, 0);
}

TEST_F(EventChannelTest, UnknownMethodOnEventChannelIsNotImplemented) {
    bool missing = false;
    MethodChannel(kEvents, &pair.app())
        .invokeMethod("pause", {}, [](const EncodableValue&) {}, [](const ChannelError&) {}, [&] { missing = true; });
    ASSERT_TRUE(pumpUntil([&] { return missing; }));
}

TEST_F(EventChannelTest, RemovingTheStreamHandlerDeactivatesTheSink) {
    Received got;
    auto sub = ui.receiveBroadcastStream({}, got.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return handler->sink != nullptr; }));
    native.setStreamHandler(nullptr);
    // The sink goes inactive inside setStreamHandler, without a pump. Reading it through the slot
    // relies on onCancel not being called here, as that would reset the slot.
    EXPECT_FALSE(handler->sink->active());
    handler->sink->success(event("x"));
    pumpFor(20);
    EXPECT_TRUE(got.events.empty());
}

TEST_F(EventChannelTest, NewerSubscriptionReplacesOlder) {
    Received a, b;
    auto subA = ui.receiveBroadcastStream({}, a.callbacks());
    auto subB = ui.receiveBroadcastStream({}, b.callbacks());
    EXPECT_FALSE(subA->active());
    EXPECT_TRUE(subB->active());
    // Both listens reach the host: the first gives listens 1, the second cancels that session and
    // gives listens 2, so the slot now holds the sink that feeds B.
    ASSERT_TRUE(pumpUntil([&] { return handler->listens == 2; }));
    handler->sink->success(event("e"));
    ASSERT_TRUE(pumpUntil([&] { return b.events.size() == 1; }));
    EXPECT_TRUE(a.events.empty());
    subA->cancel();  // inactive: sends nothing, leaves B's handler alone
    pumpFor(20);
    EXPECT_EQ(handler->cancels, 1);  // only the one from the second listen
    EXPECT_TRUE(pair.app().hasMessageHandler(kEvents));
}

TEST_F(EventChannelTest, SinkOutlivingTheMessengerIsHarmless) {
    std::shared_ptr<EventSink> sink;
    {
        MessengerPair local;
        auto h = std::make_shared<RecordingHandler>();
        // The channel object is a temporary and is gone after this statement, yet the listen below
        // still reaches the handler: the registration does not depend on the channel's lifetime.
        EventChannel(kEvents, &local.host()).setStreamHandler(h);
        MethodChannel(kEvents, &local.app()).invokeMethod("listen");
        ASSERT_TRUE(pumpUntil([&] { return h->sink != nullptr; }));
        sink = h->sink;
    }
    EXPECT_FALSE(sink->active());
    sink->success(event("late"));  // no crash
    pumpFor(10);
}
