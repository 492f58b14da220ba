#pragma once
// A small file system of its own (tmpfs, mounted for the test in the program's own mount
// namespace; needs root with CAP_SYS_ADMIN) that a filler file keeps full: every write past what
// was left free fails with ENOSPC until the filler goes; or one made read-only.
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace pelorin::test {

class SmallDisk {
public:
    // Mounts a tmpfs of `megabytes` on `folder` (made when missing), with room for `inodes`
    // files and folders when given. Never outside the program's own mount namespace, where a
    // killed program would leave it mounted; why() then tells what was refused.
    SmallDisk(std::string folder, int megabytes, int inodes = 0) : folder_(std::move(folder)) {
        if (!privateMountsRefused().empty()) {
            why_ = privateMountsRefused();
            return;
        }
        std::filesystem::create_directories(folder_);
        std::string options = "size=" + std::to_string(megabytes) + "m";
        if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
        else why_ = "mounting a tmpfs on " + folder_ + " failed: " + errnoText(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& folder() const { return folder_; }

    uint64_t freeBytes() const {
        struct statvfs s {};
        ::statvfs(folder_.c_str(), &s);
        return uint64_t(s.f_bavail) * s.f_frsize;
    }
    // Fills the disk but for `leaveBytes` (rounded to the file system's pages).
    void fill(uint64_t leaveBytes) {
        const std::string path = folder_ + "/filler";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::vector<char> block(64 * 1024, 'f');
        while (freeBytes() > leaveBytes) {
            const size_t n = std::min<uint64_t>(block.size(), freeBytes() - leaveBytes);
            if (::write(fd, block.data(), n) <= 0) break;
        }
        ::close(fd);
    }
    // Frees what fill() took.
    void unfill() { std::filesystem::remove(folder_ + "/filler"); }
    // Remounts it read-only, as the kernel does after a file-system error (every write, cut or
    // deletion fails with EROFS), or writable again; false when the remount failed.
    bool setReadOnly(bool readOnly) {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace pelorin::test
