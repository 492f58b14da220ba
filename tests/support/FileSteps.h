#pragma once
// Watches the fsync(2), unlink(2) and renameat2(2) calls of FileSystem's file steps while the
// object lives: each is recorded in order as "sync <path>", "unlink <path>" or "rename <the
// destination>" (paths made canonical), and the
// syncs of one path can be made to fail with EIO, or those of every folder with a chosen error.
// A copy is synced under its hidden name (HiddenCopy): syncedCopy() and failSyncOf() see it as
// the file it becomes. The calls themselves stay real; renameat2(2) and link(2) pass through too,
// unless refused as a file system without RENAME_NOREPLACE and hard links refuses them.
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin::test {

class FileSteps {
public:
    FileSteps() {
        reset();
        foundation::FileSystem::setCallsForTesting({&sync, &unlink, &renameat2, &link});
    }
    ~FileSteps() {
        foundation::FileSystem::setCallsForTesting({});
        reset();
    }
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;

    static std::string synced(const std::string& path) { return "sync " + canonical(path); }
    static std::string unlinked(const std::string& path) { return "unlink " + canonical(path); }
    static std::string renamedTo(const std::string& path) { return "rename " + canonical(path); }
    // Where the copy that becomes `path` was first synced under its hidden name; -1 when never.
    long indexOfSyncedCopy(const std::string& path) const {
        const auto all = steps();
        const std::string wanted = canonical(path);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind("sync ", 0) == 0 && becomes(all[i].substr(5)) == wanted && all[i].substr(5) != wanted) return long(i);
        return -1;
    }

    // Every later sync of `path` fails with EIO.
    void failSyncOf(const std::string& path) {
        std::lock_guard lock(mutex());
        failing() = canonical(path);
    }
    // Every later sync of a folder fails with `error`, as on a file system that cannot sync one.
    void failFolderSyncsWith(int error) {
        std::lock_guard lock(mutex());
        folderError() = error;
    }
    // Every later RENAME_NOREPLACE fails with EINVAL and every link with EPERM, as on some FUSE
    // and network file systems.
    void refuseNoReplaceAndLinks() {
        std::lock_guard lock(mutex());
        refusing() = true;
    }
    std::vector<std::string> steps() const {
        std::lock_guard lock(mutex());
        return recorded();
    }
    // Where `step` was first taken; -1 when it never was.
    long indexOf(const std::string& step) const {
        const auto all = steps();
        const auto it = std::find(all.begin(), all.end(), step);
        return it == all.end() ? -1 : long(it - all.begin());
    }

private:
    static std::string canonical(const std::string& path) {
        std::error_code ec;
        const auto c = std::filesystem::weakly_canonical(path, ec);
        return ec ? path : c.string();
    }
    // The file a hidden copy at `path` becomes; `path` itself for any other file.
    static std::string becomes(const std::string& path) {
        const std::filesystem::path p(path);
        const std::string name = p.filename().string();
        if (!foundation::HiddenCopy::isLeftover(name)) return path;
        const auto end = name.rfind(".copy-");
        return (p.parent_path() / name.substr(1, end - 1)).string();
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& recorded() {
        static std::vector<std::string> r;
        return r;
    }
    static std::string& failing() {
        static std::string f;
        return f;
    }
    static int& folderError() {
        static int e = 0;
        return e;
    }
    static bool& refusing() {
        static bool r = false;
        return r;
    }
    static void reset() {
        std::lock_guard lock(mutex());
        recorded().clear();
        failing().clear();
        folderError() = 0;
        refusing() = false;
    }
    static bool isFolder(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    }
    static int sync(int fd) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        const std::string path = n > 0 ? std::string(target, size_t(n)) : std::string("?");
        {
            std::lock_guard lock(mutex());
            recorded().push_back("sync " + path);
            if (!failing().empty() && (failing() == path || failing() == becomes(path))) {
                errno = EIO;
                return -1;
            }
            if (folderError() != 0 && isFolder(fd)) {
                errno = folderError();
                return -1;
            }
        }
        return ::fsync(fd);
    }
    static int unlink(const char* path) {
        {
            std::lock_guard lock(mutex());
            recorded().push_back("unlink " + canonical(path));
        }
        return ::unlink(path);
    }
    static bool refusingNow() {
        std::lock_guard lock(mutex());
        return refusing();
    }
    static int renameat2(int sourceDir, const char* source, int destinationDir, const char* destination, unsigned flags) {
        {
            std::lock_guard lock(mutex());
            recorded().push_back("rename " + canonical(destination));
        }
        if ((flags & RENAME_NOREPLACE) && refusingNow()) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat2(sourceDir, source, destinationDir, destination, flags);
    }
    static int link(const char* source, const char* destination) {
        if (refusingNow()) {
            errno = EPERM;
            return -1;
        }
        return ::link(source, destination);
    }
};

}  // namespace pelorin::test
