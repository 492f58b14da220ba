#include "Runner/Logging/NativeLogger.h"

#include "Engine/BinaryMessenger.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

using namespace pelorin;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

std::string str(const EncodableMap& record, const std::string& key) {
    return *EncodableValue(record).find(key)->asString();
}

// Both ends of the method channel: the UI end collects every "log" record once it listens, the
// native end takes the UI's word that it does (as the window's dispatcher does) and counts the
// other requests that reach it.
struct UiLogReceiver {
    engine::MessengerPair pair;
    std::shared_ptr<engine::MethodChannel> hostChannel =
        std::make_shared<engine::MethodChannel>("com.pelorin/screen_recorder", &pair.host());
    engine::MethodChannel uiChannel{"com.pelorin/screen_recorder", &pair.app()};
    std::vector<EncodableMap> records;
    int requests = 0;

    UiLogReceiver() {
        hostChannel->setMethodCallHandler([this](const engine::MethodCall& call, engine::ChannelReply reply) {
            if (call.method == NativeLogger::kReceiverReadyMethod) NativeLogger::receiverReady(hostChannel);
            else ++requests;
            reply->success();
        });
    }
    ~UiLogReceiver() { NativeLogger::setChannel(nullptr); }

    // The UI end takes "log" calls from now on and says so.
    void listen() {
        uiChannel.setMethodCallHandler([this](const engine::MethodCall& call, engine::ChannelReply reply) {
            if (call.method == "log" && call.arguments.asMap()) records.push_back(*call.arguments.asMap());
            reply->success();
        });
        uiChannel.invokeMethod(NativeLogger::kReceiverReadyMethod);
    }
    // The host hands the logger its channel and the UI listens.
    void connect() {
        NativeLogger::setChannel(hostChannel);
        listen();
    }

    // The records whose message is one of `messages`, in order: other parts of the program may
    // log meanwhile.
    std::vector<EncodableMap> withMessages(const std::vector<std::string>& messages) const {
        std::vector<EncodableMap> out;
        for (const auto& r : records)
            if (std::find(messages.begin(), messages.end(), str(r, "message")) != messages.end()) out.push_back(r);
        return out;
    }
};

}  // namespace

TEST(NativeLoggerRecord, HasExactlyTheSevenEntries) {
    auto record = NativeLogger::makeRecord("WARNING", "Display", "No displays", {}, "/a/b/DisplayService.cpp", 42);
    std::vector<std::string> keys;
    for (const auto& [k, v] : record) keys.push_back(*k.asString());
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "level", "category", "message", "file", "line", "context"}));
    EXPECT_EQ(str(record, "level"), "WARNING");
    EXPECT_EQ(*EncodableValue(record).find("line")->asInt(), 42);
    ASSERT_NE(EncodableValue(record).find("context")->asMap(), nullptr);
    EXPECT_TRUE(EncodableValue(record).find("context")->asMap()->empty());
    EXPECT_TRUE(std::regex_match(str(record, "ts"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(NativeLoggerRecord, FileIsTheLastPathComponent) {
    struct Case { const char* name; const char* path; const char* file; };
    const Case cases[] = {
        {"several components", "/home/dev/Runner/Capture/CapturePipeline.cpp", "CapturePipeline.cpp"},
        {"no separator", "Facade.cpp", "Facade.cpp"},
        {"relative", "Runner/MainWindow.cpp", "MainWindow.cpp"},
    };
    for (const auto& c : cases) {
        auto record = NativeLogger::makeRecord("INFO", "X", "m", {}, c.path, 1);
        EXPECT_EQ(str(record, "file"), c.file) << c.name;
    }
}

TEST(NativeLoggerRecord, ContextIsPassedUnchanged) {
    auto record = NativeLogger::makeRecord("DEBUG", "X", "m", {{"path", "/tmp/a.mov"}, {"fps", 60}, {"ok", true}},
                                           "f.cpp", 1);
    const EncodableValue value(record);
    const auto* context = value.find("context");
    EXPECT_EQ(*context->find("path")->asString(), "/tmp/a.mov");
    EXPECT_EQ(*context->find("fps")->asInt(), 60);
    EXPECT_EQ(*context->find("ok")->getIf<bool>(), true);
}

TEST(NativeLoggerForwarding, RecordsBeforeTheChannelAreDroppedLaterOnesArriveInOrder) {
    UiLogReceiver ui;
    NativeLogger::info("Main", "before");  // its main-queue task runs before the channel is set
    test::pumpFor(50);
    ui.connect();
    std::thread worker([] {
        NativeLogger::debug("CursorRecorder", "first");
        NativeLogger::warning("CursorRecorder", "second");
        NativeLogger::log("ERROR", "Facade", "third", {{"code", "RECORDING_ERROR"}});
    });
    worker.join();
    const std::vector<std::string> mine = {"before", "first", "second", "third"};
    ASSERT_TRUE(test::pumpUntil([&] { return ui.withMessages(mine).size() >= 3; }, test::kMinuteMs))
        << "the three records sent after the channel was set did not all arrive";
    test::pumpFor(50);
    const auto records = ui.withMessages(mine);
    ASSERT_EQ(records.size(), 3u) << "the record sent before the channel was set arrived too";
    EXPECT_EQ(str(records[0], "message"), "first");
    EXPECT_EQ(str(records[0], "level"), "DEBUG");
    EXPECT_EQ(str(records[1], "level"), "WARNING");
    EXPECT_EQ(str(records[2], "level"), "ERROR");
    EXPECT_EQ(str(records[2], "file"), "NativeLoggerTests.cpp");
}

// The host after its event loop has ended: nothing posted runs any more, yet what was logged up
// to the quit, and what pool work logs as it ends while the host waits for it, reaches the UI
// when the host delivers, in order.
TEST(NativeLoggerForwarding, RecordsLoggedWhileTheHostEndsReachTheUiWhenItDelivers) {
    UiLogReceiver ui;
    ui.connect();  // its word that it listens is still on its way as the loop ends
    NativeLogger::info("Main", "quit requested");
    NativeLogger::deliverPending();
    EXPECT_EQ(ui.withMessages({"quit requested"}).size(), 1u) << "the quit's record was not delivered";

    std::thread poolWork([] {
        for (int i = 0; i < 3; ++i) NativeLogger::info("Pool", "ending " + std::to_string(i));
    });
    poolWork.join();
    NativeLogger::deliverPending();
    const auto records = ui.withMessages({"quit requested", "ending 0", "ending 1", "ending 2"});
    ASSERT_EQ(records.size(), 4u) << "the records logged while the host ended did not all arrive";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(str(records[size_t(i) + 1], "message"), "ending " + std::to_string(i));
}

// Records logged faster than the main thread sends them fill the outbox; what does not fit is
// dropped, and the count arrives after the records that were kept.
TEST(NativeLoggerForwarding, AFullOutboxDropsAndTellsHowMany) {
    UiLogReceiver ui;
    ui.connect();
    NativeLogger::deliverPending();  // what the program logged before
    ui.records.clear();
    const size_t extra = 5;
    for (size_t i = 0; i < NativeLogger::kOutboxCapacity + extra; ++i) NativeLogger::debug("Fill", "fill");
    NativeLogger::deliverPending();
    size_t kept = 0;
    std::optional<size_t> droppedAt;
    int64_t dropped = 0;
    for (size_t i = 0; i < ui.records.size(); ++i) {
        if (str(ui.records[i], "message") == "fill") ++kept;
        if (str(ui.records[i], "category") == "Logger") {
            droppedAt = i;
            dropped = *EncodableValue(ui.records[i]).find("context")->find("dropped")->asInt();
            EXPECT_EQ(str(ui.records[i], "level"), "WARNING");
        }
    }
    // Other threads of the program may log meanwhile: they take places and add to the drops.
    EXPECT_LE(kept, NativeLogger::kOutboxCapacity);
    ASSERT_TRUE(droppedAt) << "no record told of the drops";
    EXPECT_EQ(*droppedAt, ui.records.size() - 1) << "the drops were not told after the kept records";
    EXPECT_GE(dropped, int64_t(NativeLogger::kOutboxCapacity + extra - kept));
}

TEST(NativeLoggerForwarding, RecordLoggedJustBeforeTheChannelIsSetIsStillSent) {
    UiLogReceiver ui;
    NativeLogger::info("Main", "just before");
    ui.connect();
    ASSERT_TRUE(test::pumpUntil([&] { return !ui.withMessages({"just before"}).empty(); }, test::kMinuteMs))
        << "the record logged just before the channel was set never arrived";
}

// The window's channel exists before the UI has its "log" receiver in place: what is logged
// meanwhile, on any thread, waits, and reaches the UI in order once the UI says it listens.
TEST(NativeLoggerForwarding, RecordsLoggedBeforeTheUiListensWaitForIt) {
    UiLogReceiver ui;
    NativeLogger::setChannel(ui.hostChannel);
    NativeLogger::info("Main", "early 1");
    std::thread worker([] { NativeLogger::info("Workspace", "early 2"); });
    worker.join();
    // Their tasks, and whatever those send, run while nobody takes "log" on the UI end.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    ui.listen();
    ASSERT_TRUE(test::pumpUntil([&] { return ui.withMessages({"early 1", "early 2"}).size() == 2; }, test::kMinuteMs))
        << "the records logged before the UI listened did not reach it";
    const auto records = ui.withMessages({"early 1", "early 2"});
    EXPECT_EQ(str(records[0], "message"), "early 1");
    EXPECT_EQ(str(records[1], "message"), "early 2");
}

// What one channel's UI never took goes with that channel: it never reaches the channel that
// comes next, even one set at once (test cases that make and end hosts one after another).
TEST(NativeLoggerForwarding, ARecordNeverReachesALaterChannel) {
    {
        UiLogReceiver first;
        NativeLogger::setChannel(first.hostChannel);
        NativeLogger::info("Test", "left by the first");
        QCoreApplication::sendPostedEvents();
    }
    UiLogReceiver second;
    second.connect();
    NativeLogger::info("Test", "for the second");
    ASSERT_TRUE(test::pumpUntil([&] { return !second.withMessages({"for the second"}).empty(); }, test::kMinuteMs))
        << "the second channel's own record did not arrive";
    const auto records = second.withMessages({"left by the first", "for the second"});
    ASSERT_EQ(records.size(), 1u) << "the first channel's record reached the second";
}

// Once the loop has ended, the delivery carries the log and nothing else: a UI request queued at
// the quit does not reach its native handler then (it still waits for a turn of the loop).
TEST(NativeLoggerForwarding, TheDeliveryAfterTheLoopCarriesTheLogAndNoRequest) {
    UiLogReceiver ui;
    ui.connect();
    ui.uiChannel.invokeMethod("stopRecording");
    NativeLogger::info("Main", "Quit requested by signal");
    NativeLogger::deliverPending();
    EXPECT_EQ(ui.withMessages({"Quit requested by signal"}).size(), 1u) << "the quit's record was not delivered";
    EXPECT_EQ(ui.requests, 0) << "a UI request reached its native handler after the loop";
    EXPECT_TRUE(test::pumpUntil([&] { return ui.requests == 1; }, test::kMinuteMs))
        << "the request was lost instead of waiting for the loop";
}
