#pragma once
// File helpers shared by the native code.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::foundation {

// Which file a name holds (st_dev, st_ino): a file keeps it through renames, a copy has its own.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileSystem {
    // Bytes available to an unprivileged user (statvfs f_bavail * f_frsize) on the file system
    // holding `path`, or of its nearest existing ancestor when `path` does not exist yet.
    // No value when nothing along the path can be queried.
    static std::optional<int64_t> freeDiskSpace(const std::string& path);

    // Writes `bytes` to `path` atomically: a temporary file in the same folder, written in
    // full, fsync'ed, renamed over `path`, then the folder is fsync'ed. Readers see either the
    // old or the new content, never a torn file. An existing file's permission bits are kept;
    // a new file gets 0666 & ~umask. The folder must exist. Errors: domain "Posix", code errno.
    static Status atomicWrite(const std::string& path, std::span<const uint8_t> bytes);
    static Status atomicWrite(const std::string& path, std::string_view bytes);

    // Whole-file reads (opened close-on-exec); no value when the file cannot be opened or read.
    static std::optional<std::vector<uint8_t>> readFile(const std::string& path);
    static std::optional<std::string> readText(const std::string& path);

    // The permission bits a user's new file gets: 0666 less the process's umask.
    static unsigned newFileMode();

    // mkdir -p; true when the folder exists afterwards.
    static bool createDirectories(const std::string& path);

    // Copies `source` (its first `length` bytes when given) into the new file `destination` (never
    // replacing one: EEXIST): the copy is written and synced under a hidden name beside it
    // (HiddenCopy), renamed into place, then its folder is synced (as syncFolderOf does). The
    // name never holds a partial copy; once this succeeds the source may go, a power loss keeps
    // the whole copy. A copy that fails at any step (a full disk, a failed sync) is removed.
    // Errors: domain "Posix", code errno.
    static Status copyToNewFile(const std::string& source, const std::string& destination,
                                std::optional<int64_t> length = std::nullopt);
    // fsync(2) of the file at `path`; of the folder that holds `path`, where a folder that cannot
    // be synced (EINVAL, ENOTSUP: some network and shared-folder file systems) counts as synced.
    static Status syncFile(const std::string& path);
    static Status syncFolderOf(const std::string& path);
    // Renames `source` to `destination` unless a file is there (EEXIST); where the file system
    // cannot refuse in the rename itself (no RENAME_NOREPLACE: EINVAL, ENOSYS), a link and an
    // unlink do it; where it has no hard links either (EPERM, EOPNOTSUPP, ENOSYS: some FUSE and
    // network file systems), the name is reserved with an empty file made exclusively
    // (O_CREAT|O_EXCL) and `source` is renamed over that reservation. The name never holds part of
    // `source`, but a kill between the reservation and the rename leaves an empty file under it:
    // `onReserved` is told the reservation's identity before the rename, so a caller can remember
    // it; its failure ends the step before the rename. The reservation is checked to be still ours
    // (the same inode, empty) right before the rename; a rename that fails removes it while it is.
    using ReservationMade = std::function<Status(const FileIdentity&)>;
    static Status renameWithoutReplacing(const std::string& source, const std::string& destination,
                                         const ReservationMade& onReserved = {});
    // The identity of the file at `path` itself (lstat), when there is one.
    static std::optional<FileIdentity> identityOf(const std::string& path);
    // unlink(2) of `path`.
    static Status removeFile(const std::string& path);

    // Test hook: the fsync(2) and unlink(2) that the steps above and atomicWrite call, and the
    // renameat2(2) and link(2) of renameWithoutReplacing (nullptr: the system's), so a test can see
    // their order or make one fail.
    struct Calls {
        int (*sync)(int fd) = nullptr;
        int (*unlink)(const char* path) = nullptr;
        int (*renameat2)(int sourceDir, const char* source, int destinationDir, const char* destination,
                         unsigned flags) = nullptr;
        int (*link)(const char* source, const char* destination) = nullptr;
    };
    static void setCallsForTesting(Calls calls);

    // Keeps `bytes` (the unreadable content of the file at `path`) as a new file beside it,
    // "<path>.corrupt-<UTC time>" (plus "-<n>" when that name is taken). Gives the copy's path.
    static Result<std::string> keepCorruptCopy(const std::string& path, std::string_view bytes);
};

}  // namespace pelorin::foundation
