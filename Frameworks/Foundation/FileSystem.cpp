/*
 * Carries out file work through POSIX calls, with errno as the error code of a failed step.
 * atomicWrite fills and syncs a temporary file before a rename gives it the final name, and syncs
 * the folder last, so the order of those steps is what protects the old content.
 * renameWithoutReplacing steps down from renameat2 to link and then to a reserved name, as far as
 * the file system makes it. The hooks for sync, unlink, renameat2 and link, and the umask read
 * once, are shared by the whole process.
 */
#include "Frameworks/Foundation/FileSystem.h"

#include "Frameworks/Foundation/HiddenBeside.h"
#include "Frameworks/Foundation/HiddenCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace pelorin::foundation {
namespace fs = std::filesystem;

namespace {
Error posixError(int err, const std::string& what) {
    return Error{"Posix", err, what + ": " + std::strerror(err)};
}

// Null means the system's own call. Each wrapper below loads its pointer once into a local, so the
// test for null and the call use the same value even if a test changes the hook in between.
std::atomic<int (*)(int)> syncCall{nullptr};
std::atomic<int (*)(const char*)> unlinkCall{nullptr};
std::atomic<int (*)(int, const char*, int, const char*, unsigned)> renameat2Call{nullptr};
std::atomic<int (*)(const char*, const char*)> linkCall{nullptr};

int syncFd(int fd) {
    auto call = syncCall.load();
    return call ? call(fd) : ::fsync(fd);
}

int unlinkPath(const char* path) {
    auto call = unlinkCall.load();
    return call ? call(path) : ::unlink(path);
}

int renameNoReplace(const char* source, const char* destination) {
    auto call = renameat2Call.load();
    return call ? call(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE)
                : ::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE);
}

int linkPath(const char* source, const char* destination) {
    auto call = linkCall.load();
    return call ? call(source, destination) : ::link(source, destination);
}

// link(2) answers these where the file system has no hard links (EOPNOTSUPP is ENOTSUP here).
bool noHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// True while `path` is still the empty file `reserved` was made as.
bool stillReserved(const std::string& path, const struct stat& reserved) {
    // lstat, so a symlink put at the name since then counts as another file rather than as what it
    // points to. The size is compared too: a reservation someone has written into keeps its inode,
    // but must be neither replaced nor deleted.
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == reserved.st_dev && now.st_ino == reserved.st_ino &&
           now.st_size == 0;
}

// Reserves `destination` with an empty file made exclusively (EEXIST when taken), tells
// `onReserved` its identity, then renames `source` over it; a failed step removes the reservation
// while it is still ours.
Status renameOverReservation(const std::string& source, const std::string& destination, const FileSystem::ReservationMade& onReserved) {
    const auto failed = [&](int err) { return posixError(err, "cannot rename " + source + " to " + destination); };
    // Mode 0600 does not reach the final file: the rename drops this inode and `source` brings its
    // own permission bits.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failed(errno);
    struct stat reserved {};
    // Asked of the descriptor, not the name, so the identity is that of the file made here even if
    // the name has changed hands already.
    int err = ::fstat(fd, &reserved) == 0 ? 0 : errno;
    ::close(fd);
    if (err == 0 && onReserved) {
        if (auto told = onReserved({uint64_t(reserved.st_dev), uint64_t(reserved.st_ino)}); !told) {
            if (stillReserved(destination, reserved)) unlinkPath(destination.c_str());
            // The caller gets the error of its own callback back unchanged, and `source` still has
            // its old name.
            return told;
        }
    }
    if (err == 0 && !stillReserved(destination, reserved)) return failed(EEXIST);  // someone else's file now
    if (err == 0 && ::rename(source.c_str(), destination.c_str()) == 0) return okStatus();
    // Taken before stillReserved() runs, whose lstat could overwrite errno. An earlier fstat error
    // is kept as it is.
    if (err == 0) err = errno;
    if (stillReserved(destination, reserved)) unlinkPath(destination.c_str());
    return failed(err);
}

// `flags` serves twice: it opens the path, and O_DIRECTORY in it makes the errors of a file system
// that cannot sync folders count as success. A plain file gets no such leniency.
Status syncOpened(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "cannot open " + path);
    int err = syncFd(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some network and shared-folder file systems cannot sync a folder at all: nothing to wait for.
    if ((flags & O_DIRECTORY) && (err == EINVAL || err == ENOTSUP)) err = 0;
    if (err != 0) return posixError(err, "cannot sync " + path);
    return okStatus();
}

std::string folderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    // A bare name such as "a.txt" has an empty parent, which open() would refuse; it lies in the
    // current folder.
    return folder.empty() ? std::string(".") : folder.string();
}

mode_t currentUmask() {
    // umask can only be read by setting it; done once, early, and restored at once.
    static const mode_t mask = [] {
        // Until the second call puts the old value back, files made by other threads get mask 022.
        // The static's initializer runs once even when several threads come first together; a
        // umask changed later in the process is not noticed.
        mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}
}  // namespace

std::optional<int64_t> FileSystem::freeDiskSpace(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    // Made absolute so that a relative path, too, has ancestors to climb up to the root.
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    for (;;) {
        struct statvfs st {};
        if (::statvfs(p.c_str(), &st) == 0) {
            return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
        }
        // Climbs one level per failed query: with only /a existing, /a/b/c fails, /a/b fails and
        // /a answers. The root has no relative part, so a failure there ends the loop.
        if (!p.has_relative_path() || p == p.parent_path()) return std::nullopt;
        p = p.parent_path();
    }
}

Status FileSystem::atomicWrite(const std::string& path, std::string_view bytes) {
    return atomicWrite(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Status FileSystem::atomicWrite(const std::string& path, std::span<const uint8_t> bytes) {
    fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string tmpl = hiddenBesideTemplate(path, kAtomicWriteKind);
    // mkostemp writes the name it picked into this buffer, so it must be writable and end in a
    // zero byte; from then on name.data() is the real temporary path.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return posixError(errno, "cannot create temporary file in " + folder.string());

    // For failures while `fd` is still open. The error comes in as a value, since close and unlink
    // may change errno.
    auto fail = [&](int err, const std::string& what) -> Status {
        ::close(fd);
        unlinkPath(name.data());
        return posixError(err, what);
    };

    struct stat existing {};
    // mkostemp makes the file 0600 and fchmod does not apply the umask, so the mask is taken off
    // by hand: with umask 022 a new file gets 0666 & ~022 = 0644.
    mode_t mode = (::stat(path.c_str(), &existing) == 0) ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) return fail(errno, "cannot set mode of " + std::string(name.data()));

    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes; `done` moves on by what was taken and the next
        // round sends the rest. Empty input skips the loop and gives an empty file.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, "cannot write " + std::string(name.data()));
        }
        done += static_cast<size_t>(n);
    }
    // Has to come before the rename: otherwise a power loss could leave `path` naming a file whose
    // bytes never reached the disk.
    if (syncFd(fd) != 0) return fail(errno, "cannot sync " + std::string(name.data()));
    // Does not use fail(), which would close the descriptor a second time, when another thread may
    // already have been given its number.
    if (::close(fd) != 0) {
        int err = errno;
        unlinkPath(name.data());
        return posixError(err, "cannot close " + std::string(name.data()));
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        int err = errno;
        unlinkPath(name.data());
        return posixError(err, "cannot rename over " + path);
    }
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        syncFd(dfd);  // best effort: the rename is done either way
        ::close(dfd);
    }
    return okStatus();
}

std::optional<std::string> FileSystem::readText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char chunk[65536];
    // Reads until read() answers 0 instead of trusting a size from stat, so files that report size
    // 0, as those in /proc do, come out whole. An error midway discards what was read.
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::optional<std::vector<uint8_t>> FileSystem::readFile(const std::string& path) {
    auto text = readText(path);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

bool FileSystem::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The answer comes from this check, because create_directories also returns false for a folder
    // that was there before.
    return fs::is_directory(path, ec);
}

Status FileSystem::copyToNewFile(const std::string& source, const std::string& destination, std::optional<int64_t> length) {
    auto copy = HiddenCopy::make(source, destination, length);
    if (!copy) return copy.error();
    if (auto placed = copy.value().putInPlace(); !placed) return placed;
    auto synced = syncFolderOf(destination);
    // Without a synced folder a power loss could drop the new name, and a caller told of success
    // might already have deleted the source. So the copy is taken away and the sync's error
    // returned.
    if (!synced) unlinkPath(destination.c_str());
    return synced;
}

Status FileSystem::renameWithoutReplacing(const std::string& source, const std::string& destination, const ReservationMade& onReserved) {
    if (renameNoReplace(source.c_str(), destination.c_str()) == 0) return okStatus();
    // Only these two errors lead on to the other ways. EEXIST, EXDEV and the rest are final
    // answers, which link or a reservation must not retry.
    if (errno != EINVAL && errno != ENOSYS) return posixError(errno, "cannot rename " + source + " to " + destination);
    // No RENAME_NOREPLACE on this file system: link refuses an existing name too.
    if (linkPath(source.c_str(), destination.c_str()) == 0) {
        ::unlink(source.c_str());
        return okStatus();
    }
    if (!noHardLinks(errno)) return posixError(errno, "cannot rename " + source + " to " + destination);
    return renameOverReservation(source, destination, onReserved);
}

std::optional<FileIdentity> FileSystem::identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

Status FileSystem::syncFile(const std::string& path) { return syncOpened(path, O_RDONLY); }

Status FileSystem::syncFolderOf(const std::string& path) { return syncOpened(folderOf(path), O_RDONLY | O_DIRECTORY); }

Status FileSystem::removeFile(const std::string& path) {
    if (unlinkPath(path.c_str()) != 0) return posixError(errno, "cannot delete " + path);
    return okStatus();
}

// The four hooks are stored one after another, so set them while no other thread is in a file
// call; a default Calls{} restores the system's.
void FileSystem::setCallsForTesting(Calls calls) {
    syncCall = calls.sync;
    unlinkCall = calls.unlink;
    renameat2Call = calls.renameat2;
    linkCall = calls.link;
}

unsigned FileSystem::newFileMode() { return 0666 & ~currentUmask(); }

Result<std::string> FileSystem::keepCorruptCopy(const std::string& path, std::string_view bytes) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + ".corrupt-" + stamp;
    std::string aside = base;
    std::error_code ec;
    // symlink_status makes a dangling symlink count as a taken name. With `base` and "-1" both
    // there, the loop ends at "-2". The check matters because atomicWrite replaces whatever is at
    // the name.
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) aside = base + "-" + std::to_string(n);
    auto written = atomicWrite(aside, bytes);
    if (!written) return written.error();
    return aside;
}

}  // namespace pelorin::foundation
