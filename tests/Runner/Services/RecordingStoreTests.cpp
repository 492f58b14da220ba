/*
 * Exercises the recording store against real files in a temporary workspace: scanning, cleanup
 * after an export, deletion, removal of stale in-progress files, and the texts for sizes and
 * dates. The tests that touch files first write movies and sidecars, then make the call and
 * compare its result with what is left on disk. Where log lines are checked, a LogCapture is
 * created before the call that logs, and pumpUntil waits for a line before it is read. The last
 * two tests need no workspace, since they pass sizes, times and locales directly.
 */
#include "Runner/Services/RecordingStore.h"

#include "Runner/Services/AppPaths.h"
#include "Runner/Services/WorkspaceFixture.h"
#include "support/FileSteps.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Media/MovieFixture.h"

#include <thread>

using namespace pelorin;
using pelorin::test::LogCapture;
using pelorin::test::WorkspaceTest;
using namespace std::chrono_literals;

namespace {

// The line breaks inside the raw string are part of the value and count towards its size; JSON
// accepts them as whitespace between members. The scan test reads displayID 7 back from it.
const char* kMeta = R"({"appVersion":"1","bundleId":"b","cursorEnabled":false,"cursorLinked":true,"displayID":7,
"displayMode":0,"excludedRecorderApp":false,"frameRate":30,"overlayEnabled":false,"quality":"fhd","schemaVersion":1,
"startedAt":"2025-03-04T09:05:07.123Z"})";

}  // namespace

// A movie is complete when its meta.json is there: full.MOV has one, while old.mov has just a
// cursor sidecar and so counts as orphaned. The upper-case extension must match too.
TEST_F(WorkspaceTest, ScanCountsCompleteAndOrphanedMoviesAndTheirBytes) {
    const auto rec = AppPaths::recordingsWorkspace();
    writeFile(rec + "/old.mov", std::string(100, 'a'));
    // Separates the write times of the two movies, so that the newest-first order checked below
    // has one right answer.
    std::this_thread::sleep_for(20ms);
    writeFile(rec + "/full.MOV", std::string(1000, 'b'));
    writeFile(rec + "/full.cursor.json", std::string(10, 'c'));
    writeFile(rec + "/full.meta.json", kMeta);
    writeFile(rec + "/full.zoom.manual.json", std::string(5000, 'z'));  // not counted
    writeFile(rec + "/old.cursor.json", std::string(20, 'c'));
    writeFile(rec + "/other.mp4", std::string(50, 'm'));                 // not a recording

    RecordingStore store;
    const auto r = store.scan();
    EXPECT_EQ(r.totalCount, 2);
    EXPECT_EQ(r.completeCount, 1);
    EXPECT_EQ(r.orphanedCount, 1);
    // The orphan's cursor sidecar (20 bytes) counts like the complete recording's (10 bytes); the
    // 5000 bytes of manual zoom and the 50 of the mp4 must not appear in the sum.
    EXPECT_EQ(r.totalSizeBytes, 100u + 1000u + 10u + std::string(kMeta).size() + 20u);
    ASSERT_EQ(r.recordings.size(), 2u);
    EXPECT_EQ(std::filesystem::path(r.recordings[0].rawURL).filename(), "full.MOV") << "newest first";
    ASSERT_TRUE(r.recordings[0].metadata);
    EXPECT_EQ(r.recordings[0].metadata->displayID, 7u);
    EXPECT_FALSE(r.recordings[1].metadata);

    LogCapture logs;
    store.logWorkspaceScan();
    // Waits for the orphan line and then reads the scan line without a second wait, so the scan
    // line has to have arrived by then.
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("RecordingStore", "Orphaned recording found").empty(); }));
    const auto scan = logs.find("RecordingStore", "Workspace scan complete");
    ASSERT_EQ(scan.size(), 1u);
    EXPECT_EQ(LogCapture::contextField(scan[0], "workspacePath"), rec);
    const auto orphan = logs.find("RecordingStore", "Orphaned recording found");
    ASSERT_EQ(orphan.size(), 1u);
    EXPECT_EQ(LogCapture::contextField(orphan[0], "file"), "old.mov");
}

TEST_F(WorkspaceTest, AnEmptyWorkspaceScansToZeroAndNone) {
    LogCapture logs;
    RecordingStore store;
    const auto r = store.scan();
    EXPECT_EQ(r.totalCount, 0);
    EXPECT_EQ(RecordingStore::oldestRecordingText(r), "none");
    store.logWorkspaceScan();
    // Asserted rather than expected, because the next line takes element 0 and must not run on an
    // empty result.
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("RecordingStore", "Workspace scan complete").empty(); }));
    const auto rec = logs.find("RecordingStore", "Workspace scan complete")[0];
    EXPECT_EQ(LogCapture::contextField(rec, "totalSize"), "Zero KB");
    EXPECT_EQ(LogCapture::contextField(rec, "oldestRecording"), "none");
    EXPECT_TRUE(logs.find("RecordingStore", "Orphaned recording found").empty());
}

TEST_F(WorkspaceTest, CleanupAfterExportDeletesOnlyInsideTheWorkspace) {
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string inside = rec + "/in.mov", outside = root + "/videos/Pelorin/out.mov";
    for (const auto& movie : {inside, outside}) {
        writeFile(movie);
        for (const auto& s : AppPaths::sidecarURLs(movie)) writeFile(s);
    }
    // The text of this path starts with the workspace folder, but its ".." leads to the parent. A
    // plain prefix comparison would accept it for deletion; the store has to refuse it.
    writeFile(rec + "/../sneaky.mov");
    RecordingStore store;
    LogCapture logs;
    const std::string exported = root + "/videos/Pelorin/export.mp4";
    writeFile(exported);
    // Runs before the deleting call on the same movie, as it must leave the file in place for that
    // call to remove.
    store.cleanupAfterExport(inside, exported, /*keepOriginals=*/true);
    EXPECT_TRUE(exists(inside));
    store.cleanupAfterExport(inside, exported, false);
    EXPECT_FALSE(exists(inside));
    for (const auto& s : AppPaths::sidecarURLs(inside)) EXPECT_FALSE(exists(s)) << s;
    store.cleanupAfterExport(outside, exported, false);
    store.cleanupAfterExport(rec + "/../sneaky.mov", exported, false);
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(rec + "/../sneaky.mov"));
    // Two refusals are expected, one for the movie in the videos folder and one for the ".." path.
    // The other two calls account for one "Keeping" and one "Cleaned up" line.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return logs.find("RecordingStore", "Skipping cleanup: file not in internal workspace").size() == 2; }));
    EXPECT_EQ(logs.find("RecordingStore", "Keeping original files after export").size(), 1u);
    EXPECT_EQ(logs.find("RecordingStore", "Cleaned up after export").size(), 1u);
}

// An export stands in for its recording only once it is on the disk: the recording goes after
// the export and its folder are synced, and stays when either cannot be, which is answered.
TEST_F(WorkspaceTest, CleanupAfterExportDeletesTheRecordingOnlyOnceTheExportIsSynced) {
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string folder = root + "/videos/Pelorin", exported = folder + "/export.mp4";
    struct Case {
        const char* why;
        // Path whose sync is made to fail; empty means that no sync fails, and the checks below
        // use that as the sign of the successful case.
        std::string failingSync;
    };
    const Case cases[] = {
        {"the export cannot be synced", exported},
        {"its folder cannot be synced", folder},
        {"both are synced", ""},
    };
    RecordingStore store;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both files are written again in each round, so no case depends on what the one before it
        // deleted.
        const std::string movie = rec + "/raw.mov";
        writeFile(movie);
        writeFile(exported);
        test::FileSteps steps;
        if (!c.failingSync.empty()) steps.failSyncOf(c.failingSync);
        const auto cleaned = store.cleanupAfterExport(movie, exported, false);
        EXPECT_EQ(exists(movie), !c.failingSync.empty());
        EXPECT_EQ(cleaned.ok(), c.failingSync.empty());
        if (c.failingSync.empty()) {
            // Proves that the export was synced at all. Without it, a negative index for a missing
            // step could let the order check on the next line pass.
            EXPECT_GE(steps.indexOf(steps.synced(exported)), 0);
            EXPECT_GT(steps.indexOf(steps.synced(folder)), steps.indexOf(steps.synced(exported)));
        }
    }
}

TEST_F(WorkspaceTest, DeleteRecordingReportsTheMovieAndStillRemovesSidecars) {
    const auto rec = AppPaths::recordingsWorkspace();
    // Writes the sidecar but no gone.mov, so the false result reports the missing movie while the
    // sidecar must still disappear.
    writeFile(rec + "/gone.meta.json");
    RecordingStore store;
    EXPECT_FALSE(store.deleteRecording(rec + "/gone.mov"));
    EXPECT_FALSE(exists(rec + "/gone.meta.json"));
}

TEST_F(WorkspaceTest, StaleInProgressFilesOlderThanSevenDaysAreRemoved) {
    const auto temp = AppPaths::tempDirectory();
    struct Case {
        const char* why;
        const char* name;
        std::chrono::hours age;
        bool removed;
    };
    // The limit of seven days is 168 hours: 192 hours is past it and 144 is not. The other rows
    // are all past the limit and each has a different reason to stay, so the sweep must report
    // exactly one removal.
    const Case cases[] = {
        {"eight days old in-progress movie", "a.1234.inprogress.mov", 8 * 24h, true},
        {"six days old in-progress movie", "b.5678.inprogress.mov", 6 * 24h, false},
        {"old file without the marker", "keep.mov", 30 * 24h, false},
        {"hidden file", ".x.inprogress.mov", 30 * 24h, false},
        {"a month old movie that plays: somebody's recording", "p.9999.inprogress.mov", 30 * 24h, false},
        {"its cursor journal", "p.9999.inprogress.cursor.journal", 30 * 24h, false},
        {"eight days old but still being written", "w.4321.inprogress.mov", 8 * 24h, false},
    };
    for (const auto& c : cases) {
        // This row needs a movie that really plays, since that is what saves it; the other files
        // hold a single byte. The temp folder already exists here because earlier rows wrote into
        // it.
        if (std::string(c.name) == "p.9999.inprogress.mov") test::writeQuadrantMovie(temp + "/" + c.name, 64, 64, 10, 1.0);
        else writeFile(temp + "/" + c.name);
        // Has to follow the writing, which would set the modification time back to the present.
        age(temp + "/" + c.name, c.age);
    }
    // This file is as old and as small as the removed a.1234 one, so the mark is what must keep
    // it. The variable holds the mark until the test ends, past the sweep.
    auto writing = foundation::FileInUse::mark(temp + "/w.4321.inprogress.mov");
    ASSERT_TRUE(writing.ok());
    LogCapture logs;
    EXPECT_EQ(removeStaleInProgressFiles(temp, AppPaths::recordingsWorkspace()), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(exists(temp + "/" + c.name), !c.removed);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("Facade", "Removed stale in-progress files on startup").empty(); }));
}

TEST(RecordingStoreTexts, ByteCountsAndRelativeDates) {
    struct Case {
        const char* why;
        uint64_t bytes;
        const char* text;
    };
    // Units are decimal: 12000 / 1000 gives "12 KB", where steps of 1024 would give about 11.7.
    // Likewise 1250000000 / 1000000000 gives 1.25. Zero has a text of its own, and one byte takes
    // the singular.
    for (const auto& c : {Case{"zero", 0, "Zero KB"}, Case{"one byte", 1, "1 byte"}, Case{"bytes", 512, "512 bytes"},
                          Case{"kilobytes", 12000, "12 KB"}, Case{"megabytes", 3400000, "3.4 MB"},
                          Case{"gigabytes", 1250000000, "1.25 GB"}}) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(RecordingStore::byteCountText(c.bytes), c.text);
    }
    // One instant serves as both base and reference, so the differences are exact and time passing
    // during the test cannot shift the rounding.
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(RecordingStore::relativeDateText(now - 3 * 24h, now), "3 days ago");
    EXPECT_EQ(RecordingStore::relativeDateText(now - 1h, now), "1 hour ago");
    EXPECT_EQ(RecordingStore::relativeDateText(now + 2h, now), "in 2 hours");
}

TEST(RecordingStoreTexts, TheScanSpeaksTheUsersLanguage) {
    const auto now = std::chrono::system_clock::now();
    struct Case {
        const char* locale;
        std::string size, date;
    };
    // The locale decides the decimal sign as well as the words: 3400000 bytes has a comma in
    // Romanian and German and a point in British English.
    const Case cases[] = {
        {"ro_RO", "3,4 MB", "acum 3 zile"},
        {"de_DE", "3,4 MB", "vor 3 Tagen"},
        {"en_GB", "3.4 MB", "3 days ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(RecordingStore::byteCountText(3400000, c.locale), c.size);
        EXPECT_EQ(RecordingStore::relativeDateText(now - 3 * 24h, now, c.locale), c.date);
    }
    // Arabic: its own words and digits, nothing English.
    const std::string size = RecordingStore::byteCountText(3400000, "ar_EG");
    const std::string date = RecordingStore::relativeDateText(now - 3 * 24h, now, "ar_EG");
    // Checks for what must be absent instead of an exact wording. In UTF-8, Arabic letters and
    // digits contain no ASCII bytes, so these searches cannot match part of one by accident.
    for (const auto& text : {size, date}) {
        EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
        EXPECT_EQ(text.find("ago"), std::string::npos) << text;
    }
}
