// The crash-report client: breadcrumb limit, scopes, the local outbox, sampling of traces.
#include "Frameworks/CrashReport/CrashReportClient.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace pelorin::crashreport;
namespace fs = std::filesystem;

namespace {

// Clears what an earlier run left, so envelope counts start at zero. The returned folder does not
// exist yet; init() is expected to create it.
std::string freshOutbox(const std::string& name) {
    std::string dir = pelorin::test::tempFile("crashreport", name);
    fs::remove_all(dir);
    return dir;
}

// The iterator throws if the folder is missing, so even an empty result shows that the outbox
// exists. The order of the files is unspecified.
std::vector<fs::path> envelopes(const std::string& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".envelope") out.push_back(e.path());
    return out;
}

// The default rate of 0.0 suits the tests that count error envelopes, as no transaction should add
// a file.
Options options(const std::string& outbox, double rate = 0.0) {
    Options o;
    o.environment = "production";
    o.release = "pelorin@1.0.0+275+abcdef0";
    o.maxBreadcrumbs = 200;
    o.tracesSampleRate = rate;
    o.outboxFolder = outbox;
    return o;
}

}  // namespace

// Messages 0 to 249 go in and 200 may stay, so the oldest 50 (0 to 49) must go and "50" becomes
// the front.
TEST(CrashReportClient, KeepsTheNewestBreadcrumbsUpToTheLimit) {
    CrashReportClient client;
    ASSERT_TRUE(client.init(options(freshOutbox("crumbs"))));
    for (int i = 0; i < 250; ++i) client.addBreadcrumb({"user", "ui.test", std::to_string(i), Level::info, {}, {}});
    ASSERT_EQ(client.breadcrumbs().size(), 200u);
    EXPECT_EQ(client.breadcrumbs().front().message, "50");
    EXPECT_EQ(client.breadcrumbs().back().message, "249");
}

TEST(CrashReportClient, CapturedErrorGoesToAPrivateOutboxWithMergedScopes) {
    std::string outbox = freshOutbox("capture");
    CrashReportClient client;
    ASSERT_TRUE(client.init(options(outbox)));
    client.globalScope().setTag("recording.phase", "recording");
    client.addBreadcrumb({"debug", "log.ui.Test", "hello", Level::info, {}, {}});
    // The callback adds to the scope of this one event. The payload must then carry both this tag
    // and the global one, while the global scope stays unchanged.
    client.captureError({"ChannelError", "boom", std::nullopt}, [](Scope& s) {
        s.setTag("error.method", "exportVideo");
        s.setContext("method_channel_error", Json{{"code", "EXPORT_ERROR"}});
    });
    client.flush();
    EXPECT_FALSE(client.globalScope().tag("error.method")) << "the event's scope stays with the event";
    auto files = envelopes(outbox);
    // Stops the test here unless there is exactly one file, since files[0] is used below.
    ASSERT_EQ(files.size(), 1u);
    struct stat st{};
    ASSERT_EQ(::stat(outbox.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: owner only, for the folder
    // and, below, for the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(files[0]);
    std::string header, item, payload;
    // An envelope is read as three lines: its header, the item header with the type, and the event
    // as JSON on a single line.
    std::getline(in, header);
    std::getline(in, item);
    std::getline(in, payload);
    auto event = Json::parse(payload);
    EXPECT_EQ(Json::parse(item)["type"], "event");
    EXPECT_EQ(event["tags"]["recording.phase"], "recording");
    EXPECT_EQ(event["tags"]["error.method"], "exportVideo");
    EXPECT_EQ(event["contexts"]["method_channel_error"]["code"], "EXPORT_ERROR");
    EXPECT_EQ(event["exception"]["value"], "boom");
    EXPECT_EQ(event["breadcrumbs"].size(), 1u);
    EXPECT_EQ(event["release"], "pelorin@1.0.0+275+abcdef0");
}

TEST(CrashReportClient, TheOutboxStaysWithinItsCountAndAge) {
    std::string outbox = freshOutbox("bounded");
    Options o = options(outbox);
    o.maxOutboxEnvelopes = 5;
    CrashReportClient client;
    ASSERT_TRUE(client.init(o));
    const fs::path old = fs::path(outbox) / "old.envelope";
    std::ofstream(old) << "{}";
    // Backdates the file by 31 days so that the age bound applies without waiting.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 31));
    const fs::path other = fs::path(outbox) / "notes.txt";
    std::ofstream(other) << "not an envelope";

    // At this point the folder holds at most two envelopes, well under the limit of 5, so only age
    // can explain the old one's removal.
    client.captureError({"ChannelError", "first", std::nullopt});
    client.flush();
    EXPECT_FALSE(fs::exists(old)) << "older than the age bound";
    // With the first capture this makes nine envelopes, of which five may remain.
    for (int i = 0; i < 8; ++i) client.captureError({"ChannelError", "boom " + std::to_string(i), std::nullopt});
    client.flush();
    EXPECT_EQ(envelopes(outbox).size(), 5u);
    EXPECT_TRUE(fs::exists(other)) << "only envelopes are pruned";
}

TEST(CrashReportClient, SampleRateText) {
    struct Case {
        const char* why;
        const char* text;
        double rate;
    };
    // Numbers outside 0 to 1 turn sampling off instead of being clamped: "1.5" gives 0.0, not 1.0.
    // Trailing text rejects the whole value, even after a valid number.
    const Case cases[] = {
        {"the shipped rate", "0.1", 0.1}, {"whole share", "1", 1.0},   {"above one", "1.5", 0.0},
        {"negative", "-0.1", 0.0},        {"not a number", "abc", 0.0}, {"trailing text", "0.1x", 0.0},
        {"empty", "", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(CrashReportClient::parseSampleRate(c.text), c.rate);
    }
}

TEST(CrashReportClient, SampledTransactionIsWrittenWithItsSpans) {
    std::string outbox = freshOutbox("traces");
    CrashReportClient client;
    // A rate of 1.0 samples each transaction, so the result does not depend on chance.
    ASSERT_TRUE(client.init(options(outbox, 1.0)));
    auto tx = client.startTransaction("recording.export", "video.export", "manual");
    ASSERT_TRUE(tx->sampled());
    tx->setTag("export.format", "mp4");
    // The child is finished before its transaction, which is written with the spans it has
    // gathered.
    auto span = tx->startChild("native.exportVideo");
    span->finish(SpanStatus::ok);
    tx->finish(SpanStatus::ok);
    client.flush();
    ASSERT_TRUE(client.lastTransaction());
    EXPECT_EQ((*client.lastTransaction())["transaction"], "recording.export");
    EXPECT_EQ((*client.lastTransaction())["trace"]["op"], "video.export");
    EXPECT_EQ((*client.lastTransaction())["spans"].size(), 1u);
    // The span travels inside the transaction's envelope and adds no file of its own.
    EXPECT_EQ(envelopes(outbox).size(), 1u);

    CrashReportClient unsampled;
    std::string other = freshOutbox("unsampled");
    ASSERT_TRUE(unsampled.init(options(other, 0.0)));
    // At rate 0.0 the caller still gets a transaction it can finish as usual, but nothing reaches
    // the outbox.
    auto tx2 = unsampled.startTransaction("recording.export", "video.export", "manual");
    tx2->finish(SpanStatus::cancelled);
    unsampled.flush();
    EXPECT_TRUE(envelopes(other).empty());
}
