// Method calls through a real in-process messenger, in both directions.
#include "Engine/BinaryMessenger.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

using namespace pelorin::engine;
using pelorin::test::pumpFor;
using pelorin::test::pumpUntil;

namespace {

// Follows single calls between two connected messengers: invokeMethod queues the call, the handler
// on the opposite end gets it with a reply object once the loop runs, and the answer returns to
// one of three callbacks. Answer gathers those callbacks, so a test can pump until something has
// come back and then look at what it was. Later tests send raw bytes, use worker threads, or work
// on a MessengerPair directly to check decoding errors, thread hops and lifetimes.
const char* kChannel = "com.pelorin/screen_recorder";

// Takes the thread that the application object lives in as the main one, so that object must exist
// before this is called.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Collects the one answer a call gets.
struct Answer {
    // Goes up for whichever callback fires, so a test can wait for an answer without knowing its
    // kind, and can notice a second one.
    int count = 0;
    std::optional<EncodableValue> value;
    std::optional<ChannelError> error;
    bool notImplemented = false;
    // One callback on another thread turns this false for good. It is also true when nothing was
    // called, so it means something only once count is above zero.
    bool mainThread = true;

    MethodResultFunctions::SuccessFn success() {
        return [this](const EncodableValue& v) { ++count; value = v; mainThread = mainThread && onMainThread(); };
    }
    MethodResultFunctions::ErrorFn failure() {
        return [this](const ChannelError& e) { ++count; error = e; mainThread = mainThread && onMainThread(); };
    }
    MethodResultFunctions::NotImplementedFn missing() {
        return [this]() { ++count; notImplemented = true; mainThread = mainThread && onMainThread(); };
    }
    // Passes all three callbacks, so no outcome goes unnoticed. They point at this object, which
    // must not go away while an answer can still arrive.
    void invoke(const MethodChannel& ch, const std::string& method, const EncodableValue& args = {}) {
        ch.invokeMethod(method, args, success(), failure(), missing());
    }
};

EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap m;
    // Entries are appended in the order given, with no check for a repeated key.
    for (const auto& [k, v] : entries) m.emplace_back(EncodableValue(k), v);
    return EncodableValue(m);
}

class MethodChannelTest : public ::testing::Test {
protected:
    MessengerPair pair;
    MethodChannel native{kChannel, &pair.host()};
    MethodChannel ui{kChannel, &pair.app()};
};

}  // namespace

TEST_F(MethodChannelTest, SuccessRoundTripUiToNative) {
    std::optional<MethodCall> seen;
    native.setMethodCallHandler([&](const MethodCall& call, ChannelReply reply) {
        // Copied, so that the assertions can look at the call after the handler has returned.
        seen = call;
        reply->success(map({{"path", EncodableValue("/tmp/a.mov")}, {"n", EncodableValue(1.5)}}));
    });
    Answer a;
    a.invoke(ui, "startRecording", map({{"sessionId", EncodableValue("rec_1")}}));
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "startRecording");
    EXPECT_EQ(*seen->argument("sessionId")->asString(), "rec_1");
    ASSERT_TRUE(a.value);
    EXPECT_EQ(*a.value->find("path")->asString(), "/tmp/a.mov");
    EXPECT_EQ(a.value->find("n")->asNumber(), 1.5);
    EXPECT_TRUE(a.mainThread);
}

TEST_F(MethodChannelTest, ErrorRoundTrip) {
    native.setMethodCallHandler([](const MethodCall&, ChannelReply reply) {
        reply->error(ChannelError{"BAD_ARGS", std::string("Missing path"), EncodableValue()});
    });
    Answer a;
    a.invoke(ui, "revealFile");
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code, "BAD_ARGS");
    EXPECT_EQ(a.error->message, std::optional<std::string>("Missing path"));
    EXPECT_TRUE(a.error->details.isNull());
}

TEST_F(MethodChannelTest, ErrorWithDetailsAndNoMessage) {
    native.setMethodCallHandler([](const MethodCall&, ChannelReply reply) {
        reply->error("RECORDING_ERROR", std::nullopt, map({{"stage", EncodableValue("start")}}));
    });
    Answer a;
    a.invoke(ui, "startRecording");
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    ASSERT_TRUE(a.error);
    // A missing message arrives as an empty optional and not as an empty string.
    EXPECT_FALSE(a.error->message);
    EXPECT_EQ(*a.error->details.find("stage")->asString(), "start");
}

TEST_F(MethodChannelTest, HandlerSaysNotImplemented) {
    native.setMethodCallHandler([](const MethodCall&, ChannelReply reply) { reply->notImplemented(); });
    Answer a;
    a.invoke(ui, "StartRecording");
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    EXPECT_TRUE(a.notImplemented);
}

TEST_F(MethodChannelTest, NoHandlerMeansNotImplemented) {
    Answer a;
    a.invoke(ui, "anything");
    EXPECT_EQ(a.count, 0);  // never answered synchronously
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    EXPECT_TRUE(a.notImplemented);
    // Clearing a handler brings the marker back.
    native.setMethodCallHandler([](const MethodCall&, ChannelReply reply) { reply->success(); });
    // Installing and then clearing a handler must leave the channel as if none had ever been set.
    native.setMethodCallHandler(nullptr);
    Answer b;
    b.invoke(ui, "anything");
    ASSERT_TRUE(pumpUntil([&] { return b.count > 0; }));
    EXPECT_TRUE(b.notImplemented);
}

TEST_F(MethodChannelTest, BothDirectionsOnOneName) {
    native.setMethodCallHandler([](const MethodCall& call, ChannelReply reply) {
        reply->success(EncodableValue("native got " + call.method));
    });
    // The two handlers share a name but not an end: each is registered on its own messenger and
    // receives what the opposite end sends.
    ui.setMethodCallHandler([](const MethodCall& call, ChannelReply reply) {
        reply->success(EncodableValue("ui got " + call.method));
    });
    Answer fromUi, fromNative;
    fromUi.invoke(ui, "getDisplays");
    fromNative.invoke(native, "indicatorStopTapped");
    ASSERT_TRUE(pumpUntil([&] { return fromUi.count > 0 && fromNative.count > 0; }));
    EXPECT_EQ(*fromUi.value->asString(), "native got getDisplays");
    EXPECT_EQ(*fromNative.value->asString(), "ui got indicatorStopTapped");
}

TEST_F(MethodChannelTest, InvokeWithoutResultHandler) {
    std::vector<MethodCall> calls;
    ui.setMethodCallHandler([&](const MethodCall& call, ChannelReply reply) {
        calls.push_back(call);
        reply->error("IGNORED");  // the native logger never looks at replies
    });
    // Three shapes of argument follow: a map, a bare number, and none at all, which arrives as
    // null.
    native.invokeMethod("log", map({{"level", EncodableValue("INFO")}, {"message", EncodableValue("Logger configured")}}));
    native.invokeMethod("updateExportProgress", EncodableValue(0.5));
    native.invokeMethod("menuBarToggleRequest");
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls[0].method, "log");  // send order is kept
    EXPECT_EQ(*calls[0].argument("message")->asString(), "Logger configured");
    EXPECT_EQ(calls[1].arguments, EncodableValue(0.5));
    EXPECT_TRUE(calls[2].arguments.isNull());
}

TEST_F(MethodChannelTest, ReplyAnsweredAtMostOnce) {
    native.setMethodCallHandler([](const MethodCall&, ChannelReply reply) {
        // Only the first answer counts. The three after it are ignored without an error, whatever
        // their kind.
        reply->success(EncodableValue(1));
        reply->success(EncodableValue(2));
        reply->error("LATE");
        reply->notImplemented();
        EXPECT_TRUE(reply->answered());
    });
    Answer a;
    a.invoke(ui, "m");
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    // The pump above stops at the first answer, so this leaves time for a surplus one to turn up.
    pumpFor(50);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.value, EncodableValue(1));
}

TEST_F(MethodChannelTest, ReplyLaterFromACompletion) {
    ChannelReply kept;
    // Keeping a copy of the reply holds the call open after the handler has returned.
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply reply) { kept = reply; });
    Answer a;
    a.invoke(ui, "stopRecording");
    ASSERT_TRUE(pumpUntil([&] { return kept != nullptr; }));
    pumpFor(30);
    // The handler is long finished, yet nothing has been answered on its behalf.
    EXPECT_EQ(a.count, 0);
    QTimer::singleShot(10, [&] { kept->success(EncodableValue("/final.mov")); });
    ASSERT_TRUE(pelorin::test::pumpUntilThenWaitOut([&] { return a.count > 0; }));  // the timer uses `kept`
    EXPECT_EQ(*a.value->asString(), "/final.mov");
}

TEST_F(MethodChannelTest, NeverAnsweredCallNeverCallsBack) {
    bool handled = false;
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply) { handled = true; });  // "relaunchApp"
    Answer a;
    a.invoke(ui, "relaunchApp");
    ASSERT_TRUE(pumpUntil([&] { return handled; }));
    // The handler let its reply go unanswered. That must not turn into an answer of some kind, not
    // even "not implemented", so the test waits and finds the count still at zero.
    pumpFor(50);
    EXPECT_EQ(a.count, 0);
}

TEST_F(MethodChannelTest, DeliveryIsQueuedNeverReentrant) {
    // The App sends during its own set-up, before the native side has even installed its
    // handler in the same pass: the message waits for the loop and then reaches the handler.
    bool handled = false;
    Answer a;
    a.invoke(ui, "getPermissionStatus");
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply reply) {
        handled = true;
        reply->success(EncodableValue(true));
    });
    EXPECT_FALSE(handled);
    EXPECT_EQ(a.count, 0);
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    EXPECT_TRUE(handled);
    EXPECT_EQ(a.value, EncodableValue(true));
}

TEST_F(MethodChannelTest, HandlerSendingDuringHandlingDoesNotRecurse) {
    int depth = 0, maxDepth = 0, calls = 0;
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply reply) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        ++calls;
        // The first call makes calls 1 and sends another, that one makes 2 and sends the last, and
        // at 3 the chain stops. Were calls delivered inside invokeMethod, the handlers would nest
        // and maxDepth would be 3.
        if (calls < 3) ui.invokeMethod("again");  // queued: runs after this handler returns
        reply->success();
        --depth;
    });
    ui.invokeMethod("first");
    ASSERT_TRUE(pumpUntil([&] { return calls == 3; }));
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(MethodChannelTest, GarbageBytesGetAnErrorReplyAndNeverReachTheHandler) {
    bool handled = false;
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply reply) {
        handled = true;
        reply->success();
    });
    std::optional<BinaryMessage> raw;
    // Sent on the messenger itself, since a MethodChannel would encode a proper call.
    pair.app().send(kChannel, BinaryMessage{0xff, 0x01, 0x02}, [&](const BinaryMessage& r) { raw = r; });
    ASSERT_TRUE(pumpUntil([&] { return raw.has_value(); }));
    EXPECT_FALSE(handled);
    auto env = StandardMethodCodec::instance().decodeEnvelope(*raw);
    // Two separate things are checked: the reply is a well-formed envelope, and what that envelope
    // carries is an error.
    ASSERT_TRUE(env.ok());
    ASSERT_EQ(env.value().kind, MethodReply::Kind::Error);
    EXPECT_EQ(env.value().error.code, "DECODE_ERROR");
    // An empty message is garbage as a call too.
    raw.reset();
    pair.app().send(kChannel, BinaryMessage{}, [&](const BinaryMessage& r) { raw = r; });
    ASSERT_TRUE(pumpUntil([&] { return raw.has_value(); }));
    EXPECT_FALSE(handled);
}

TEST_F(MethodChannelTest, GarbageReplyReachesTheCallerAsAnError) {
    // A raw handler takes the host end, so the reply bytes reach the caller without passing
    // through a MethodChannel there. They do not decode as an envelope.
    pair.host().setMessageHandler(kChannel, [](const BinaryMessage&, BinaryReply reply) {
        reply(BinaryMessage{0x09, 0x00});
    });
    Answer a;
    a.invoke(ui, "m");
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code, "DECODE_ERROR");
}

TEST_F(MethodChannelTest, SendFromAnotherThreadHopsToTheMainThread) {
    bool handlerOnMain = false;
    int handled = 0;
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply reply) {
        handlerOnMain = onMainThread();
        ++handled;
        reply->success(EncodableValue(7));
    });
    Answer a;
    std::thread worker([&] { a.invoke(ui, "fromWorker"); });
    // The worker only queues the call, so joining needs no running loop. Joining before the pump
    // also means that no other thread touches the Answer while it is polled.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return a.count > 0; }));
    EXPECT_TRUE(handlerOnMain);
    EXPECT_TRUE(a.mainThread);
    EXPECT_EQ(a.value, EncodableValue(7));
}

TEST_F(MethodChannelTest, ReplyFromAnotherThreadArrivesOnTheMainThread) {
    std::thread worker;
    native.setMethodCallHandler([&](const MethodCall&, ChannelReply reply) {
        // The reply is captured by value, because the handler returns while the thread may still
        // be using it.
        worker = std::thread([reply] {
            reply->success(EncodableValue("done"));
            reply->success(EncodableValue("twice"));
        });
    });
    Answer a;
    a.invoke(ui, "exportVideo");
    // The outcome is kept and asserted only after the join. A failing ASSERT returns from the
    // test, and destroying a std::thread that is still joinable ends the program.
    const bool answered = pumpUntil([&] { return a.count > 0; });
    // Not joinable if the handler never ran, in which case no thread was started.
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(answered);
    pumpFor(30);
    EXPECT_EQ(a.count, 1);
    EXPECT_TRUE(a.mainThread);
    EXPECT_EQ(*a.value->asString(), "done");
}

TEST(MessengerPair, DestroyedPairDropsPendingTraffic) {
    bool called = false;
    BinaryReply keptReply;
    {
        MessengerPair pair;
        pair.host().setMessageHandler("c", [&](const BinaryMessage&, BinaryReply reply) { keptReply = reply; });
        pair.app().send("c", BinaryMessage{1}, [&](const BinaryMessage&) { called = true; });
        ASSERT_TRUE(pumpUntil([&] { return bool(keptReply); }));
        // Still queued when the pair goes at the end of this scope, while the first message has
        // been handled but not answered. So one undelivered message and one open reply are both
        // pending at that point.
        pair.app().send("c", BinaryMessage{2}, [&](const BinaryMessage&) { called = true; });
    }
    keptReply(BinaryMessage{});  // the pair is gone: dropped, no crash
    pumpFor(30);
    EXPECT_FALSE(called);
}

TEST(MessengerPair, HandlerMayReplaceItselfWhileRunning) {
    MessengerPair pair;
    int first = 0, second = 0;
    pair.host().setMessageHandler("c", [&](const BinaryMessage&, BinaryReply reply) {
        ++first;
        // The running handler is replaced in its own slot and still goes on to answer below, so it
        // has to stay alive until it returns.
        pair.host().setMessageHandler("c", [&](const BinaryMessage&, BinaryReply r) {
            ++second;
            r({});
        });
        reply({});
    });
    EXPECT_TRUE(pair.host().hasMessageHandler("c"));
    EXPECT_FALSE(pair.app().hasMessageHandler("c"));
    pair.app().send("c", {1});
    // Both messages are queued before either is handled. The second still reaches the new handler,
    // so the handler is looked up at delivery and not at sending.
    pair.app().send("c", {2});
    ASSERT_TRUE(pumpUntil([&] { return first + second == 2; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// Once the loop has ended, the calls of one method are delivered at once, in order and in either
// direction; every other call, on this channel or another, waits for the loop as before.
TEST_F(MethodChannelTest, PendingCallsOfOneMethodAreDeliveredAloneAndTheRestWait) {
    // A second channel on the same pair, to show that a matching method name is not enough: the
    // channel must match too.
    MethodChannel otherNative{"com.pelorin/other", &pair.host()};
    MethodChannel otherUi{"com.pelorin/other", &pair.app()};
    std::vector<std::string> atUi, atNative;
    auto collect = [](std::vector<std::string>& into, const char* where) {
        // The list is captured by reference and has to outlive the handler.
        return [&into, where](const MethodCall& call, ChannelReply reply) {
            // Builds one readable entry: prefix, method, then the argument if it is a string.
            // "other:", log and "elsewhere" give "other:log elsewhere"; a call without arguments
            // gives just its method name.
            into.push_back(std::string(where) + call.method + (call.arguments.asString() ? " " + *call.arguments.asString() : ""));
            reply->success();
        };
    };
    ui.setMethodCallHandler(collect(atUi, ""));
    // Writes to the same list as ui, so the order between the two channels can be checked as well.
    otherUi.setMethodCallHandler(collect(atUi, "other:"));
    native.setMethodCallHandler(collect(atNative, ""));
    native.invokeMethod("log", EncodableValue("1"));
    ui.invokeMethod("stopRecording");
    native.invokeMethod("updateExportProgress");
    otherNative.invokeMethod("log", EncodableValue("elsewhere"));
    ui.invokeMethod("log", EncodableValue("from the UI"));
    native.invokeMethod("log", EncodableValue("2"));

    // Called on the native end, yet it also delivers the log call that was sent towards native.
    // "log 2" overtakes updateExportProgress, which was sent before it.
    native.deliverPendingCalls("log");
    EXPECT_EQ(atUi, (std::vector<std::string>{"log 1", "log 2"}));
    EXPECT_EQ(atNative, (std::vector<std::string>{"log from the UI"}));

    ASSERT_TRUE(pumpUntil([&] { return atUi.size() == 4 && atNative.size() == 2; }))
        << "the other calls did not follow with the loop";
    // The rest keep their sending order, and the calls delivered early are not delivered a second
    // time.
    EXPECT_EQ(atUi, (std::vector<std::string>{"log 1", "log 2", "updateExportProgress", "other:log elsewhere"}));
    EXPECT_EQ(atNative, (std::vector<std::string>{"log from the UI", "stopRecording"}));
}
