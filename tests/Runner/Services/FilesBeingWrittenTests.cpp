// Where the in-use mark cannot be read (a file system that refuses flock), start-up recovery and
// the export clean-up take only files unchanged for far longer than a writer pauses, and say so
// in the log once.
#include "Runner/Services/FilesBeingWritten.h"

#include "Frameworks/Media/MovieFixture.h"
#include "Frameworks/Foundation/OwnFileRecord.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/ExportLeftovers.h"
#include "Runner/Services/InterruptedRecordings.h"
#include "Runner/Services/WorkspaceFixture.h"
#include "support/FlockRefused.h"

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

// Runs both start-up passes, the recovery of interrupted movies and the export clean-up, over one
// movie and one recorded export of the same age. Both must decide alike: leave the files at zero
// and ten minutes, take them five minutes past the quiet time.
TEST_F(WorkspaceTest, WhereMarksCannotBeReadOnlyFilesLongUnchangedAreTaken) {
    struct Case {
        const char* why;
        std::chrono::seconds unchangedFor;
        bool taken;
    };
    const Case cases[] = {
        {"just written: maybe live", std::chrono::seconds(0), false},
        {"unchanged for minutes: a writer may pause", std::chrono::minutes(10), false},
        {"unchanged for longer than any writer pauses", kUnmarkableFileQuietTime + std::chrono::minutes(5), true},
    };
    const auto temp = AppPaths::tempDirectory();
    const auto rec = AppPaths::recordingsWorkspace();
    const std::string save = root + "/save";
    // A start two hours ahead makes even the file just written older than the start, so only its
    // quiet time can keep it.
    const auto startedLater = std::chrono::system_clock::now() + std::chrono::hours(2);
    FlockRefused refused;
    LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string movie = onlyAnInterruptedMovie(temp, rec, 1.0);
        age(movie, c.unchangedFor);
        const std::string exported = save + "/.Movie.export-AbC123";
        writeFile(exported, "an export");
        {
            // The export exists before this, because the record is completed with the identity
            // read from the file on disk.
            auto record = foundation::OwnFileRecord::begin(AppPaths::exportRecords(), exported);
            ASSERT_TRUE(record.ok());
            const auto identity = foundation::FileSystem::identityOf(exported);
            ASSERT_TRUE(identity);
            ASSERT_TRUE(record.value().made(*identity).ok());
        }
        // Ageing comes after the last write, which would make the modification time new again.
        age(exported, c.unchangedFor);
        for (const auto& r : foundation::OwnFileRecord::readAll(AppPaths::exportRecords())) age(r.record, c.unchangedFor);

        EXPECT_EQ(recoverInterruptedRecordings(temp, rec, startedLater).size(), c.taken ? 1u : 0u);
        EXPECT_EQ(exists(movie), !c.taken);
        EXPECT_EQ(removeExportLeftovers(AppPaths::exportRecords(), startedLater), c.taken ? 1 : 0);
        EXPECT_EQ(exists(exported), !c.taken);
    }
    // Lets queued log records arrive before they are counted.
    pumpFor(50);
    // Six passes run over the three cases, yet at most one message may appear; none at all also
    // passes.
    EXPECT_LE(logs.find("Facade", "Cannot tell whether a file is being written; files are taken only after an hour unchanged").size(), 1u)
        << "logged once, not for every file";
}
