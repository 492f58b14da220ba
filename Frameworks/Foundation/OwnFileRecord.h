#pragma once
// The record of one hidden file this program makes in a folder that is not its own (an export's
// output beside its final name in a folder the user chose): it is what lets a later start delete
// that file when a kill left it, and nothing else. The record is written whole (atomicWrite) in
// the program's records folder before the file is made, marked in use while its maker lives, and
// given the made file's identity (FileIdentity) at once; it goes once the file has its final name
// or is gone. A file is the recorded one only while its identity matches the record's, or, made
// before the identity could be written, while it is still empty (isRecordedFile).
// One file per record, "<hash of the path>.record": "path\t<path>\n" and, once made,
// "device\t<st_dev>\ninode\t<st_ino>\n".
//
// Threads and ownership: the object owns its record file and its mark; move-only; any thread.
// Errors: domain "Posix", code errno.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::foundation {

struct RecordedFile {
    std::string record;                  // the record's own path
    std::string path;                    // the file it names
    std::optional<FileIdentity> made;    // none: the record was written, the file maybe not made yet
};

class OwnFileRecord {
public:
    // Writes the record of the file about to be made at `path` into `folder` and marks it while
    // this object lives.
    static Result<OwnFileRecord> begin(const std::string& folder, const std::string& path);
    // Notes the identity of the file made at the record's path.
    Status made(FileIdentity identity);
    // Deletes the record: the file has its final name, or is gone.
    void finish();

    // Every readable record in `folder`; one that cannot be read is skipped.
    static std::vector<RecordedFile> readAll(const std::string& folder);
    // True when the file at `file.path` is the one the record names (see above).
    static bool isRecordedFile(const RecordedFile& file);

    OwnFileRecord(OwnFileRecord&&) noexcept = default;
    OwnFileRecord& operator=(OwnFileRecord&&) noexcept = default;
    ~OwnFileRecord() = default;  // a record not finished stays for the next start

private:
    OwnFileRecord(std::string record, RecordedFile file) : record_(std::move(record)), file_(std::move(file)) {}
    Status write() const;

    std::string record_;
    RecordedFile file_;
    std::optional<FileInUse> mark_;
};

}  // namespace pelorin::foundation
