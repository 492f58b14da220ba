/*
 * Runs the file-system helpers, folder bookmarks and XDG lookup against real temporary folders.
 * The write, copy and rename tests compare contents and error codes, and several count the
 * folder's entries, so a stray temporary file shows. Faults a healthy disk does not give, such as
 * a failed sync or a refused RENAME_NOREPLACE, are put in through FileSteps or a replaced sync
 * call for part of a test. The bookmark tests change a folder between create and resolve and look
 * at the path, the error or the stale flag. The XDG test rewrites the process environment and
 * restores it when it ends.
 */
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/FolderBookmark.h"
#include "Frameworks/Foundation/HiddenCopy.h"
#include "Frameworks/Foundation/XdgDirs.h"
#include "support/FileSteps.h"

#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace pelorin::foundation;
namespace fs = std::filesystem;

namespace {
// A file that is missing or cannot be opened reads as an empty string, so an empty result alone
// does not show that the file exists.
std::string readText(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Restores one environment variable when the scope ends, a failed ASSERT included. A variable that
// was not set is unset again, since set-but-empty is a different state.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    explicit EnvGuard(std::string n) : name(std::move(n)) {
        // Copied into a string because the pointer from getenv may not survive a later setenv.
        if (const char* v = std::getenv(name.c_str())) old = v;
    }
    ~EnvGuard() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};
}  // namespace

TEST(FileSystem, AtomicWriteReplacesTheFileAndKeepsItsMode) {
    QTemporaryDir dir;
    std::string p = dir.path().toStdString() + "/a.json";
    ASSERT_TRUE(FileSystem::atomicWrite(p, std::string_view("first")).ok());
    EXPECT_EQ(readText(p), "first");
    ::chmod(p.c_str(), 0600);
    // The second write goes through the overload for bytes, so both forms are covered.
    std::vector<uint8_t> bytes{'s', 'e', 'c', 'o', 'n', 'd'};
    ASSERT_TRUE(FileSystem::atomicWrite(p, bytes).ok());
    EXPECT_EQ(readText(p), "second");
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Replacing a file atomically means a new file takes its name, and a new file has a mode of
    // its own. That 0600 is still there shows the old mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path().toStdString())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST(FileSystem, AtomicWriteIntoAMissingFolderFails) {
    QTemporaryDir dir;
    // Neither "no" nor "such" exists: atomicWrite does not create parent folders, and the system's
    // ENOENT comes through as the code.
    auto status = FileSystem::atomicWrite(dir.path().toStdString() + "/no/such/a.json", std::string_view("x"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, "Posix");
    EXPECT_EQ(status.error().code, ENOENT);
}

namespace {

// A source file of 300,000 bytes in a fresh folder, and the name of its copy in a folder "out" there.
struct CopyFixture {
    // The order of the members matters, as each initializer uses those above it: the folder comes
    // from `dir`, the paths from the folder, and `ready` needs them all. `dir` also owns the
    // folder on disk and removes it with the fixture.
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    std::string source = folder + "/source.mov", copy = folder + "/out/copy.mov";
    std::string bytes = std::string(300'000, 'm');
    // A member initializer cannot ASSERT, so the outcome is kept here and each test checks it
    // before going on. create_directories gives true when it made a folder, which holds in a fresh
    // one.
    bool ready = fs::create_directories(folder + "/out") && FileSystem::atomicWrite(source, std::string_view(bytes)).ok();
};

}  // namespace

// A copy counts only once it and its folder are synced; one that cannot be synced is not left
// behind, and a taken name is never written over. A folder on a file system that cannot sync
// one at all (EINVAL, ENOTSUP) has nothing to wait for; a folder whose sync fails does.
TEST(FileSystem, CopyToNewFileSyncsTheCopyAndItsFolderOrLeavesNoCopy) {
    struct Case {
        const char* why;
        bool failCopySync;
        int folderSyncError;  // of every folder's sync; 0 for none
        bool taken;
        // The code the copy must fail with; 0 means it must succeed, as it must in the two rows
        // where a folder cannot be synced at all.
        int error;
    };
    const Case cases[] = {
        {"all steps work", false, 0, false, 0},
        {"the copy cannot be synced", true, 0, false, EIO},
        {"its folder's sync fails (EIO)", false, EIO, false, EIO},
        {"its folder cannot be synced (EINVAL)", false, EINVAL, false, 0},
        {"its folder cannot be synced (ENOTSUP, EOPNOTSUPP)", false, ENOTSUP, false, 0},
        {"the name is taken", false, 0, true, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CopyFixture f;
        ASSERT_TRUE(f.ready);
        const std::string &folder = f.folder, &source = f.source, &copy = f.copy, &bytes = f.bytes;
        // Written before `steps` is made, so the syncs of this preparation are neither failed nor
        // recorded.
        if (c.taken) {
            ASSERT_TRUE(FileSystem::atomicWrite(copy, std::string_view("mine")).ok());
        }
        pelorin::test::FileSteps steps;
        if (c.failCopySync) steps.failSyncOf(copy);
        if (c.folderSyncError != 0) steps.failFolderSyncsWith(c.folderSyncError);

        const auto copied = FileSystem::copyToNewFile(source, copy);
        EXPECT_EQ(readText(source), bytes) << "the source is never touched";
        if (c.error == 0) {
            ASSERT_TRUE(copied.ok()) << copied.error().description;
            EXPECT_EQ(readText(copy), bytes);
            // The order is the point: first the bytes of the copy, then the folder entry that
            // names it. Synced the other way round, a crash in between could leave the name on a
            // file that is short.
            const auto copySynced = steps.indexOfSyncedCopy(copy);
            EXPECT_GE(copySynced, 0) << "the copy is synced";
            EXPECT_GT(steps.indexOf(steps.synced(folder + "/out")), copySynced) << "then its folder";
            continue;
        }
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.error().code, c.error) << copied.error().description;
        if (c.taken) {
            EXPECT_EQ(readText(copy), "mine");
        } else {
            EXPECT_FALSE(fs::exists(copy)) << "no copy that may be short";
        }
        // Counts what is in "out": nothing after a failed copy, or just the file that held the
        // name before.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/out"), fs::directory_iterator{}), c.taken ? 1 : 0)
            << "no hidden copy left behind";
    }
}

namespace {

// What a copy's name showed while the copy was being synced, seen from inside its fsync(2).
struct SeenAtSync {
    // While this is empty, watchingSync looks at nothing and only passes the call on.
    std::string destination;
    bool synced = false, nameTaken = false, hiddenCopyThere = false;
};
// Global because the hook is a plain function pointer, which cannot capture the test's locals.
SeenAtSync seenAtSync;

// Stands in for fsync during a copy. It records what the folder shows at that moment, then does
// the real sync, so the copy goes on as usual.
int watchingSync(int fd) {
    struct stat st {};
    // Syncs of folders are left out: the folder is synced after the copy has its name, and looking
    // then would report the name as taken.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !seenAtSync.destination.empty()) {
        seenAtSync.synced = true;
        seenAtSync.nameTaken = fs::exists(seenAtSync.destination);
        // The copy's own folder is searched, since a hidden copy has to be on the same file system
        // to be renamed into place.
        for (const auto& e : fs::directory_iterator(fs::path(seenAtSync.destination).parent_path()))
            seenAtSync.hiddenCopyThere |= HiddenCopy::isLeftover(e.path().filename().string());
    }
    return ::fsync(fd);
}

}  // namespace

// A copy reaches its name only whole and synced: a process killed while it copies or syncs (the
// moment seen here from inside the sync) leaves nothing under the name, only a hidden copy that
// a clean-up knows for a leftover.
TEST(FileSystem, ACopyReachesItsNameOnlyOnceWholeAndSynced) {
    const CopyFixture f;
    ASSERT_TRUE(f.ready);
    const std::string &folder = f.folder, &source = f.source, &copy = f.copy, &bytes = f.bytes;
    // No length copies the whole source; 1000 copies its first 1000 bytes, and the same rules must
    // hold for both.
    for (const std::optional<int64_t> length : {std::optional<int64_t>(), std::optional<int64_t>(1000)}) {
        SCOPED_TRACE(length ? "the first bytes" : "the whole file");
        // Clears the copy of the first round, as a taken name would be refused with EEXIST.
        fs::remove(copy);
        // Sets the destination and puts the three flags back to false, so nothing seen in the
        // first round counts in the second.
        seenAtSync = {copy};
        FileSystem::setCallsForTesting({&watchingSync, nullptr});
        const auto copied = FileSystem::copyToNewFile(source, copy, length);
        // The real calls are put back before the first ASSERT, so an early return cannot leave the
        // hook in place for later tests.
        FileSystem::setCallsForTesting({});
        ASSERT_TRUE(copied.ok()) << copied.error().description;
        ASSERT_TRUE(seenAtSync.synced);
        EXPECT_FALSE(seenAtSync.nameTaken) << "the name held the copy before it was synced";
        EXPECT_TRUE(seenAtSync.hiddenCopyThere) << "it is written under a hidden name";
        // Expects all 300,000 bytes when no length was given, otherwise the first 1000.
        EXPECT_EQ(readText(copy), bytes.substr(0, size_t(length.value_or(int64_t(bytes.size())))));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/out"), fs::directory_iterator{}), 1) << "only the copy";
    }
}

// On a file system without RENAME_NOREPLACE and hard links (some FUSE and network ones) a rename
// still places the file and still never replaces one; a rename that fails leaves no file under
// the name.
TEST(FileSystem, RenameWithoutReplacingWorksWithoutNoReplaceOrHardLinks) {
    // The same steps run twice, once with the usual calls and once with both refused, so the
    // fallback must give the same results and error codes.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "RENAME_NOREPLACE and link refused" : "the file system as it is");
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        ASSERT_TRUE(FileSystem::atomicWrite(folder + "/a", std::string_view("a")).ok());
        ASSERT_TRUE(FileSystem::atomicWrite(folder + "/b", std::string_view("b")).ok());
        pelorin::test::FileSteps steps;
        if (refused) steps.refuseNoReplaceAndLinks();

        const auto placed = FileSystem::renameWithoutReplacing(folder + "/a", folder + "/placed");
        ASSERT_TRUE(placed.ok()) << placed.error().description;
        EXPECT_EQ(readText(folder + "/placed"), "a");
        EXPECT_FALSE(fs::exists(folder + "/a"));

        // The name is held by the file placed just before. The refusal must leave both files as
        // they were, the source as well as the one at the destination.
        const auto taken = FileSystem::renameWithoutReplacing(folder + "/b", folder + "/placed");
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().code, EEXIST) << taken.error().description;
        EXPECT_EQ(readText(folder + "/placed"), "a") << "not replaced";
        EXPECT_EQ(readText(folder + "/b"), "b");

        // Here the source is what is missing. The error must be ENOENT also on the path that makes
        // an empty file at the destination first, and that file must not stay.
        const auto missing = FileSystem::renameWithoutReplacing(folder + "/gone", folder + "/new");
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code, ENOENT) << missing.error().description;
        EXPECT_FALSE(fs::exists(folder + "/new")) << "its reservation is removed";
        // Of the two files made, "a" is now "placed" and "b" was refused, so a third entry would
        // be a leftover.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2) << "placed and b only";
    }
}

// Where a name is reserved with an empty file before the rename over it, the reservation never
// stands for another program's file: not one already there (made only where none is), not one put
// in its place before the rename (checked right before it), whatever its size. The caller is told
// the reservation's identity before the rename, and its refusal stops the rename.
TEST(FileSystem, ARenameOverAReservationNeverReplacesAnotherFile) {
    struct Case {
        const char* why;
        bool otherFileFirst;            // another program's empty file is at the name before
        bool otherFileReplacesTheReservation;  // ... or replaces the reservation, before the rename
        bool refuseTheReservation;      // the caller cannot remember it
    };
    const Case cases[] = {
        {"an empty file already there", true, false, false},
        {"an empty file put over the reservation", false, true, false},
        {"a reservation the caller cannot remember", false, false, true},
        {"the name free", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const std::string source = folder + "/source", destination = folder + "/placed";
        ASSERT_TRUE(FileSystem::atomicWrite(source, std::string_view("ours")).ok());
        if (c.otherFileFirst) ASSERT_TRUE(FileSystem::atomicWrite(destination, std::string_view("")).ok());
        // Taken before the rename, to tell later whether the file at the destination is still the
        // very same one.
        const auto otherFile = FileSystem::identityOf(destination);
        pelorin::test::FileSteps steps;
        // With both refused, the rename has to go by way of a reservation, which is the path this
        // test is about.
        steps.refuseNoReplaceAndLinks();

        // Filled from inside the callback: the identity it was given, and that of the file it put
        // in the reservation's place.
        std::optional<FileIdentity> told, putThere;
        // The callback runs after the reservation is made and before the rename over it, which
        // lets a row act in just that gap.
        const auto renamed = FileSystem::renameWithoutReplacing(source, destination, [&](const FileIdentity& reservation) -> pelorin::Status {
            told = reservation;
            // An error returned here must stop the rename and come back to the caller with its own
            // code, EROFS.
            if (c.refuseTheReservation) return pelorin::Error{"Posix", EROFS, "cannot remember"};
            if (c.otherFileReplacesTheReservation) {
                // Made beside it first, so it cannot be given the reservation's inode again.
                EXPECT_TRUE(FileSystem::atomicWrite(folder + "/other", std::string_view("")).ok());
                // Read before the move, since a rename keeps the inode: the file has this same
                // identity once it is at the destination.
                putThere = FileSystem::identityOf(folder + "/other");
                EXPECT_EQ(::rename((folder + "/other").c_str(), destination.c_str()), 0);
            }
            return pelorin::okStatus();
        });
        // True only for the last row, where nothing stands in the way of the rename.
        const bool free = !c.otherFileFirst && !c.otherFileReplacesTheReservation && !c.refuseTheReservation;
        EXPECT_EQ(renamed.ok(), free) << (renamed.ok() ? std::string() : renamed.error().description);
        // The callback is not reached when a file already holds the name, because then no
        // reservation can be made.
        EXPECT_EQ(told.has_value(), !c.otherFileFirst) << "told of its reservation";
        if (free) {
            EXPECT_EQ(readText(destination), "ours");
            EXPECT_FALSE(fs::exists(source));
            continue;
        }
        EXPECT_EQ(readText(source), "ours") << "the source stays";
        // After the caller's refusal the name must be free again, so there is no file whose
        // identity could be compared.
        if (c.refuseTheReservation) {
            EXPECT_EQ(renamed.ok() ? 0 : renamed.error().code, EROFS);
            EXPECT_FALSE(fs::exists(destination)) << "its reservation removed";
            continue;
        }
        EXPECT_EQ(renamed.ok() ? 0 : renamed.error().code, EEXIST);
        // The reservation and the other program's file are both empty, so contents cannot tell
        // them apart and the identity has to.
        EXPECT_EQ(FileSystem::identityOf(destination), c.otherFileFirst ? otherFile : putThere) << "the other file stays";
        EXPECT_EQ(readText(destination), "");
    }
}

TEST(FileSystem, FreeDiskSpaceUsesTheNearestExistingAncestor) {
    QTemporaryDir dir;
    auto here = FileSystem::freeDiskSpace(dir.path().toStdString());
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0);
    // None of "not", "yet" and "made.mov" exists, so the answer has to come from the temporary
    // folder above them.
    auto deeper = FileSystem::freeDiskSpace(dir.path().toStdString() + "/not/yet/made.mov");
    ASSERT_TRUE(deeper);
    // Other programs may write between the two calls, so the figures may differ by up to 64 MiB.
    EXPECT_NEAR(static_cast<double>(*deeper), static_cast<double>(*here), 64.0 * 1024 * 1024);
    EXPECT_FALSE(FileSystem::freeDiskSpace(""));
}

TEST(FolderBookmark, ResolvesTheSameFolder) {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/Saves";
    fs::create_directory(folder);
    // The trailing slash is not kept: both the stored path and the resolved one are expected
    // without it.
    auto bookmark = FolderBookmark::create(folder + "/");
    ASSERT_TRUE(bookmark.ok());
    // The bookmark is a run of bytes holding JSON, so it can be parsed here to look at the stored
    // path itself.
    auto json = nlohmann::json::parse(bookmark->begin(), bookmark->end());
    EXPECT_EQ(json["path"], folder);
    auto resolved = FolderBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    EXPECT_FALSE(resolved->isStale);
}

TEST(FolderBookmark, IsStaleWhenAnotherFolderNowHasThePath) {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/Saves";
    fs::create_directory(folder);
    auto bookmark = FolderBookmark::create(folder);
    ASSERT_TRUE(bookmark.ok());
    fs::remove(folder);
    fs::create_directory(dir.path().toStdString() + "/placeholder");  // keep the old inode number taken
    fs::create_directory(folder);
    auto resolved = FolderBookmark::resolve(*bookmark);
    // Being stale is not an error: resolve still succeeds and gives the path, and isStale is the
    // sign that another folder is there now.
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    // Same path, a new folder: unless the file system reused the very inode, it is stale.
    struct stat st {};
    ::stat(folder.c_str(), &st);
    auto json = nlohmann::json::parse(bookmark->begin(), bookmark->end());
    // Compares the stored inode with that of the new folder, and expects staleness only if they
    // differ; with the same number, the two folders may look alike to the bookmark.
    if (json["inode"].get<uint64_t>() != st.st_ino) {
        EXPECT_TRUE(resolved->isStale);
    }
}

TEST(FolderBookmark, FollowsAFolderRenamedInItsParentAndReportsStale) {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/Saves";
    fs::create_directory(folder);
    auto bookmark = FolderBookmark::create(folder);
    ASSERT_TRUE(bookmark.ok());
    // A rename keeps the folder's inode, so the folder can be found under its new name in the same
    // parent. The stored path is then out of date, which is why the result is also stale.
    fs::rename(folder, dir.path().toStdString() + "/Renamed");
    auto resolved = FolderBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, dir.path().toStdString() + "/Renamed");
    EXPECT_TRUE(resolved->isStale);
}

TEST(FolderBookmark, AFolderNameThatIsNotUtf8IsFoundAgainByItsIdentity) {
    QTemporaryDir dir;
    // The byte 0xff cannot occur in UTF-8, and nlohmann::json throws by default when it has to
    // write such a string. The name therefore cannot go into the bookmark as it is, yet the path
    // must come back byte for byte.
    const std::string folder = dir.path().toStdString() + "/Clips-\xff";
    ASSERT_TRUE(fs::create_directory(folder));
    auto bookmark = FolderBookmark::create(folder);  // must not throw
    ASSERT_TRUE(bookmark.ok());
    auto resolved = FolderBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    fs::remove(folder);  // QTemporaryDir cannot remove a name it cannot decode
}

TEST(FolderBookmark, AMissingFolderIsAnError) {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/Saves";
    fs::create_directory(folder);
    auto bookmark = FolderBookmark::create(folder);
    ASSERT_TRUE(bookmark.ok());
    // The parent is still there but holds no folder with the stored identity, so the search for a
    // renamed one must end in an error rather than settle on something else.
    fs::remove(folder);
    auto resolved = FolderBookmark::resolve(*bookmark);
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().domain, FolderBookmark::kErrorDomain);
    EXPECT_EQ(resolved.error().code, FolderBookmark::folderMissing);
}

TEST(FolderBookmark, CreateAndResolveRejectBadInput) {
    QTemporaryDir dir;
    EXPECT_EQ(FolderBookmark::create(dir.path().toStdString() + "/none").error().code, FolderBookmark::folderMissing);
    // An existing path of the wrong kind has its own code, notAFolder, apart from the
    // folderMissing of a path that is not there.
    std::string file = dir.path().toStdString() + "/file.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(FolderBookmark::create(file).error().code, FolderBookmark::notAFolder);
    // Bytes that are not JSON must come back as an error, not as an exception from the parser; the
    // empty bookmark below gets the same code.
    std::string garbage = "not json";
    auto r = FolderBookmark::resolve(std::vector<uint8_t>(garbage.begin(), garbage.end()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, FolderBookmark::invalidData);
    EXPECT_EQ(FolderBookmark::resolve({}).error().code, FolderBookmark::invalidData);
}

TEST(XdgDirs, HonoursTheEnvironment) {
    // Every variable the test touches is guarded before the first change, so later tests see the
    // environment as it was.
    EnvGuard home("HOME"), config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME"), cache("XDG_CACHE_HOME"),
        videos("XDG_VIDEOS_DIR");
    QTemporaryDir dir;
    std::string h = dir.path().toStdString();
    // HOME points into the temporary folder, so the real user's settings and user-dirs.dirs play
    // no part in the defaults checked below.
    setenv("HOME", h.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_VIDEOS_DIR");
    EXPECT_EQ(XdgDirs::home(), h);
    EXPECT_EQ(XdgDirs::configHome(), h + "/.config");
    EXPECT_EQ(XdgDirs::dataHome(), h + "/.local/share");
    EXPECT_EQ(XdgDirs::cacheHome(), h + "/.cache");
    EXPECT_EQ(XdgDirs::videosDir(), h + "/Videos");

    fs::create_directories(h + "/.config");
    // The comment and the entry for another folder must be passed over. From the videos entry the
    // quotes are dropped and $HOME is expanded, so "$HOME/Filme" gives Filme under the temporary
    // home instead of the default Videos.
    std::ofstream(h + "/.config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(XdgDirs::videosDir(), h + "/Filme");

    setenv("XDG_CONFIG_HOME", "/etc/cfg", 1);
    // The closing slash is dropped: "/d/" is given back as "/d".
    setenv("XDG_DATA_HOME", "/d/", 1);
    // The XDG specification has relative paths ignored, so the cache folder falls back to .cache
    // under HOME.
    setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    setenv("XDG_VIDEOS_DIR", "/media/vids", 1);
    EXPECT_EQ(XdgDirs::configHome(), "/etc/cfg");
    EXPECT_EQ(XdgDirs::dataHome(), "/d");
    EXPECT_EQ(XdgDirs::cacheHome(), h + "/.cache");
    EXPECT_EQ(XdgDirs::videosDir(), "/media/vids");
}
