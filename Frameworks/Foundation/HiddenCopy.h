#pragma once
// A copy of a file that reaches its name only whole: written under a hidden name beside its
// destination (".<name>.copy-XXXXXX"), marked in use while it exists (FileInUse), synced, and
// renamed into place without replacing a file there. A copy dropped before it is in place, or
// never made whole (a full disk, a failed sync), is deleted; one left by a killed process keeps
// its hidden name, so nothing reads it as the file it was to become (isLeftover); where the file
// system has neither RENAME_NOREPLACE nor hard links, a kill while it is put in place can also
// leave an empty file under its destination (FileSystem::renameWithoutReplacing).
//
// Threads and ownership: the object owns the hidden file and its mark until putInPlace(); move-only;
// any thread. Errors: domain "Posix", code errno.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::foundation {

class HiddenCopy {
public:
    // Copies `source` (its first `length` bytes when given) beside `destination` and syncs it.
    static Result<HiddenCopy> make(const std::string& source, const std::string& destination,
                                   std::optional<int64_t> length = std::nullopt);
    // True when `name` is such a hidden copy (of any destination).
    static bool isLeftover(const std::string& name);

    // Renames the copy to its destination, never replacing one there (EEXIST); `onReserved` as in
    // FileSystem::renameWithoutReplacing. Syncing the folder afterwards is the caller's
    // (FileSystem::syncFolderOf), once per batch of names.
    Status putInPlace(const FileSystem::ReservationMade& onReserved = {});
    // The copy's identity, which it keeps once in place.
    const FileIdentity& identity() const { return identity_; }

    HiddenCopy(HiddenCopy&& other) noexcept;
    HiddenCopy& operator=(HiddenCopy&& other) noexcept;
    HiddenCopy(const HiddenCopy&) = delete;
    HiddenCopy& operator=(const HiddenCopy&) = delete;
    ~HiddenCopy();

private:
    HiddenCopy(std::string path, std::string destination, std::optional<FileInUse> mark);
    void drop();

    std::string path_;  // empty once in place or moved from
    std::string destination_;
    std::optional<FileInUse> mark_;
    FileIdentity identity_;
};

}  // namespace pelorin::foundation
