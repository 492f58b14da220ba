// The one way a cursor journal becomes its movie's sidecar: never from a journal some process
// still writes or whose movie is gone, whichever caller asks, and the journal goes only once the
// sidecar is synced to the disk.
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"

#include "Frameworks/Foundation/FileInUse.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/InterruptedRecordings.h"
#include "Runner/Services/WorkspaceFixture.h"
#include "support/FileSteps.h"

using namespace pelorin;
using pelorin::test::WorkspaceTest;
using Outcome = CursorJournalToSidecar::Outcome;
namespace fs = std::filesystem;

namespace {

// Its two f lines become two frames in a sidecar made from it. The tests also compare the file
// with this text as a whole, so any rewrite of a journal that should be left alone shows up.
const std::string kJournal = "b 1000\nz 1000\ns 0 1 1 0 0 AAAAAA==\nf 1000 10 20 0\nf 17667667 11 21 0\n";

// One hour ahead, so it is later than the files a test has just written when it is handed to
// recovery.
std::chrono::system_clock::time_point afterEverything() { return std::chrono::system_clock::now() + std::chrono::hours(1); }

}  // namespace

// Each row sets which files are there and whether the journal is marked, runs one turn and checks
// both the outcome and the files left behind.
TEST_F(WorkspaceTest, AJournalBecomesTheSidecarOnlyWhenItsMovieIsThereAndNoProcessWritesIt) {
    struct Case {
        const char* why;
        bool movie, journal, journalInUse, sidecar;
        Outcome outcome;
    };
    const Case cases[] = {
        {"left by a finished writer", true, true, false, false, Outcome::made},
        {"its sidecar already written: the journal goes", true, true, false, true, Outcome::made},
        {"still written", true, true, true, false, Outcome::left},
        {"its movie is gone", false, true, false, false, Outcome::left},
        {"no journal", true, false, false, false, Outcome::noJournal},
    };
    const std::string rec = AppPaths::recordingsWorkspace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(rec);
        const std::string movie = rec + "/Clip.mov", journal = CursorJournal::journalPath(movie);
        const std::string sidecar = CursorSidecar::sidecarPath(movie);
        if (c.movie) writeFile(movie, "movie");
        if (c.journal) writeFile(journal, kJournal);
        // This sidecar holds no frames, which is why the count of two frames below is checked only
        // where the turn had to write the sidecar itself.
        if (c.sidecar) writeFile(sidecar, "{\"sprites\": [], \"frames\": []}");
        std::optional<foundation::FileInUse> writer;
        // The mark lives in the optional until the end of this pass, so it covers the turn and is
        // gone before the next row.
        if (c.journalInUse) writer = foundation::FileInUse::mark(journal).value();

        auto turned = CursorJournalToSidecar::turn(movie);
        ASSERT_TRUE(turned.ok()) << turned.error().description;
        EXPECT_EQ(*turned, c.outcome);
        // One check serves the three outcomes: made removes the journal, noJournal had none to
        // begin with, and left must keep it.
        EXPECT_EQ(exists(journal), c.outcome == Outcome::left);
        if (c.outcome == Outcome::left) {
            EXPECT_EQ(readFile(journal), kJournal) << "not touched";
            EXPECT_FALSE(exists(sidecar));
        }
        if (c.outcome == Outcome::made && !c.sidecar) {
            auto made = CursorSidecar::read(sidecar);
            ASSERT_TRUE(made.ok()) << made.error().description;
            EXPECT_EQ(made->frames.size(), 2u);
        }
    }
}

// The promotion of a finished movie and start-up recovery leave a journal that a live recorder
// still marks; the next start after its writer let go makes it the sidecar.
TEST_F(WorkspaceTest, PromotionAndRecoveryLeaveAJournalStillWritten) {
    const auto rec = AppPaths::recordingsWorkspace();
    const auto temp = AppPaths::tempDirectory();
    // The movie under way and the finished one lie in different folders, so promotion has to move
    // the journal as well as the movie.
    RecordingFileSession s{rec + "/j.mov", temp + "/j.U.inprogress.mov"};
    writeFile(s.inProgressRawURL, "movie");
    writeFile(CursorJournal::journalPath(s.inProgressRawURL), kJournal);
    // The mark is taken at the old path, before promotion. It must still count after the move, or
    // the first recovery below would turn a journal that is being written.
    std::optional<foundation::FileInUse> writer = foundation::FileInUse::mark(CursorJournal::journalPath(s.inProgressRawURL)).value();

    auto promoted = RecordingFiles::promoteArtifacts(s, s.inProgressRawURL);
    ASSERT_FALSE(promoted.error) << promoted.error->description;
    // Both paths come from the movie path that promotion reports, not from the one in the session.
    const std::string journal = CursorJournal::journalPath(promoted.moviePath);
    const std::string sidecar = CursorSidecar::sidecarPath(promoted.moviePath);
    EXPECT_EQ(readFile(journal), kJournal) << "the journal moved with its movie, untouched";
    EXPECT_FALSE(exists(sidecar));
    EXPECT_EQ(recoverCursorJournals(rec, afterEverything()), 0);
    EXPECT_EQ(readFile(journal), kJournal);
    EXPECT_FALSE(exists(sidecar));

    // Nothing but the mark changes between the two recoveries, so the count going from 0 to 1
    // shows that the mark alone held the journal back.
    writer.reset();
    EXPECT_EQ(recoverCursorJournals(rec, afterEverything()), 1);
    EXPECT_FALSE(exists(journal));
    EXPECT_TRUE(CursorSidecar::read(sidecar).ok());
}

// A sidecar that may not be on the disk yet (its file or its folder not synced) is not enough to
// let the journal go: the failure is told and the journal stays for the next try.
TEST_F(WorkspaceTest, TheJournalGoesOnlyOnceItsSidecarAndItsFolderAreSynced) {
    const std::string rec = AppPaths::recordingsWorkspace();
    const std::string movie = rec + "/Clip.mov", journal = CursorJournal::journalPath(movie);
    const std::string sidecar = CursorSidecar::sidecarPath(movie);
    struct Case {
        const char* why;
        bool sidecarThere;
        // The path whose sync is made to fail: the sidecar itself or the folder that holds it.
        std::string failingSync;
    };
    const Case cases[] = {
        {"the folder of a new sidecar cannot be synced", false, rec},
        {"a sidecar already there cannot be synced", true, sidecar},
        {"the folder of a sidecar already there cannot be synced", true, rec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(rec);
        writeFile(movie, "movie");
        writeFile(journal, kJournal);
        if (c.sidecarThere) writeFile(sidecar, "{\"sprites\": [], \"frames\": []}");
        // Made anew for each row and after the row's files are written, so the failure meets the
        // work of the turn and ends with the row.
        test::FileSteps steps;
        steps.failSyncOf(c.failingSync);
        auto failed = CursorJournalToSidecar::turn(movie);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().code, EIO) << failed.error().description;
        EXPECT_EQ(readFile(journal), kJournal) << "the samples stay";
        // The journal still being there could also mean that its removal failed; -1 shows that no
        // removal was tried.
        EXPECT_EQ(steps.indexOf(steps.unlinked(journal)), -1);
    }
    // This is the next try after the last row: the sidecar and the journal are both still there
    // and no sync fails now.
    test::FileSteps steps;
    auto turned = CursorJournalToSidecar::turn(movie);
    ASSERT_TRUE(turned.ok()) << turned.error().description;
    EXPECT_EQ(*turned, Outcome::made);
    EXPECT_FALSE(exists(journal));
    // The order is the point: were the journal unlinked before both syncs, a power cut in between
    // could lose the samples in both forms.
    EXPECT_LT(steps.indexOf(steps.synced(sidecar)), steps.indexOf(steps.unlinked(journal)));
    EXPECT_LT(steps.indexOf(steps.synced(rec)), steps.indexOf(steps.unlinked(journal)));
}
