#include "Frameworks/Foundation/FileInUse.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace pelorin::foundation {
namespace {

Error markError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

int flockRetrying(int fd, int operation) {
    int r;
    do r = ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

Result<FileInUse> FileInUse::mark(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, FileSystem::newFileMode());
    if (fd < 0) return markError(errno, "Cannot open " + path);
    return adopt(fd);
}

Result<FileInUse> FileInUse::adopt(int fd) {
    if (flockRetrying(fd, LOCK_SH | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return markError(err, "Cannot mark a file in use");
    }
    return FileInUse(fd);
}

bool FileInUse::isInUse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = flockRetrying(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // gives the trial lock back
    return held;
}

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
