// The in-use mark on a file being written: seen from a scan in the same process and in another,
// kept while other descriptors of the file close, gone with its holder (closed or killed), on a
// disk folder and on tmpfs alike; a mark waits out another's momentary check; a sole holder waits
// for the others to let go, up to its patience; a question that cannot be asked is never answered
// "free".
#include "Frameworks/Foundation/FileInUse.h"

#include "support/FlockRefused.h"
#include "support/NoDescriptorLeft.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelorin::foundation;
namespace fs = std::filesystem;

namespace {

struct Place {
    const char* why;
    std::string folder;
};

std::vector<Place> places() {
    std::vector<Place> out{{"a disk folder", pelorin::test::tempFolder("inuse", "disk")}};
    // Temp may sit on tmpfs (an XDG cache there) while Recordings is on disk.
    if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) {
        const std::string shm = "/dev/shm/pelorin-inuse-" + std::to_string(::getpid());
        fs::remove_all(shm);
        fs::create_directories(shm);
        out.push_back({"tmpfs", shm});
    }
    return out;
}

}  // namespace

TEST(FileInUse, AMarkIsSeenUntilItsHolderLetsGo) {
    for (const auto& place : places()) {
        SCOPED_TRACE(place.why);
        const std::string path = place.folder + "/movie.inprogress.mov";
        EXPECT_EQ(FileInUse::use(path), FileUse::free) << "no file: not in use";
        {
            auto writer = FileInUse::mark(path);
            ASSERT_TRUE(writer.ok()) << writer.error().description;
            EXPECT_TRUE(fs::exists(path)) << "created empty";
            auto mover = FileInUse::mark(path);
            EXPECT_TRUE(mover.ok()) << "two holders share the mark";
            // A scan that opens and closes the file (as classic fcntl locks would lose it).
            ::close(::open(path.c_str(), O_RDONLY));
            EXPECT_EQ(FileInUse::use(path), FileUse::inUse);
            EXPECT_EQ(FileInUse::use(path), FileUse::inUse) << "asking does not take the mark away";
            FileInUse moved = std::move(writer).value();
            mover = FileInUse::mark(place.folder + "/other");
            EXPECT_EQ(FileInUse::use(path), FileUse::inUse) << "one holder left";
        }
        EXPECT_EQ(FileInUse::use(path), FileUse::free);
    }
    fs::remove_all("/dev/shm/pelorin-inuse-" + std::to_string(::getpid()));
}

TEST(FileInUse, AMarkEndsWithAKilledProcess) {
    for (const auto& place : places()) {
        SCOPED_TRACE(place.why);
        const std::string path = place.folder + "/killed.inprogress.mov";
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only async-signal-safe calls after fork: the mark is plain open + flock.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
            auto marked = FileInUse::adopt(fd);
            const char ok = marked.ok() ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, '1');
        EXPECT_EQ(FileInUse::use(path), FileUse::inUse) << "held by another process";
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(FileInUse::use(path), FileUse::free) << "a dead writer holds nothing";
    }
    fs::remove_all("/dev/shm/pelorin-inuse-" + std::to_string(::getpid()));
}

namespace {

// Another process's check: the exclusive lock on a description of its own, given back right
// after the writer's mark has met it (a check lasts no longer), however late the writer's next
// try comes on a loaded machine.
std::atomic<int> momentaryCheck{-1};
std::atomic<int> checkMet{0};

int lockEndingTheCheck(int fd, int operation) {
    const int result = ::flock(fd, operation);
    const int err = errno;
    if (result != 0 && err == EWOULDBLOCK && ++checkMet == 1) ::close(momentaryCheck.exchange(-1));
    errno = err;
    return result;
}

}  // namespace

TEST(FileInUse, AMarkWaitsOutAMomentaryCheckButNotALockThatStays) {
    const std::string path = pelorin::test::tempFile("inuse", "checked.inprogress.mov");
    std::ofstream(path) << "movie";
    {
        const int check = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(check, LOCK_EX | LOCK_NB), 0);
        momentaryCheck = check;
        checkMet = 0;
        FileInUse::setLockCallForTesting(&lockEndingTheCheck);
        auto marked = FileInUse::mark(path);
        FileInUse::setLockCallForTesting(nullptr);
        ASSERT_TRUE(marked.ok()) << marked.error().description;
        EXPECT_EQ(checkMet, 1) << "the mark met the check and waited it out";
        EXPECT_EQ(FileInUse::use(path), FileUse::inUse);
    }
    // An exclusive lock that is not given back: the mark gives up and says why.
    const int stays = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(stays, LOCK_EX | LOCK_NB), 0);
    auto marked = FileInUse::mark(path);
    ASSERT_FALSE(marked.ok());
    EXPECT_EQ(marked.error().code, EWOULDBLOCK);
    ::close(stays);
}

namespace {

// The sole holder that lets go once another has found it holding the file.
std::optional<FileInUse> soleHolder;
int soleHolderMet = 0;

int lockLettingTheSoleHolderGo(int fd, int operation) {
    const int result = ::flock(fd, operation);
    const int err = errno;
    if (result != 0 && err == EWOULDBLOCK && soleHolder) {
        ++soleHolderMet;
        soleHolder.reset();
    }
    errno = err;
    return result;
}

}  // namespace

TEST(FileInUse, ASoleHolderWaitsForTheOthersUpToItsPatience) {
    const std::string path = pelorin::test::tempFile("inuse", "pass.lock");
    const auto none = std::chrono::milliseconds(0);
    {
        auto writer = FileInUse::mark(path);
        ASSERT_TRUE(writer.ok()) << writer.error().description;
        auto sole = FileInUse::markSole(path, none);
        ASSERT_FALSE(sole.ok()) << "not alone while a mark stays";
        EXPECT_EQ(sole.error().code, EWOULDBLOCK);
    }
    auto first = FileInUse::markSole(path, none);
    ASSERT_TRUE(first.ok()) << first.error().description;
    EXPECT_EQ(FileInUse::use(path), FileUse::inUse);
    EXPECT_FALSE(FileInUse::markSole(path, none).ok()) << "one sole holder at a time, in one process too";

    soleHolder.emplace(std::move(first).value());
    soleHolderMet = 0;
    FileInUse::setLockCallForTesting(&lockLettingTheSoleHolderGo);
    auto next = FileInUse::markSole(path, std::chrono::minutes(5));
    FileInUse::setLockCallForTesting(nullptr);
    ASSERT_TRUE(next.ok()) << next.error().description;
    EXPECT_EQ(soleHolderMet, 1) << "it found the first holding and waited for it";
}

TEST(FileInUse, AQuestionThatCannotBeAskedIsNeverAnsweredFree) {
    const std::string path = pelorin::test::tempFile("inuse", "unaskable.inprogress.mov");
    std::ofstream(path) << "movie";
    {
        pelorin::test::NoDescriptorLeft full;
        std::string why;
        EXPECT_EQ(FileInUse::use(path, &why), FileUse::unknown) << "no descriptor to ask with";
        EXPECT_EQ(why, std::strerror(EMFILE));
        EXPECT_FALSE(FileInUse::mark(path).ok());
    }
    {
        pelorin::test::FlockRefused refused;
        std::string why;
        EXPECT_EQ(FileInUse::use(path, &why), FileUse::unknown) << "flock refused";
        EXPECT_EQ(why, std::strerror(ENOLCK));
        auto marked = FileInUse::mark(path);
        ASSERT_FALSE(marked.ok());
        EXPECT_EQ(marked.error().code, ENOLCK);
    }
    EXPECT_EQ(FileInUse::use(path), FileUse::free) << "asked again where it can be";
}
