#pragma once
// The Linux stand-in for a security-scoped folder bookmark: a small JSON document (the bytes
// stored as "data", e.g. under "saveFolderBookmark") with the folder's absolute path and its
// identity (device and inode numbers):
//   {"type":"pelorin.folderBookmark","version":1,"path":"/home/u/Videos","device":2049,"inode":1234}
//
// resolve():
//   - the path still holds the same folder          -> {path, isStale=false}
//   - the path holds another folder (other identity) -> {path, isStale=true}
//   - nothing (or a non-folder) is at the path, but the original folder was renamed or moved
//     within the same parent folder                  -> {new path, isStale=true}
//   - otherwise                                       -> Error folderMissing
//   - bytes that are not such a document              -> Error invalidData
// A stale result should be refreshed by creating a new bookmark from the resolved path.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::foundation {

struct FolderBookmark {
    static constexpr const char* kErrorDomain = "FolderBookmark";
    enum ErrorCode : int { invalidData = 1, folderMissing = 2, notAFolder = 3 };

    struct Resolved {
        std::string path;
        bool isStale = false;
    };

    // Errors: folderMissing when nothing is at `path`, notAFolder when it is not a folder.
    static Result<std::vector<uint8_t>> create(const std::string& path);
    static Result<Resolved> resolve(const std::vector<uint8_t>& bytes);
};

}  // namespace pelorin::foundation
