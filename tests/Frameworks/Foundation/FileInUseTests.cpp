// The in-use mark on a file being written: seen from a scan in the same process and in another,
// kept while other descriptors of the file close, gone with its holder (closed or killed), on a
// disk folder and on tmpfs alike.
#include "Frameworks/Foundation/FileInUse.h"

#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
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
        EXPECT_FALSE(FileInUse::isInUse(path)) << "no file: not in use";
        {
            auto writer = FileInUse::mark(path);
            ASSERT_TRUE(writer.ok()) << writer.error().description;
            EXPECT_TRUE(fs::exists(path)) << "created empty";
            auto mover = FileInUse::mark(path);
            EXPECT_TRUE(mover.ok()) << "two holders share the mark";
            // A scan that opens and closes the file (as classic fcntl locks would lose it).
            ::close(::open(path.c_str(), O_RDONLY));
            EXPECT_TRUE(FileInUse::isInUse(path));
            EXPECT_TRUE(FileInUse::isInUse(path)) << "asking does not take the mark away";
            FileInUse moved = std::move(writer).value();
            mover = FileInUse::mark(place.folder + "/other");
            EXPECT_TRUE(FileInUse::isInUse(path)) << "one holder left";
        }
        EXPECT_FALSE(FileInUse::isInUse(path));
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
        EXPECT_TRUE(FileInUse::isInUse(path)) << "held by another process";
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_FALSE(FileInUse::isInUse(path)) << "a dead writer holds nothing";
    }
    fs::remove_all("/dev/shm/pelorin-inuse-" + std::to_string(::getpid()));
}
