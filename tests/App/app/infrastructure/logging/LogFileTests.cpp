// The log facade and the daily log file: line format byte for byte, same-day append, batching,
// native records, dropped records and a log folder that cannot be made.
#include "App/app/infrastructure/logging/log.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace pelorin::app;
using pelorin::engine::EncodableMap;
using pelorin::engine::EncodableValue;
using pelorin::test::pumpUntil;
namespace fs = std::filesystem;

namespace {

// Reads the file from disk on each call. A file that cannot be opened gives an empty list, since
// the first getline fails and the loop body does not run.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Clears what an earlier run left, because the tests below count lines exactly. The folder itself
// is not made here, so the sink has to create it during init.
std::string freshFolder(const std::string& name) {
    std::string dir = pelorin::test::tempFile("logtests", name);
    fs::remove_all(dir);
    return dir;
}

// Keeps a copy of each record the core hands on, so a test can check the remote path apart from
// the file.
struct Recorder : RemoteLogSink {
    std::vector<LogEvent> events;
    void send(const LogEvent& e) override { events.push_back(e); }
};

// A log core on its own file sink in a fresh folder.
struct Logger {
    // Declaration order matters here: the core takes the sink's address, so the sink is built
    // before it and destroyed after it, and the folder name is ready before the constructor body
    // uses it.
    std::string folder;
    FileLogSink sink;
    LogCore core{&sink};
    Recorder remote;
    explicit Logger(const std::string& name) : folder(freshFolder(name)) {
        core.init(&remote, [this](FileLogSink& s) { s.init(folder, std::chrono::system_clock::now()); });
    }
    // Flushes first, so records still queued are in the file before it is read. A sink without a
    // file gives an empty list.
    std::vector<std::string> lines() {
        sink.flush();
        return sink.file() ? readLines(*sink.file()) : std::vector<std::string>{};
    }
    // Flushes and reads the whole file again for each call. An index past the end throws from
    // at(), which fails the test instead of reading out of bounds.
    Json line(size_t i) { return Json::parse(lines().at(i)); }
};

EncodableMap nativeRecord(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap m;
    for (const auto& [k, v] : entries) m.emplace_back(EncodableValue(k), v);
    return m;
}

}  // namespace

// Compares the whole string, so a changed key order, an added space or a left-out key fails. File,
// line, recordingId and stack are not set here and must still appear, as null.
TEST(LogLineFormat, WritesTwelveKeysInOrderWithJsonEscapes) {
    LogEvent e;
    e.ts = "2026-07-05T09:08:07.123";
    e.level = "ERROR";
    e.origin = "ui";
    e.category = "Recording";
    e.message = "quote \" slash \\ tab\t nl\n unit\x1f é";
    e.sessionId = "2026-07-05T09:00:00.000";
    // The keys are added out of alphabetical order and expected back in insertion order. 3 and 1.0
    // check that a whole number and a real number stay distinguishable in the text.
    e.context = Json::object();
    (*e.context)["whole"] = 3;
    (*e.context)["real"] = 1.0;
    (*e.context)["fraction"] = 0.1;
    (*e.context)["nested"] = Json::array({true, nullptr});
    e.error = "boom";
    auto encoded = encodeLogLine(e);
    ASSERT_TRUE(encoded.line);
    EXPECT_EQ(*encoded.line,
              "{\"ts\":\"2026-07-05T09:08:07.123\",\"level\":\"ERROR\",\"origin\":\"ui\",\"category\":\"Recording\","
              "\"message\":\"quote \\\" slash \\\\ tab\\t nl\\n unit\\u001f é\",\"file\":null,\"line\":null,"
              "\"sessionId\":\"2026-07-05T09:00:00.000\",\"recordingId\":null,"
              "\"context\":{\"whole\":3,\"real\":1.0,\"fraction\":0.1,\"nested\":[true,null]},"
              "\"error\":\"boom\",\"stack\":null}");
}

// JSON has no form for NaN or infinity, so the encoder gives no line instead of writing something
// a parser would refuse.
TEST(LogLineFormat, NonFiniteContextValueCannotBeEncoded) {
    LogEvent e;
    e.context = Json::object();
    (*e.context)["fps"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeLogLine(e).line);
    (*e.context)["fps"] = Json::array({std::numeric_limits<double>::infinity()});
    // Here the bad value sits inside an array, so a check of the top-level context values alone
    // would miss it.
    EXPECT_FALSE(encodeLogLine(e).line);
}

TEST(LogLineFormat, TimestampAndFileName) {
    using namespace std::chrono;
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so month 6 is July.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 5;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
    // -1 lets mktime work out whether daylight saving applies on that date. A fixed 0 or 1 could
    // shift the hour in some time zones.
    tm.tm_isdst = -1;
    auto base = system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(localLogTimestamp(base + milliseconds(7)), "2024-07-05T23:59:58.007");
    // 7042 microseconds are 7 ms and 42 µs, so the fraction grows to six digits, .007042. With
    // whole milliseconds, as above, it stays at three.
    EXPECT_EQ(localLogTimestamp(base + microseconds(7042)), "2024-07-05T23:59:58.007042");
    // Two seconds before local midnight it is already 6 July in UTC for zones west of it, so a
    // name built from the UTC date would fail there.
    EXPECT_EQ(dailyLogFileName(base), "logs_2024-07-05.jsonl");
}

// Each pass builds its own sink and core on the same folder, as two starts of the application on
// one day would. Four lines are expected: init, "run 0", init, "run 1".
TEST(LogFile, FirstRecordIsLoggerInitializedAndSameDayRunsAppend) {
    std::string folder = freshFolder("sameday");
    for (int run = 0; run < 2; ++run) {
        FileLogSink sink;
        LogCore core(&sink);
        // No remote sink is given; the file must be written all the same.
        core.init(nullptr, [&](FileLogSink& s) { s.init(folder, std::chrono::system_clock::now()); });
        core.i("Test", "run " + std::to_string(run));
        sink.flush();
    }
    auto files = std::distance(fs::directory_iterator(folder), fs::directory_iterator{});
    ASSERT_EQ(files, 1);
    auto lines = readLines(fs::directory_iterator(folder)->path().string());
    ASSERT_EQ(lines.size(), 4u);
    auto first = Json::parse(lines[0]);
    EXPECT_EQ(first["category"], "Log");
    EXPECT_EQ(first["message"], "Logger initialized. SessionId: " + first["sessionId"].get<std::string>());
    EXPECT_EQ(first["origin"], "ui");
    EXPECT_EQ(Json::parse(lines[1])["message"], "run 0");
    EXPECT_EQ(Json::parse(lines[2])["category"], "Log");
    EXPECT_EQ(Json::parse(lines[3])["message"], "run 1");
}

TEST(LogFile, FolderIsPrivateAndFileOwnerOnly) {
    Logger log("private");
    log.core.w("Test", "x");
    // Called for its flush: the record has to be written out before the modes are read.
    auto lines = log.lines();
    struct stat st{};
    ASSERT_EQ(::stat(log.folder.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.sink.file()->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFile, RecordsMadeDuringAWriteFormTheNextBatchInOrder) {
    Logger log("batches");
    // Waits out the batch holding the init record. Otherwise "a" could join a write already under
    // way and the batch count below would be off.
    ASSERT_TRUE(pumpUntil([&] { return !log.sink.writing(); }));
    int before = log.sink.batchesWritten();
    // With the sink idle this record starts a write at once. "b" and "c" follow without a turn of
    // the event loop, so they wait and go out together: two batches for three records, hence
    // before + 2.
    log.core.i("Batch", "a");
    EXPECT_TRUE(log.sink.writing());
    log.core.i("Batch", "b");
    log.core.i("Batch", "c");
    ASSERT_TRUE(pumpUntil([&] { return !log.sink.writing() && log.sink.batchesWritten() == before + 2; }));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Json::parse(lines[1])["message"], "a");
    EXPECT_EQ(Json::parse(lines[2])["message"], "b");
    EXPECT_EQ(Json::parse(lines[3])["message"], "c");
}

TEST(LogFile, QueuedLinesAreWrittenByFlush) {
    Logger log("flush");
    for (int i = 0; i < 20; ++i) log.core.i("Flush", std::to_string(i));
    log.sink.flush();
    // Twenty records and the init line. The file is read straight after the flush, with no turn of
    // the event loop between.
    EXPECT_EQ(readLines(*log.sink.file()).size(), 21u);
}

// Once the application has quit no later turn of the loop comes to end a batch: each line is
// in the file when its record returns, also behind a batch that was in flight.
TEST(LogFile, AfterTheQuitEachLineIsWrittenAtOnce) {
    Logger log("at-once");
    log.core.i("Quit", "in flight");
    // Switched while the first record's batch may still be unfinished; that line must neither be
    // lost nor end up behind the later ones.
    log.sink.writeAtOnce();
    log.core.i("Quit", "a");
    log.core.nativeEvent(nativeRecord({{"level", "INFO"}, {"message", "b"}}));
    // Reads the file directly and not through lines(), whose flush would hide a line that was
    // still queued.
    const auto lines = readLines(*log.sink.file());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Json::parse(lines[1])["message"], "in flight");
    EXPECT_EQ(Json::parse(lines[2])["message"], "a");
    EXPECT_EQ(Json::parse(lines[3])["message"], "b");
}

// The debug level is filtered for UI records but not for native ones. A native record also keeps
// its own time stamp as sent, including the Z.
TEST(LogRecords, DebugDroppedNativeOfEveryLevelWritten) {
    Logger log("levels");
    log.core.d("Ui", "dropped");
    log.core.nativeEvent(nativeRecord({{"level", "DEBUG"}, {"category", "Facade"}, {"message", "native debug"},
                                       {"ts", "2026-01-01T10:00:00Z"}, {"file", "Facade.cpp"}, {"line", 12},
                                       {"context", EncodableValue(nativeRecord({{"n", 1}}))}}));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    auto j = Json::parse(lines[1]);
    EXPECT_EQ(j["origin"], "native");
    EXPECT_EQ(j["level"], "DEBUG");
    EXPECT_EQ(j["ts"], "2026-01-01T10:00:00Z");
    EXPECT_EQ(j["file"], "Facade.cpp");
    EXPECT_EQ(j["line"], 12);
    EXPECT_EQ(j["context"]["n"], 1);
    EXPECT_TRUE(j["error"].is_null());
    EXPECT_TRUE(j["stack"].is_null());
    // The init record and the native one: the dropped UI record does not reach the remote sink
    // either.
    EXPECT_EQ(log.remote.events.size(), 2u);
}

TEST(LogRecords, NativeRecordDefaultsAndWrongTypes) {
    struct Case {
        const char* why;
        EncodableMap record;
        // False means the whole record is dropped for one field of the wrong type, leaving just
        // the init line.
        bool written;
    };
    const Case cases[] = {
        {"no level, category or message", nativeRecord({}), true},
        {"line sent as text", nativeRecord({{"line", "12"}}), false},
        {"level that is no text", nativeRecord({{"level", 3}}), false},
        {"context that is no map", nativeRecord({{"context", "x"}}), false},
        {"null values count as absent", nativeRecord({{"line", EncodableValue()}, {"file", EncodableValue()}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The case's index, taken by pointer difference, names the folder, so the cases' line
        // counts do not mix.
        Logger log(std::string("native-") + std::to_string(&c - cases));
        log.core.nativeEvent(c.record);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), c.written ? 2u : 1u);
        if (!c.written) continue;
        auto j = Json::parse(lines[1]);
        EXPECT_EQ(j["level"], "DEBUG");
        EXPECT_EQ(j["category"], "Native");
        EXPECT_EQ(j["message"], "");
        EXPECT_EQ(j.size(), 12u);
    }
}

TEST(LogRecords, RecordingIdFollowsTheRecording) {
    Logger log("recording");
    log.core.setRecordingId("rec_1_1_deadbeef");
    log.core.i("Recording", "during");
    log.core.setRecordingId(std::nullopt);
    log.core.i("Recording", "after");
    // Read after the id was cleared and still present: the id is fixed when the record is made,
    // not when its line is read back.
    EXPECT_EQ(log.line(1)["recordingId"], "rec_1_1_deadbeef");
    EXPECT_TRUE(log.line(2)["recordingId"].is_null());
}

// The bad record must not take the next one with it, even if both wait in the same batch.
TEST(LogRecords, UnencodableRecordIsDroppedAlone) {
    Logger log("unencodable");
    Json ctx = Json::object();
    ctx["v"] = std::numeric_limits<double>::infinity();
    log.core.e("Test", "bad", std::nullopt, std::nullopt, ctx);
    log.core.e("Test", "good", std::string("err"), std::string("stack"));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    auto j = Json::parse(lines[1]);
    EXPECT_EQ(j["message"], "good");
    EXPECT_EQ(j["error"], "err");
    EXPECT_EQ(j["stack"], "stack");
}

// The parent of the log folder is a regular file, so creating the folder fails whatever rights the
// test runs with.
TEST(LogRecords, UnwritableLogFolderLeavesNoFileAndDoesNotFail) {
    std::string blocker = pelorin::test::tempFile("logtests", "blocker");
    // The temporary stream closes at the end of this statement, so the file exists before init
    // tries the path.
    std::ofstream(blocker) << "a file, not a folder";
    FileLogSink sink;
    LogCore core(&sink);
    Recorder remote;
    core.init(&remote, [&](FileLogSink& s) { s.init(blocker + "/Logs", std::chrono::system_clock::now()); });
    core.i("Test", "still reaches telemetry");
    EXPECT_FALSE(sink.file());
    // The init record and the one above: the remote sink gets both though there is no file.
    EXPECT_EQ(remote.events.size(), 2u);
}

// Without init there is neither a file nor a session id, and logging must still return normally.
TEST(LogRecords, RecordsBeforeInitGoNowhere) {
    FileLogSink sink;
    LogCore core(&sink);
    core.i("Early", "before init");
    EXPECT_FALSE(sink.file());
    EXPECT_EQ(core.sessionId(), std::nullopt);
}
