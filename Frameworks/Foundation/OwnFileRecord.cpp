#include "Frameworks/Foundation/OwnFileRecord.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace pelorin::foundation {
namespace {

constexpr const char* kExtension = ".record";

std::string recordPathFor(const std::string& folder, const std::string& path) {
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(path));
    return folder + "/" + name + kExtension;
}

std::optional<FileIdentity> identityAt(int dirfd, const char* path, int flags) {
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_INO | STATX_TYPE | STATX_BTIME, &sx) != 0 || !S_ISREG(sx.stx_mode)) return std::nullopt;
    FileIdentity identity{uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)), uint64_t(sx.stx_ino), 0};
    if (sx.stx_mask & STATX_BTIME) identity.bornNs = int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    return identity;
}

std::optional<RecordedFile> parse(const std::string& record, const std::string& text) {
    RecordedFile file{record, {}, std::nullopt};
    std::optional<uint64_t> device, inode;
    int64_t born = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        try {
            if (key == "path") file.path = value;
            else if (key == "device") device = std::stoull(value);
            else if (key == "inode") inode = std::stoull(value);
            else if (key == "born") born = std::stoll(value);
        } catch (...) {
            return std::nullopt;
        }
    }
    if (file.path.empty() || device.has_value() != inode.has_value()) return std::nullopt;
    if (device) file.made = FileIdentity{*device, *inode, born};
    return file;
}

}  // namespace

Status OwnFileRecord::write() const {
    std::string text = "path\t" + file_.path + "\n";
    if (file_.made)
        text += "device\t" + std::to_string(file_.made->device) + "\ninode\t" + std::to_string(file_.made->inode) + "\nborn\t" +
                std::to_string(file_.made->bornNs) + "\n";
    return FileSystem::atomicWrite(record_, text);
}

Result<OwnFileRecord> OwnFileRecord::begin(const std::string& folder, const std::string& path) {
    FileSystem::createDirectories(folder);
    const std::string record = recordPathFor(folder, path);
    OwnFileRecord own(record, RecordedFile{record, path, std::nullopt});
    if (auto written = own.write(); !written) return written.error();
    if (auto mark = FileInUse::mark(record)) own.mark_ = std::move(mark).value();
    return Result<OwnFileRecord>(std::move(own));
}

Status OwnFileRecord::made(FileIdentity identity) {
    file_.made = identity;
    auto written = write();
    // The new file under the record's name needs a mark of its own.
    if (written) {
        mark_.reset();
        if (auto mark = FileInUse::mark(record_)) mark_ = std::move(mark).value();
    }
    return written;
}

void OwnFileRecord::finish() {
    if (record_.empty()) return;
    FileSystem::removeFile(record_);
    mark_.reset();
    record_.clear();
}

std::vector<RecordedFile> OwnFileRecord::readAll(const std::string& folder) {
    std::vector<RecordedFile> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != kExtension) continue;
        const std::string record = entry.path().string();
        if (auto text = FileSystem::readText(record))
            if (auto file = parse(record, *text)) found.push_back(std::move(*file));
    }
    return found;
}

bool OwnFileRecord::isRecordedFile(const RecordedFile& file) {
    const auto identity = FileIdentity::ofPath(file.path);
    if (!identity) return false;
    if (file.made) return identity->sameFileAs(*file.made);
    // Made, or not, before its identity was noted: nothing was written to it yet.
    struct stat st {};
    return ::lstat(file.path.c_str(), &st) == 0 && st.st_size == 0;
}

std::optional<FileIdentity> FileIdentity::ofOpenFile(int fd) { return identityAt(fd, "", AT_EMPTY_PATH); }

std::optional<FileIdentity> FileIdentity::ofPath(const std::string& path) {
    return identityAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

}  // namespace pelorin::foundation
