// File names from the template, the in-progress pair, promotion and the end-time update.
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/WorkspaceFixture.h"
#include "support/FileSteps.h"
#include "support/SmallDisk.h"

#include <ctime>
#include <regex>

using namespace pelorin;
using pelorin::test::LogCapture;
using pelorin::test::WorkspaceTest;
namespace fs = std::filesystem;

namespace {

// 3 March 2025, 14:05:09 local time.
std::chrono::system_clock::time_point localTime() {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
    t.tm_year = 125;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    // A negative value lets mktime work out daylight saving itself; a fixed flag could shift the
    // hour in some time zones.
    t.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected names hold in whatever zone the
    // machine is set to.
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// No template and an empty one are different inputs here, though both lead to the default name.
// The fixed time makes names with a date predictable.
RecordingFiles::NameInputs inputs(std::optional<std::string> tmpl) {
    RecordingFiles::NameInputs in;
    in.nameTemplate = std::move(tmpl);
    in.appName = "Pelorin";
    in.quality = RecordingQuality::fhd;
    in.now = localTime();
    return in;
}

}  // namespace

TEST(RecordingFileNames, TemplateCases) {
    struct Case {
        const char* why;
        std::optional<std::string> tmpl;
        std::string name;
    };
    const std::string longName(400, 'a');
    // The expected names show that the extension is settled after the base: .MOV is kept as it is,
    // while .mp4 stays part of the base and .mov is added. The case with a NUL passes its length,
    // 7, because a string built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"default template", std::nullopt, "Pelorin-2025-03-03-14-05-09.mov"},
        {"the UI's template", "{appname}_{date}_{time}", "Pelorin_2025-03-03_14-05-09.mov"},
        {"quality token", "{appname}_{quality}", "Pelorin_fhd.mov"},
        {"upper-case extension kept", "clip.MOV", "clip.MOV"},
        {"other extension gets .mov", "clip.mp4", "clip.mp4.mov"},
        {"unknown braces stay", "{nope}-{time}", "{nope}-14-05-09.mov"},
        {"tokens are case-sensitive", "{APPNAME}", "{APPNAME}.mov"},
        {"separators become hyphens", "../../etc/{appname}", "..-..-etc-Pelorin.mov"},
        {"control characters and NUL become hyphens", std::string("a\nb\tc\0d", 7), "a-b-c-d.mov"},
        {"a lone dot falls back to the default", ".", "Pelorin-2025-03-03-14-05-09.mov"},
        {"two dots fall back to the default", "..", "Pelorin-2025-03-03-14-05-09.mov"},
        {"empty falls back to the default", "", "Pelorin-2025-03-03-14-05-09.mov"},
        {"long names are capped", longName, std::string(RecordingFiles::kMaxBaseBytes, 'a') + ".mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(RecordingFiles::fileNameFromTemplate(inputs(c.tmpl)), c.name);
    }
    // A capped name never splits a UTF-8 character.
    std::string euros;
    // One euro sign is three bytes in UTF-8, so the base is 300 bytes before any cap.
    for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
    const auto capped = RecordingFiles::fileNameFromTemplate(inputs(euros));
    // Without the 4 bytes of ".mov", the length must be a multiple of 3; a remainder of 1 or 2
    // would mean a character cut in the middle.
    EXPECT_EQ((capped.size() - 4) % 3, 0u) << capped;
}

TEST(RecordingFileNames, AppNameRunsOfUnsafeCharactersBecomeOneHyphen) {
    EXPECT_EQ(RecordingFiles::sanitizedAppName("A/B:C"), "A-B-C");
    EXPECT_EQ(RecordingFiles::sanitizedAppName("a//b"), "a-b");
    // Eight unsafe characters in a row give a single hyphen, while the space is kept.
    EXPECT_EQ(RecordingFiles::sanitizedAppName("My App?*|\"<>%\\x"), "My App-x");
    EXPECT_EQ(RecordingFiles::sanitizedAppName(), "Pelorin");
}

TEST_F(WorkspaceTest, FinalNamesCountPastCollisionsAndStayInTheirFolder) {
    const auto rec = AppPaths::recordingsWorkspace();
    writeFile(rec + "/x.mov");
    writeFile(rec + "/x-001.mov");
    // x.mov and x-001.mov are taken, so the first free number is 002.
    EXPECT_EQ(RecordingFiles::makeFinalRawURL(rec, inputs("x")), rec + "/x-002.mov");
    const auto escaped = RecordingFiles::makeFinalRawURL(rec, inputs("../../x"));
    // The template tries to climb two folders up; the parent is compared because the exact name is
    // not the point here.
    EXPECT_EQ(fs::path(escaped).parent_path(), rec);

    auto session = RecordingFiles::makeRecordingFileSession(rec, inputs("x"));
    ASSERT_TRUE(session.ok());
    // It is x-002 again although that name was handed out above: choosing a name creates no file
    // and so does not reserve it.
    EXPECT_EQ(session->finalRawURL, rec + "/x-002.mov");
    // The in-progress name is the final name's stem, an upper-case version 4 UUID (its third group
    // starts with 4) and the in-progress ending.
    EXPECT_TRUE(std::regex_match(session->inProgressRawURL,
                                 std::regex(AppPaths::tempDirectory() + R"(/x-002\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}\.inprogress\.mov)")))
        << session->inProgressRawURL;
}

TEST_F(WorkspaceTest, PromotionMovesMovieAndSidecarsAndNeverReplaces) {
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    struct Case {
        const char* why;
        std::vector<std::string> alreadyInRecordings;
        // When false, the movie is written at the reported path and nothing exists at the
        // in-progress one.
        bool inProgressExists;
        std::vector<std::string> sidecars;  // extensions present beside the source
        std::string expected;
    };
    // In the last two cases one taken name, be it the movie's or a sidecar's, moves the whole set
    // on to m-001, so that movie and sidecars keep a common stem.
    const Case cases[] = {
        {"plain promotion with all sidecars", {}, true, {"cursor.json", "meta.json", "zoom.manual.json"}, "m.mov"},
        {"a missing cursor sidecar does not stop the metadata", {}, true, {"meta.json"}, "m.mov"},
        {"in-progress file gone: the reported file moves", {}, false, {"meta.json"}, "m.mov"},
        {"a movie at the final name is kept", {"m.mov"}, true, {"meta.json"}, "m-001.mov"},
        {"an orphan sidecar at the final name is kept", {"m.meta.json"}, true, {"meta.json"}, "m-001.mov"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Files left by the case before would occupy names and shift the expected number.
        for (const auto& e : fs::directory_iterator(rec)) fs::remove(e.path());
        for (const auto& f : c.alreadyInRecordings) writeFile(rec + "/" + f, "old");
        RecordingFileSession s{rec + "/m.mov", temp + "/m.U" + std::to_string(++n) + ".inprogress.mov"};
        const std::string reported = temp + "/reported" + std::to_string(n) + ".mov";
        const std::string source = c.inProgressExists ? s.inProgressRawURL : reported;
        writeFile(source, "movie");
        // A sidecar's content is its own extension, so the check after the move also notices two
        // sidecars that changed places.
        for (const auto& ext : c.sidecars) writeFile(AppPaths::replacingExtension(source, ext), ext);

        auto r = RecordingFiles::promoteArtifacts(s, reported);
        // The streamed text is evaluated only when the expectation fails, and then the error is
        // set.
        EXPECT_FALSE(r.error) << r.error->description;
        EXPECT_EQ(r.moviePath, rec + "/" + c.expected);
        EXPECT_EQ(readFile(r.moviePath), "movie");
        // The source is gone afterwards: a promotion moves the movie and does not leave a second
        // one.
        EXPECT_FALSE(exists(source));
        for (const auto& ext : c.sidecars) EXPECT_EQ(readFile(AppPaths::replacingExtension(r.moviePath, ext)), ext);
        for (const auto& f : c.alreadyInRecordings) EXPECT_EQ(readFile(rec + "/" + f), "old") << f;
    }
}

TEST_F(WorkspaceTest, MovingOntoItselfSucceedsAndFromNothingFails) {
    const auto rec = AppPaths::recordingsWorkspace();
    writeFile(rec + "/a.mov", "a");
    // The two spellings name one file, which a plain comparison of the strings would miss; the
    // move must neither refuse it as taken nor lose it.
    EXPECT_TRUE(RecordingFiles::moveWithoutReplacing(rec + "/a.mov", rec + "/./a.mov").ok());
    EXPECT_EQ(readFile(rec + "/a.mov"), "a");
    auto nothing = RecordingFiles::moveWithoutReplacing(rec + "/none.mov", rec + "/b.mov");
    ASSERT_FALSE(nothing.ok());
    // A missing source is reported by its errno, and the next check shows that no empty target is
    // left behind.
    EXPECT_EQ(nothing.error().code, ENOENT);
    EXPECT_FALSE(exists(rec + "/b.mov"));
    writeFile(rec + "/c.mov", "c");
    auto refused = RecordingFiles::moveWithoutReplacing(rec + "/c.mov", rec + "/a.mov");
    ASSERT_FALSE(refused.ok());
    // An existing target is refused with EEXIST and its bytes stay as they were.
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readFile(rec + "/a.mov"), "a");
}

TEST_F(WorkspaceTest, APromotionWhoseMovieIsGoneFailsAndMovesNothing) {
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    RecordingFileSession s{rec + "/gone.mov", temp + "/gone.U.inprogress.mov"};
    // The metadata exists without its movie, so there is something that could wrongly be moved
    // alone.
    writeFile(AppPaths::replacingExtension(s.inProgressRawURL, "meta.json"), "{}");
    // The reported path is the in-progress one, so there is no second place to find the movie.
    auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, ENOENT);
    EXPECT_FALSE(exists(s.finalRawURL));
    EXPECT_TRUE(exists(AppPaths::replacingExtension(s.inProgressRawURL, "meta.json"))) << "its sidecar stays with it";
}

// A move whose record cannot be written does not begin: the promotion fails with the movie and
// its sidecars where they were (the stop keeps it in Temp and tells the failure; a later start
// recovers it) and nothing in Recordings.
TEST_F(WorkspaceTest, APromotionWhoseRecordCannotBeWrittenDoesNotBegin) {
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    const std::string records = AppPaths::promotionRecords();
    // With a plain file in place of the folder, a path below it cannot be opened, which gives the
    // ENOTDIR expected further down.
    fs::remove_all(records);
    writeFile(records, "a file where the records' folder should be");
    RecordingFileSession s{rec + "/m.mov", temp + "/m.U.inprogress.mov"};
    const std::string meta = AppPaths::replacingExtension(s.inProgressRawURL, "meta.json");
    writeFile(s.inProgressRawURL, "movie");
    writeFile(meta, "{}");
    auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, ENOTDIR) << r.error->description;
    // On failure moviePath names the place where the movie still is, so a caller can go on using
    // it.
    EXPECT_EQ(r.moviePath, s.inProgressRawURL);
    EXPECT_EQ(readFile(s.inProgressRawURL), "movie");
    EXPECT_EQ(readFile(meta), "{}");
    EXPECT_TRUE(fs::is_empty(rec)) << "nothing moved";
}

TEST_F(WorkspaceTest, ACursorJournalWithoutItsSidecarBecomesTheSidecarOfThePromotedMovie) {
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    RecordingFileSession s{rec + "/j.mov", temp + "/j.U.inprogress.mov"};
    writeFile(s.inProgressRawURL, "movie");
    // What the cursor recorder journals when its sidecar cannot be written (a full disk).
    writeFile(CursorJournal::journalPath(s.inProgressRawURL),
              "b 1000\nz 1000\ns 0 1 1 0 0 AAAAAA==\nf 1000 10 20 0\nf 17667667 11 21 0\n");
    auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
    ASSERT_FALSE(r.error) << r.error->description;
    // The sidecar is looked for beside the moved movie, under the name the movie has now.
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(r.moviePath));
    ASSERT_TRUE(cursor.ok()) << cursor.error().description;
    ASSERT_EQ(cursor->frames.size(), 2u);
    // The two f lines of the journal became two frames, and the second, "f 17667667 11 21 0",
    // carries x = 11.
    EXPECT_EQ(cursor->frames[1].x, 11);
    // Once its samples are in the sidecar, the journal is not left in Temp.
    EXPECT_FALSE(exists(CursorJournal::journalPath(s.inProgressRawURL)));
}

// A movie reaches its name in Recordings only with its sidecars and cursor journal beside it:
// they are renamed there (or their copies put in place) before it, on one file system and across
// two.
TEST_F(WorkspaceTest, AMovieReachesRecordingsOnlyAfterItsSidecars) {
    struct Case {
        const char* why;
        bool ownFileSystems;
    };
    const Case cases[] = {{"renamed", false}, {"copied across file systems", true}};
    // GTEST_SKIP returns from the test at once, so the reason is kept until the loop has run the
    // cases that need no mount.
    std::string skipped;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::optional<test::SmallDisk> tempDisk;
        if (c.ownFileSystems) {
            // With Temp's parent folder on a disk of its own, a rename into Recordings cannot
            // work, and the files have to be copied.
            tempDisk.emplace(root + "/cache", 4);
            if (!tempDisk->mounted()) {
                skipped = tempDisk->why();
                continue;
            }
        }
        const auto rec = AppPaths::recordingsWorkspace();
        const auto temp = AppPaths::tempDirectory();
        fs::remove_all(rec);
        // A newly mounted disk is empty, so Temp has to be made again; Recordings is left for the
        // promotion to find missing.
        fs::create_directories(temp);
        RecordingFileSession s{rec + "/m.mov", temp + "/m.U" + std::to_string(++n) + ".inprogress.mov"};
        writeFile(s.inProgressRawURL, "movie");
        const std::vector<std::string> sidecars{"meta.json", "zoom.manual.json", "cursor.journal"};
        for (const auto& ext : sidecars) writeFile(AppPaths::replacingExtension(s.inProgressRawURL, ext), "b 0\n");
        // The files above are written before the recorder exists, so its steps are those of the
        // promotion.
        test::FileSteps steps;

        auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
        ASSERT_FALSE(r.error) << r.error->description;
        // A copied file also gets its final name through a rename, so one check serves both cases.
        const long movieArrived = steps.indexOf(test::FileSteps::renamedTo(s.finalRawURL));
        ASSERT_GE(movieArrived, 0) << ::testing::PrintToString(steps.steps());
        for (const auto& ext : sidecars) {
            const long arrived = steps.indexOf(test::FileSteps::renamedTo(AppPaths::replacingExtension(s.finalRawURL, ext)));
            // A step that never happened has a negative index, which would pass the "before the
            // movie" check below by itself.
            EXPECT_GE(arrived, 0) << ext;
            EXPECT_LT(arrived, movieArrived) << ext << " arrives before the movie";
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Temp and Recordings on file systems of their own (tmpfs each), so the promotion copies; the
// Recordings disk is full at one step after another. Whatever step fails, the journal (and the
// metadata) stay beside the movie the user is offered: all in Temp, or all in Recordings.
TEST_F(WorkspaceTest, APromotionAcrossFileSystemsKeepsTheJournalBesideTheMovieAtEveryFullStep) {
    test::SmallDisk tempDisk(root + "/cache", 4), recordingsDisk(root + "/data", 4);
    if (!tempDisk.mounted() || !recordingsDisk.mounted()) GTEST_SKIP() << (tempDisk.mounted() ? recordingsDisk : tempDisk).why();
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    // tmpfs hands out whole pages, so room on the disk is counted in pages and not in bytes.
    constexpr uint64_t kPage = 4096;
    // Pages each file takes: movie 10, metadata 2, journal 2 (its frames make a sidecar of more).
    const std::string movie(10 * kPage, 'm'), meta(2 * kPage - 100, 'j');
    std::string journal = "b 1000\nz 1000\ns 0 1 1 0 0 AAAAAA==\n";
    // The LL keeps the product out of 32 bits, which it would overflow from i = 129 on. A line is
    // shorter than 40 bytes, so the last one, begun below 8152 bytes, ends within the 8192 of two
    // pages.
    for (int i = 0; journal.size() < 2 * kPage - 40; ++i) journal += "f " + std::to_string(1000 + i * 16'666'667LL) + " 10 20 0\n";
    ASSERT_LE(journal.size(), 2 * kPage);

    struct Case {
        const char* why;
        uint64_t roomPages;  // left free on the Recordings disk
        bool moved;
        bool cursorSidecar;  // made from the journal beside the moved movie
    };
    // The steps add up as record 1, metadata 2, journal 2 and movie 10, which makes 15 pages. With
    // 14 free, 9 are left for the movie's 10; with 15, nothing is left for the second record.
    // Sixteen let the move finish but leave too little for the cursor sidecar, so that case counts
    // as moved and keeps its journal.
    const Case cases[] = {
        // The record of the move takes a page first while it can (PromotionRecord), then the
        // sidecars are copied, the movie last, then the record is written anew with the copies'
        // identities (a page more until it replaces the first).
        {"the record and the metadata's copy find the disk full", 0, false, false},
        {"the metadata's copy finds it full", 1, false, false},
        {"the journal's copy finds it full", 3, false, false},
        {"the movie's copy finds it full", 14, false, false},
        {"the record of the copies finds it full", 15, false, false},
        {"the cursor sidecar made from the journal finds it full", 16, true, false},
        {"room for all", 64, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The filler of the case before has to go first, or the new folders would be made on a
        // full disk.
        recordingsDisk.unfill();
        fs::remove_all(rec);
        fs::remove_all(temp);
        fs::create_directories(rec);
        fs::create_directories(temp);
        RecordingFileSession s{rec + "/m.mov", temp + "/m.U" + std::to_string(++n) + ".inprogress.mov"};
        writeFile(s.inProgressRawURL, movie);
        writeFile(AppPaths::replacingExtension(s.inProgressRawURL, "meta.json"), meta);
        writeFile(CursorJournal::journalPath(s.inProgressRawURL), journal);
        // The sources lie on the other disk and are already written, so filling this one affects
        // the promotion alone.
        recordingsDisk.fill(c.roomPages * kPage);
        // If the room were off by a page, another step than the one named in the case would fail.
        ASSERT_EQ(recordingsDisk.freeBytes(), c.roomPages * kPage);

        auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
        EXPECT_EQ(r.error.has_value(), !c.moved);
        if (r.error) {
            EXPECT_EQ(r.error->code, ENOSPC) << r.error->description;
        }
        // The same checks serve both outcomes: the whole recording is expected at the offered
        // place, and the movie and its sidecars are absent from the other.
        const std::string offered = c.moved ? s.finalRawURL : s.inProgressRawURL;
        const std::string other = c.moved ? s.inProgressRawURL : s.finalRawURL;
        EXPECT_EQ(r.moviePath, offered);
        EXPECT_EQ(readFile(offered), movie);
        EXPECT_EQ(readFile(AppPaths::replacingExtension(offered, "meta.json")), meta);
        EXPECT_EQ(exists(CursorSidecar::sidecarPath(offered)), c.cursorSidecar);
        // The journal goes once the sidecar exists and stays when the sidecar could not be
        // written, so the cursor samples are never without a file.
        if (c.cursorSidecar) {
            EXPECT_FALSE(exists(CursorJournal::journalPath(offered)));
        } else {
            EXPECT_EQ(readFile(CursorJournal::journalPath(offered)), journal) << "the samples stay beside it";
        }
        EXPECT_FALSE(exists(other)) << "one copy of the movie";
        for (const auto& sidecar : AppPaths::sidecarURLs(other)) EXPECT_FALSE(exists(sidecar)) << sidecar;
    }
}

// Across file systems no source is deleted before its copy and the Recordings folder are synced,
// so a power loss leaves the whole recording in one place or the other; a copy that cannot be
// synced fails the promotion as a full disk does, with every source kept. A file system that
// cannot sync a folder at all (some network and shared folders) does not stop the promotion.
TEST_F(WorkspaceTest, APromotionAcrossFileSystemsDeletesNoSourceBeforeItsCopyIsSynced) {
    test::SmallDisk tempDisk(root + "/cache", 4), recordingsDisk(root + "/data", 4);
    if (!tempDisk.mounted() || !recordingsDisk.mounted()) GTEST_SKIP() << (tempDisk.mounted() ? recordingsDisk : tempDisk).why();
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    const std::string movie(50'000, 'm'), meta = "{}", journal = "b 1000\nz 1000\ns 0 1 1 0 0 AAAAAA==\nf 1000 10 20 0\n";
    struct Case {
        const char* why;
        std::string failingSync;  // in Recordings, failing with EIO; "" for none
        int folderSyncError;      // of every folder's sync; 0 for none
    };
    // An EIO from one sync means the copy may be lost, so the promotion fails. EINVAL and ENOTSUP
    // on a folder mean that the file system offers no such sync, so the promotion goes on.
    const Case cases[] = {
        {"every sync works", "", 0},
        {"the movie's copy cannot be synced", rec + "/m.mov", 0},
        {"the metadata's copy cannot be synced", rec + "/m.meta.json", 0},
        {"the Recordings folder cannot be synced", rec, 0},
        {"no folder can be synced there (EINVAL)", "", EINVAL},
        {"no folder can be synced there (ENOTSUP)", "", ENOTSUP},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(rec);
        fs::create_directories(rec);
        RecordingFileSession s{rec + "/m.mov", temp + "/m.U" + std::to_string(++n) + ".inprogress.mov"};
        const std::vector<std::pair<std::string, std::string>> files{
            {s.inProgressRawURL, movie},
            {AppPaths::replacingExtension(s.inProgressRawURL, "meta.json"), meta},
            {CursorJournal::journalPath(s.inProgressRawURL), journal}};
        for (const auto& [path, bytes] : files) writeFile(path, bytes);
        test::FileSteps steps;
        // The failing path is given by its final name in Recordings, or is the Recordings folder
        // itself.
        if (!c.failingSync.empty()) steps.failSyncOf(c.failingSync);
        if (c.folderSyncError != 0) steps.failFolderSyncsWith(c.folderSyncError);

        auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
        if (!c.failingSync.empty()) {
            ASSERT_TRUE(r.error) << "a copy that may not be on the disk is no promotion";
            EXPECT_EQ(r.error->code, EIO) << r.error->description;
            EXPECT_EQ(r.moviePath, s.inProgressRawURL);
            for (const auto& [path, bytes] : files) EXPECT_EQ(readFile(path), bytes) << path << " is kept";
            // Copies that had already been made are taken away again, whichever sync failed.
            EXPECT_TRUE(fs::is_empty(rec)) << "no copy left behind";
            // The order checks below need a finished promotion, in which the sources were deleted.
            continue;
        }
        ASSERT_FALSE(r.error) << r.error->description;
        // The movie is the first source to go. The loop below confirms this for the other files,
        // so it is enough to compare the syncs with this one index.
        const long firstSourceGone = steps.indexOf(steps.unlinked(s.inProgressRawURL));
        ASSERT_GE(firstSourceGone, 0) << "the movie in Temp is deleted";
        // The list includes the movie itself, hence greater or equal. A source that was never
        // deleted has a negative index and fails here too.
        for (const auto& [path, bytes] : files) EXPECT_GE(steps.indexOf(steps.unlinked(path)), firstSourceGone) << path;
        for (const auto& copy : {s.finalRawURL, AppPaths::replacingExtension(s.finalRawURL, "meta.json"),
                                 CursorJournal::journalPath(s.finalRawURL)}) {
            const long synced = steps.indexOfSyncedCopy(copy);
            EXPECT_GE(synced, 0) << copy;
            EXPECT_LT(synced, firstSourceGone) << copy << " is synced before any source goes";
        }
        EXPECT_LT(steps.indexOf(steps.synced(rec)), firstSourceGone) << "the Recordings folder too";
        // The journal beside the moved movie became its sidecar: the folder holding that is synced
        // after the sidecar is written and before the journal goes.
        const auto all = steps.steps();
        // This is the journal's copy beside the moved movie, not the source in Temp, whose
        // deletion was checked above.
        const long journalGone = steps.indexOf(steps.unlinked(CursorJournal::journalPath(s.finalRawURL)));
        ASSERT_GE(journalGone, 0);
        // This also holds in the EINVAL and ENOTSUP cases, so a folder sync that was refused still
        // counts as a step.
        EXPECT_EQ(all[size_t(journalGone - 1)], steps.synced(rec)) << "the last step before the journal goes";
        EXPECT_TRUE(exists(CursorSidecar::sidecarPath(s.finalRawURL)));
    }
}

// A Recordings folder on a file system without RENAME_NOREPLACE and hard links (some FUSE and
// network ones) still receives the movie and its sidecars, renamed from a Temp beside it or
// copied, and never in place of a file there; nothing stays in Temp, no hidden copy in Recordings.
TEST_F(WorkspaceTest, APromotionWithoutNoReplaceOrHardLinksReachesRecordings) {
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    const std::string movie(50'000, 'm');
    const std::vector<std::string> sidecars{"cursor.json", "meta.json", "zoom.manual.json"};
    struct Case {
        const char* why;
        bool ownFileSystems;                   // Temp and Recordings on tmpfs each: every file copied
        std::optional<int64_t> playableLength;  // the movie copied, cut to this
        bool nameTaken;
    };
    const Case cases[] = {
        {"renamed within one file system", false, std::nullopt, false},
        {"renamed beside a movie already at the final name", false, std::nullopt, true},
        {"the movie copied cut to what plays, its sidecars renamed", false, 20'000, false},
        {"copied across file systems", true, std::nullopt, false},
    };
    std::string skipped;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::optional<test::SmallDisk> tempDisk, recordingsDisk;
        if (c.ownFileSystems) {
            tempDisk.emplace(root + "/cache", 4);
            recordingsDisk.emplace(root + "/data", 4);
            if (!tempDisk->mounted() || !recordingsDisk->mounted()) {
                skipped = (tempDisk->mounted() ? recordingsDisk : tempDisk)->why();
                continue;
            }
        }
        // The folders are cleared after the mounts, so they are made on the disks in use and not
        // beneath the mount points.
        fs::remove_all(rec);
        fs::remove_all(temp);
        fs::create_directories(rec);
        fs::create_directories(temp);
        if (c.nameTaken) writeFile(rec + "/m.mov", "old");
        RecordingFileSession s{rec + "/m.mov", temp + "/m.U" + std::to_string(++n) + ".inprogress.mov"};
        writeFile(s.inProgressRawURL, movie);
        for (const auto& ext : sidecars) writeFile(AppPaths::replacingExtension(s.inProgressRawURL, ext), ext);
        test::FileSteps steps;
        // The refusal starts after the set-up, so it is the promotion that has to find another way
        // to put its files in place without replacing one.
        steps.refuseNoReplaceAndLinks();

        auto r = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL, c.playableLength);
        EXPECT_FALSE(r.error) << r.error->description;
        // Leaving the case here, and not the whole test, lets the remaining cases run; the checks
        // below need a moved movie.
        if (r.error) continue;
        EXPECT_EQ(r.moviePath, rec + (c.nameTaken ? "/m-001.mov" : "/m.mov"));
        // Without a playable length the whole 50,000 bytes are expected; with 20,000 the movie
        // must be exactly its first 20,000 bytes.
        EXPECT_EQ(readFile(r.moviePath), movie.substr(0, size_t(c.playableLength.value_or(int64_t(movie.size())))));
        for (const auto& ext : sidecars) EXPECT_EQ(readFile(AppPaths::replacingExtension(r.moviePath, ext)), ext);
        if (c.nameTaken) {
            EXPECT_EQ(readFile(rec + "/m.mov"), "old");
        }
        // Temp must be empty even after the movie was cut: the longer source is deleted as well.
        EXPECT_TRUE(fs::is_empty(temp)) << "nothing left in Temp";
        std::vector<std::string> inRecordings;
        for (const auto& e : fs::directory_iterator(rec)) inRecordings.push_back(e.path().filename().string());
        // One movie and three sidecars make 4 files, or 5 with the older movie that held the name.
        EXPECT_EQ(inRecordings.size(), 1 + sidecars.size() + (c.nameTaken ? 1 : 0))
            << "only the recording, no hidden copy: " << ::testing::PrintToString(inRecordings);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(WorkspaceTest, EndTimestampIsAddedOrTheFileLeftAlone) {
    const auto rec = AppPaths::recordingsWorkspace();
    RecordingMetadataInputs in;
    auto m = makeRecordingMetadata(in);
    ASSERT_TRUE(writeRecordingMetadataFile(rec + "/r.meta.json", m).ok());
    // The call takes the movie's path and finds the metadata beside it by its extension; no r.mov
    // was ever written here.
    RecordingFiles::updateMetadataEndTimestamp(rec + "/r.mov");
    auto back = readRecordingMetadataFile(rec + "/r.meta.json");
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(back->endedAt);
    EXPECT_GE(*back->endedAt, back->startedAt);

    // The capture begins after the update that worked, so the messages counted below belong to the
    // two that fail.
    LogCapture logs;
    writeFile(rec + "/bad.meta.json", "{not json");
    RecordingFiles::updateMetadataEndTimestamp(rec + "/bad.mov");
    RecordingFiles::updateMetadataEndTimestamp(rec + "/none.mov");
    // A file that cannot be parsed keeps its bytes, and a missing one, checked next, is not
    // created.
    EXPECT_EQ(readFile(rec + "/bad.meta.json"), "{not json");
    EXPECT_FALSE(exists(rec + "/none.meta.json"));
    // One message is expected for the unreadable file and one for the missing file; the event loop
    // is pumped until both have arrived.
    ASSERT_TRUE(test::pumpUntil([&] { return logs.find("Facade", "Could not update metadata end timestamp").size() == 2; }));
}
