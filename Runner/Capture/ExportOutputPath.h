#pragma once
// Where an export is written. The folder is the given override when it is an absolute path,
// else the save folder. The base name is the given file name (else "processed") without its
// own extension; it comes from outside, so separators, NUL and control characters become "-",
// a name that is then "", "." or ".." is refused, and it is capped so that every name the
// export may use (a counter, the hidden working file) fits the file system. The output is the
// first free name among "base.ext", "base (1).ext", "base (2).ext", ... directly inside the
// folder.
//
// Stateless; safe on any thread. Looks at the file system only to find a free name.
#include "Frameworks/Foundation/Result.h"

#include <optional>
#include <string>

namespace pelorin {

struct ExportFormat {
    std::string extension;                 // "mp4", "m4v", "mov" or "gif"
    std::optional<std::string> fileType;   // none for "gif": the exporter picks the type
};

struct ExportOutputPath {
    static constexpr const char* kDefaultBaseName = "processed";
    // Longest base name in bytes: leaves room for " (n)", the extension and the hidden working
    // file's affixes within the 255-byte name limit.
    static constexpr size_t kMaxBaseBytes = 180;

    // The lower-cased format's extension and file type; anything unknown is a QuickTime movie.
    static ExportFormat exportFormat(const std::string& format);
    // The folder of the export (see above).
    static std::string folder(const std::optional<std::string>& directoryOverride, const std::string& saveFolder);
    // The base name (see above); an error for a refused name.
    static Result<std::string> baseName(const std::optional<std::string>& filename);
    // The first free "base.ext" / "base (n).ext" in the folder.
    static std::string firstFreePath(const std::string& folder, const std::string& base, const std::string& extension);
    // All of the above.
    static Result<std::string> resolve(const std::optional<std::string>& filename,
                                       const std::optional<std::string>& directoryOverride,
                                       const std::string& saveFolder, const std::string& format);
};

}  // namespace pelorin
