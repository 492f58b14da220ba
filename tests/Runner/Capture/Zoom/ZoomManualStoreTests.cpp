/*
 * Runs the shared store of manual zoom segments against real files: lists of maps are saved and
 * loaded back, hand-written sidecars are loaded, and one save is made to fail halfway. Save and
 * load meet only through the sidecar path derived from the recording's path, so a test can write
 * or inspect that file directly. FileSizeLimit provokes the failed write by lowering a limit of
 * the whole process for a short scope.
 */
#include "Runner/Capture/Zoom/ZoomManualStore.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Runner/Platform/LogCapture.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

using namespace pelorin;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

std::string recording(const std::string& name) { return test::tempFile("zoommanual", name); }

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before a following load reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parsing throws on malformed text, so a broken sidecar fails the calling test instead of yielding
// an empty value.
nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

}  // namespace

TEST(ZoomManualStore, SidecarSitsBesideTheRecording) {
    EXPECT_EQ(ZoomManualStore::sidecarPath("/a/b/clip.mov"), "/a/b/clip.zoom.manual.json");
    // A dot in a directory name is not an extension: the path keeps "b.c" whole and the suffix is
    // appended to "clip".
    EXPECT_EQ(ZoomManualStore::sidecarPath("/a/b.c/clip"), "/a/b.c/clip.zoom.manual.json");
}

TEST(ZoomManualStore, SavesValidMapsAndReadsThemBack) {
    const auto movie = recording("clip.mov");
    EncodableList in = {
        EncodableMap{{"id", "m1"}, {"startMs", 1000}, {"endMs", 2500}},
        EncodableMap{{"id", "bad"}, {"startMs", "1000"}, {"endMs", 2500}},  // startMs as text: skipped
        EncodableMap{{"startMs", 1}, {"endMs", 2}},                           // no id: skipped
        EncodableMap{{"id", "m2"}, {"startMs", 5000}, {"endMs", 4000}, {"source", "edit"}, {"baseId", "auto_2"}},
    };
    // Save still reports success when it skips maps: two of these four are written.
    ASSERT_TRUE(ZoomManualStore::shared().save(movie, in));

    auto file = readJson(ZoomManualStore::sidecarPath(movie));
    EXPECT_EQ(file["version"], 2);
    ASSERT_EQ(file["segments"].size(), 2u);
    // Optional keys that were not given stay out of the file. Load then fills in "manual" for a
    // missing source, but leaves a missing baseId absent.
    EXPECT_FALSE(file["segments"][0].contains("source"));
    EXPECT_FALSE(file["segments"][0].contains("baseId"));

    auto out = ZoomManualStore::shared().load(movie);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(*out[0].find("source")->asString(), "manual");
    EXPECT_EQ(out[0].find("baseId"), nullptr);
    EXPECT_EQ(*out[1].find("startMs")->asInt(), 5000) << "reversed spans are kept as they are";
    EXPECT_EQ(*out[1].find("baseId")->asString(), "auto_2");
    EXPECT_EQ(*out[1].find("source")->asString(), "edit");

    // Saving an empty list replaces the earlier segments with an empty array, so the sidecar still
    // exists and parses afterwards.
    ASSERT_TRUE(ZoomManualStore::shared().save(movie, {}));
    EXPECT_TRUE(readJson(ZoomManualStore::sidecarPath(movie))["segments"].empty());
    EXPECT_TRUE(ZoomManualStore::shared().load(movie).empty());
}

TEST(ZoomManualStore, ReadRulesForStoredFiles) {
    // Loading is stricter than saving: one incomplete segment empties the whole result. An error
    // is logged just for text that does not parse or a root that is not an object; a wrong shape
    // further in gives an empty list silently.
    struct Case { const char* why; std::string text; size_t count; bool logsError; };
    const std::vector<Case> cases = {
        {"other version", R"({"version":7,"segments":[{"id":"a","startMs":1,"endMs":2}]})", 1, false},
        {"no version", R"({"segments":[{"id":"a","startMs":1,"endMs":2}]})", 1, false},
        {"one segment lacks endMs drops all", R"({"version":2,"segments":[{"id":"a","startMs":1,"endMs":2},{"id":"b","startMs":1}]})", 0, false},
        {"segments not an array", R"({"version":2,"segments":{}})", 0, false},
        {"not json", "{segments", 0, true},
        {"root is an array", "[]", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::LogCapture logs;
        const auto movie = recording("read.mov");
        writeText(ZoomManualStore::sidecarPath(movie), c.text);
        EXPECT_EQ(ZoomManualStore::shared().load(movie).size(), c.count);
        // Runs the event loop before the records are read, so that one delivered through it is
        // counted. The cases that expect no error need this time too, or a late record would go
        // unnoticed.
        test::pumpFor(20);
        bool failed = false;
        for (const auto& r : logs.records)
            if (test::LogCapture::field(r, "message").rfind("Failed to load manual segments: ", 0) == 0) failed = true;
        EXPECT_EQ(failed, c.logsError);
    }
    EXPECT_TRUE(ZoomManualStore::shared().load(recording("missing.mov")).empty());
}

// Holds this process's file-size limit at `bytes` (writes past it fail with EFBIG, for root
// too) and ignores SIGXFSZ while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored before the limit takes effect, because the default action of SIGXFSZ ends the
        // process.
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Lowers just the soft limit. The hard limit stays as it was, so the destructor can raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        applied_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit is lifted first, so no write can hit it once the old
        // signal handling is back.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    bool applied() const { return applied_; }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
    bool applied_ = false;
};

TEST(ZoomManualStore, FailedSaveLeavesTheOldFileWhole) {
    const auto movie = recording("keep.mov");
    ASSERT_TRUE(ZoomManualStore::shared().save(movie, {EncodableMap{{"id", "m1"}, {"startMs", 1}, {"endMs", 2}}}));
    const auto sidecar = ZoomManualStore::sidecarPath(movie);
    const auto before = readText(sidecar);
    EncodableList many;
    // A hundred segments need far more than the 64 bytes allowed below, so the write is sure to
    // break off partway.
    for (int i = 0; i < 100; ++i) many.push_back(EncodableMap{{"id", "n" + std::to_string(i)}, {"startMs", i * 10}, {"endMs", i * 10 + 5}});
    bool saved = true;
    {
        // The limit covers every file this process writes, so the scope ends before the checks,
        // whose own output may go to a file.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.applied());
        saved = ZoomManualStore::shared().save(movie, many);
    }
    EXPECT_FALSE(saved);
    // Compares the whole text, so even a truncated or partly overwritten sidecar would show. The
    // count of 1 below then tells the old content from the hundred new segments.
    EXPECT_EQ(readText(sidecar), before);
    EXPECT_EQ(ZoomManualStore::shared().load(movie).size(), 1u);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(sidecar).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "left behind: " << e.path();
}
