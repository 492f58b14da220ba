#pragma once
// A mark that a file is being written: a shared flock(2) on an open file description held for
// as long as the writer keeps this object. The kernel drops it when the holder closes it or its
// process ends in any way (kill -9 included), so a mark never outlives its writer. Several holders
// may mark one file at once (the writer and the code that will move it); a reader that wants the
// file for itself asks use(), which tries an exclusive lock and gives it back at once. A writer
// whose mark meets such a check waits it out (a moment, bounded) rather than going unmarked.
//
// flock locks belong to the open file description, so closing another descriptor of the same file
// in this process (a probe, a scan) leaves the mark in place; unlike classic fcntl locks, two
// descriptions in one process conflict too, so a scan in the writer's own process sees the mark.
// Advisory only: a program that does not ask is not stopped. Works on local file systems and on
// tmpfs; where the question cannot be asked (a file system without flock, no descriptor left)
// mark() fails and use() answers unknown, never free.
//
// markSole() takes a file for one holder alone (an exclusive flock), as one pass of work at a time
// across processes needs: it waits for the other holders to let go, up to a given patience.
//
// Threads and ownership: the object owns its descriptor; move-only; any thread.
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <stop_token>
#include <string>

namespace pelorin::foundation {

enum class FileUse { free, inUse, unknown };

class FileInUse {
public:
    // Opens `path` (creating it empty with newFileMode() when it does not exist) and marks it.
    static Result<FileInUse> mark(const std::string& path);
    // Opens `path` as mark() does and takes it for this holder alone, trying again until
    // `patience` has passed while other holders keep it (zero: one try), or until `stop` is
    // asked for. Errors: domain "Posix", EWOULDBLOCK when others still hold it then, ECANCELED
    // when stopped first, else the errno of the open or the lock.
    static Result<FileInUse> markSole(const std::string& path, std::chrono::milliseconds patience, std::stop_token stop = {});
    // Marks the file open as `fd`, which the mark then owns (closed with it).
    static Result<FileInUse> adopt(int fd);
    // Whether some process holds a mark on the file at `path`; a file that is not there is free.
    // Unknown when the lock cannot be tried: `why` (when given) then says what failed.
    static FileUse use(const std::string& path, std::string* why = nullptr);

    // Test hook: the flock(2) this process calls (nullptr: the system's).
    using LockCall = int (*)(int fd, int operation);
    static void setLockCallForTesting(LockCall call);

    FileInUse(FileInUse&& other) noexcept;
    FileInUse& operator=(FileInUse&& other) noexcept;
    FileInUse(const FileInUse&) = delete;
    FileInUse& operator=(const FileInUse&) = delete;
    ~FileInUse();

    int fd() const { return fd_; }

private:
    explicit FileInUse(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace pelorin::foundation
