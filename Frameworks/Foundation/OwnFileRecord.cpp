/*
 * Keeps a small text record on disk that ties a path to a device and inode pair. An object goes
 * through begin(), which writes the path alone, made(), which rewrites the record with the
 * identity, and finish(), which deletes it. After a restart, readAll() parses the records still
 * there and isRecordedFile() compares each one with what lstat finds at its path.
 */
#include "Frameworks/Foundation/OwnFileRecord.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace pelorin::foundation {
namespace {

constexpr const char* kExtension = ".record";

// The same path gives the same name within a run, so a second begin() for it replaces the first
// record. Readers go by the extension and take the path from the text, so they don't depend on the
// hash.
std::string recordPathFor(const std::string& folder, const std::string& path) {
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(path));
    return folder + "/" + name + kExtension;
}

std::optional<RecordedFile> parse(const std::string& record, const std::string& text) {
    RecordedFile file{record, {}, std::nullopt};
    std::optional<uint64_t> device, inode;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The first tab ends the key, so a path that contains tabs is kept whole.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        try {
            if (key == "path") file.path = value;
            else if (key == "device") device = std::stoull(value);
            else if (key == "inode") inode = std::stoull(value);
        } catch (...) {
            return std::nullopt;
        }
    }
    // Half an identity rejects the record: a device without an inode would otherwise pass for a
    // file not yet made.
    if (file.path.empty() || device.has_value() != inode.has_value()) return std::nullopt;
    if (device) file.made = FileIdentity{*device, *inode};
    return file;
}

}  // namespace

Status OwnFileRecord::write() const {
    std::string text = "path\t" + file_.path + "\n";
    if (file_.made)
        text += "device\t" + std::to_string(file_.made->device) + "\ninode\t" + std::to_string(file_.made->inode) + "\n";
    return FileSystem::atomicWrite(record_, text);
}

Result<OwnFileRecord> OwnFileRecord::begin(const std::string& folder, const std::string& path) {
    FileSystem::createDirectories(folder);
    const std::string record = recordPathFor(folder, path);
    OwnFileRecord own(record, RecordedFile{record, path, std::nullopt});
    if (auto written = own.write(); !written) return written.error();
    // A mark that cannot be had is no error; the record is on disk and begin() still succeeds.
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

// The record goes before its mark, so it is not left on disk unmarked in between. Clearing the
// name turns a second call into a no-op.
void OwnFileRecord::finish() {
    if (record_.empty()) return;
    FileSystem::removeFile(record_);
    mark_.reset();
    record_.clear();
}

std::vector<RecordedFile> OwnFileRecord::readAll(const std::string& folder) {
    std::vector<RecordedFile> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != kExtension) continue;
        const std::string record = entry.path().string();
        if (auto text = FileSystem::readText(record))
            if (auto file = parse(record, *text)) found.push_back(std::move(*file));
    }
    return found;
}

bool OwnFileRecord::isRecordedFile(const RecordedFile& file) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link now at the path is refused rather than
    // judged by its target.
    if (::lstat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (file.made) return *file.made == FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return st.st_size == 0;  // made, or not, before its identity was noted: nothing written to it yet
}

}  // namespace pelorin::foundation
