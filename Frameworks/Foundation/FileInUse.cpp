#include "Frameworks/Foundation/FileInUse.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace pelorin::foundation {
namespace {

// A check holds the exclusive lock only while it opens, tries and closes; a writer waits that
// long and more, but never long enough to stall the thread it runs on.
constexpr auto kMarkPatience = std::chrono::milliseconds(250);
constexpr auto kMarkRetryPause = std::chrono::milliseconds(1);
// A sole holder keeps the file for a whole pass of work: no need to ask often.
constexpr auto kSoleRetryPause = std::chrono::milliseconds(10);

std::atomic<FileInUse::LockCall> lockCall{nullptr};

Error markError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

int flockRetrying(int fd, int operation) {
    const FileInUse::LockCall call = lockCall.load();
    int r;
    do r = call ? call(fd, operation) : ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// Tries `operation` (non-blocking) until it succeeds, fails otherwise than by others' locks,
// `patience` has passed or `stop` is asked for; 0, ECANCELED when stopped, or the errno of the
// last try.
int lockWaitingOutOthers(int fd, int operation, std::chrono::milliseconds patience, std::chrono::milliseconds pause,
                         const std::stop_token& stop = {}) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (flockRetrying(fd, operation | LOCK_NB) == 0) return 0;
        const int err = errno;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) return err;
        if (stop.stop_requested()) return ECANCELED;
        std::this_thread::sleep_for(pause);
    }
}

int openCreating(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, FileSystem::newFileMode());
}

}  // namespace

Result<FileInUse> FileInUse::mark(const std::string& path) {
    const int fd = openCreating(path);
    if (fd < 0) return markError(errno, "Cannot open " + path);
    return adopt(fd);
}

Result<FileInUse> FileInUse::markSole(const std::string& path, std::chrono::milliseconds patience, std::stop_token stop) {
    const int fd = openCreating(path);
    if (fd < 0) return markError(errno, "Cannot open " + path);
    if (const int err = lockWaitingOutOthers(fd, LOCK_EX, patience, kSoleRetryPause, stop); err != 0) {
        ::close(fd);
        return markError(err, "Cannot take " + path + " alone");
    }
    return FileInUse(fd);
}

Result<FileInUse> FileInUse::adopt(int fd) {
    if (const int err = lockWaitingOutOthers(fd, LOCK_SH, kMarkPatience, kMarkRetryPause); err != 0) {
        ::close(fd);
        return markError(err, "Cannot mark a file in use");
    }
    return FileInUse(fd);
}

FileUse FileInUse::use(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    int err = 0;
    if (fd < 0) {
        err = errno;
        if (err == ENOENT) return FileUse::free;
    } else {
        if (flockRetrying(fd, LOCK_EX | LOCK_NB) != 0) err = errno;
        ::close(fd);  // gives the trial lock back
        if (err == 0) return FileUse::free;
        if (err == EWOULDBLOCK) return FileUse::inUse;
    }
    if (why) *why = std::strerror(err);
    return FileUse::unknown;
}

void FileInUse::setLockCallForTesting(LockCall call) { lockCall.store(call); }

FileInUse::FileInUse(FileInUse&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileInUse& FileInUse::operator=(FileInUse&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}

FileInUse::~FileInUse() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pelorin::foundation
