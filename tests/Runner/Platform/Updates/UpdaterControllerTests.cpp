// The update checker between a feed served from a local file and the UI's two channels.
#include "Engine/EventChannel.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Platform/LogCapture.h"
#include "Runner/Platform/Updates/UpdaterController.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pelorin;
using engine::EncodableValue;

namespace {

// Serves a feed from disk in place of the network. The read is posted to the main queue, so `done`
// runs on a later turn of the event loop and a test has to pump before it sees a result. It ends
// in the file's bytes or in a network error whose text starts with "missing", which the test below
// looks for.
class LocalFileTransport final : public updates::UpdateTransport {
public:
    void fetch(const std::string& url, int64_t, Done done) override {
        foundation::MainQueue::async([url, done] {
            std::ifstream in(url.substr(std::string("file://").size()), std::ios::binary);
            if (!in) return done(updates::transportError(updates::TransportError::network, "missing " + url));
            done(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        });
    }
};

// Declines the install at once, so reaching installVerifiedUpdate means the refusal was ignored,
// and that fails the test.
struct NeverConsent final : updates::UpdateUserDriver {
    void askToInstall(const updates::UpdateItem&, std::function<void(bool)> answer) override { answer(false); }
    void installVerifiedUpdate(const updates::UpdateItem&, const std::string&) override { ADD_FAILURE(); }
};

std::string feedFile(const std::string& name, const std::string& items) {
    std::string path = test::tempFile("updater", name);
    // The unnamed stream closes at the end of this statement, so the feed is written out before
    // its URL is returned.
    std::ofstream(path) << "<rss><channel>" << items << "</channel></rss>";
    return "file://" + path;
}

// Declares the sparkle prefix on the enclosure itself, so the item needs nothing from its parents.
// The values are pasted in unescaped and must hold no quotes or ampersands.
std::string item(const char* build, const char* version) {
    return std::string("<item><enclosure url=\"https://example.org/p.tgz\" sparkle:version=\"") + build +
           "\" sparkle:shortVersionString=\"" + version + "\" xmlns:sparkle=\"s\"/></item>";
}

}  // namespace

TEST(UpdaterController, FoundUpdateReachesTheUiAsCallAndEventAndALaterFailureAsEvent) {
    test::LogCapture logs;
    std::vector<EncodableValue> calls, events;
    // This takes the place of the handler LogCapture installed, so it has to keep filling
    // `records`, or the log lookups below would find nothing.
    logs.uiChannel.setMethodCallHandler([&](const engine::MethodCall& call, engine::ChannelReply reply) {
        if (call.method == "log" && call.arguments.asMap()) logs.records.push_back(*call.arguments.asMap());
        if (call.method == "updateAvailable") calls.push_back(call.arguments);
        reply->success();
    });

    std::string feedURL = feedFile("newer.xml", item("900", "9.0"));
    // `feedURL` is captured by reference: assigning it later points the next check at another feed
    // without a new controller.
    auto controller = UpdaterController::make(
        [&feedURL] {
            updates::UpdaterSettings s;
            s.feedURL = feedURL;
            s.currentVersion = "100";
            return s;
        },
        std::make_unique<LocalFileTransport>(), std::make_shared<NeverConsent>());
    controller->setChannel(logs.hostChannel);
    engine::EventChannel hostEvents("com.pelorin/updater/events", &logs.pair.host());
    hostEvents.setStreamHandler(std::make_shared<UpdaterStreamHandler>([controller] { return controller; }));
    engine::EventChannel uiEvents("com.pelorin/updater/events", &logs.pair.app());
    auto subscription = uiEvents.receiveBroadcastStream({}, {[&](const EncodableValue& e) { events.push_back(e); }});
    // Listening travels over the messenger, so the sink appears only after the loop has turned; a
    // check before that could lose its event.
    ASSERT_TRUE(test::pumpUntil([&] { return controller->hasEventSink(); }));

    // Two valid updates in a row: each gives one call and one event.
    for (int round = 1; round <= 2; ++round) {
        EXPECT_TRUE(controller->checkForUpdates());
        // Fatal on failure, because the indexed reads after the loop need both lists filled.
        ASSERT_TRUE(test::pumpUntil([&] { return int(events.size()) == round && int(calls.size()) == round; }));
    }
    EXPECT_EQ(*calls[0].find("version")->asString(), "9.0");
    EXPECT_EQ(*calls[0].find("build")->asString(), "900");
    EXPECT_EQ(*events[1].find("type")->asString(), "updateAvailable");
    EXPECT_EQ(*events[1].find("version")->asString(), "9.0");
    EXPECT_EQ(*events[1].find("build")->asString(), "900");
    EXPECT_EQ(logs.find("Updater", "Update available").size(), 2u);

    // No update: logged only. A check failing after it started: logged, and an event.
    feedURL = feedFile("same.xml", item("100", "1.0"));
    controller->checkForUpdates();
    // A check without an update sends neither call nor event, so the log record is the sign that
    // it ended.
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Updater", "No update available").empty(); }));
    feedURL = "file:///nonexistent/appcast.xml";
    controller->checkForUpdates();
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Updater", "Update check aborted").empty(); }));
    auto aborted = logs.find("Updater", "Update check aborted").front();
    EXPECT_EQ(test::LogCapture::field(aborted, "level"), "ERROR");
    EXPECT_NE(test::LogCapture::contextField(aborted, "error").find("missing"), std::string::npos);
    ASSERT_TRUE(test::pumpUntil([&] { return events.size() == 3u; }));
    EXPECT_EQ(*events[2].find("type")->asString(), "updateCheckFailed");
    EXPECT_NE(events[2].find("error")->asString()->find("missing"), std::string::npos);
    EXPECT_EQ(calls.size(), 2u);

    // No feed at all: the check cannot start, and says so to its caller only.
    feedURL.clear();
    EXPECT_FALSE(controller->checkForUpdates());
    // Absence cannot be waited for, so the loop runs briefly to let a stray event arrive.
    test::pumpFor(50);
    EXPECT_EQ(events.size(), 3u);

    // Without a listener only the call goes out.
    subscription->cancel();
    // Cancelling also crosses the messenger; checking sooner could still deliver a fourth event.
    ASSERT_TRUE(test::pumpUntil([&] { return !controller->hasEventSink(); }));
    feedURL = feedFile("newer2.xml", item("901", "9.0.1"));
    controller->checkForUpdates();
    ASSERT_TRUE(test::pumpUntil([&] { return calls.size() == 3u; }));
    test::pumpFor(50);
    EXPECT_EQ(events.size(), 3u);
}

TEST(UpdaterController, SharedInstanceIsOne) {
    EXPECT_EQ(UpdaterController::shared().get(), UpdaterController::shared().get());
}
