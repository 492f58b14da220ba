/*
 * Turns a requested file name, folder and format into the full path an export is written to.
 * resolve() settles the base name first, the one step that can fail, then picks the folder and
 * extension, which fall back to defaults, and last looks for an unused name in that folder.
 * Nothing is created or held on disk, so the answer describes the folder only at the moment of the
 * call.
 */
#include "Runner/Capture/ExportOutputPath.h"

#include "Runner/Capture/RecordingFileSession.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace pelorin {

namespace {

Error nameError(const std::string& description) { return Error{"ExportName", 1, description}; }

bool hasControlCharacters(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // As a signed char, a UTF-8 byte of 0x80 or more would be negative and pass for a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool taken(const fs::path& path) {
    std::error_code ec;
    // A dangling link counts: the export never replaces a directory entry.
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

ExportFormat ExportOutputPath::exportFormat(const std::string& format) {
    std::string lower = format;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "mp4") return {"mp4", "MPEG-4"};
    if (lower == "m4v") return {"m4v", "Apple M4V"};
    if (lower == "gif") return {"gif", std::nullopt};
    return {"mov", "QuickTime movie"};
}

std::string ExportOutputPath::folder(const std::optional<std::string>& directoryOverride, const std::string& saveFolder) {
    if (!directoryOverride || directoryOverride->empty()) return saveFolder;
    // A relative override would depend on the process's working directory, so it gives way to the
    // save folder.
    if (!fs::path(*directoryOverride).is_absolute() || hasControlCharacters(*directoryOverride)) return saveFolder;
    return *directoryOverride;
}

Result<std::string> ExportOutputPath::baseName(const std::optional<std::string>& filename) {
    if (!filename || filename->empty()) return std::string(kDefaultBaseName);
    // The extension of its last component goes ("..." leaves "..", refused below), then the
    // whole text becomes one name.
    fs::path withoutExtension(*filename);
    withoutExtension.replace_extension();
    // For example "clips/take.1.mp4" is "clips/take.1" by now and becomes "clips-take.1".
    auto base = RecordingFiles::safeFileName(withoutExtension.string(), kMaxBaseBytes);
    if (!base) return nameError("Invalid export file name");
    return *base;
}

std::string ExportOutputPath::firstFreePath(const std::string& folder, const std::string& base, const std::string& extension) {
    const fs::path dir(folder);
    fs::path candidate = dir / (base + "." + extension);
    for (int n = 1; taken(candidate); ++n) candidate = dir / (base + " (" + std::to_string(n) + ")." + extension);
    return candidate.string();
}

Result<std::string> ExportOutputPath::resolve(const std::optional<std::string>& filename,
                                              const std::optional<std::string>& directoryOverride,
                                              const std::string& saveFolder, const std::string& format) {
    auto base = baseName(filename);
    if (!base) return base.error();
    return firstFreePath(folder(directoryOverride, saveFolder), *base, exportFormat(format).extension);
}

}  // namespace pelorin
