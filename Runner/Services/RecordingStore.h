#pragma once
// RecordingStore: the Recordings folder as a whole: the raw movies with their sidecars, the
// start-up scan for the log, deleting a recording, and the clean-up after an export.
// Holds no state; runs on the global utility queue (never the main thread); touches only the
// file system and the logger. Log category "RecordingStore".
#include "Runner/Metadata/RecordingMetadata.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct RecordingInfo {
    std::string rawURL;
    std::string cursorURL;
    std::string metaURL;
    bool hasCursor = false;
    bool hasMeta = false;
    std::optional<std::chrono::system_clock::time_point> createdAt;
    std::optional<RecordingMetadata> metadata;
};

struct ScanResult {
    int totalCount = 0;
    int completeCount = 0;
    int orphanedCount = 0;
    std::optional<std::chrono::system_clock::time_point> oldestDate;
    uint64_t totalSizeBytes = 0;
    std::vector<RecordingInfo> recordings;
};

class RecordingStore {
public:
    // The workspace to look at; empty means AppPaths::recordingsWorkspace() at each call.
    explicit RecordingStore(std::string workspace = {});

    std::vector<RecordingInfo> listRecordings() const;  // ".mov" in any case, newest first
    RecordingInfo recordingInfo(const std::string& rawURL) const;
    static std::optional<std::chrono::system_clock::time_point> creationDate(const std::string& path);
    ScanResult scan() const;
    void logWorkspaceScan() const;
    static std::string oldestRecordingText(const ScanResult& result,
                                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                           const std::string& locale = "en");
    bool deleteRecording(const std::string& rawURL) const;
    // After an export to `exportedPath`: deletes the recording at `rawURL` (inside the workspace
    // only, unless kept) once the export and its folder are synced to the disk; keeps it, with a
    // warning, when they cannot be, and gives that failure of the sync.
    Status cleanupAfterExport(const std::string& rawURL, const std::string& exportedPath, bool keepOriginals) const;

    // "Zero KB", "512 bytes", "12 KB", "3.4 MB", "1.25 GB" (decimal units, as a file browser
    // shows), in the locale's words and digits; the scan log uses the user's locale.
    static std::string byteCountText(uint64_t bytes, const std::string& locale = "en");
    // "3 days ago", "in 2 hours", "now", in the locale's words.
    static std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                                        const std::string& locale = "en");

private:
    std::string workspace() const;
    std::string workspace_;
};

// Deletes the entries of the Temp folder whose names contain ".inprogress." and which were
// last modified more than `maxAge` before now, except an in-progress movie that may hold a
// picture (one that cannot be read included), the files that belong to it, and those of a movie
// moved into `recordingsFolder` (see InterruptedRecordings.h). Returns the number deleted; logs
// each failure and, when any were deleted, "Removed stale in-progress files on startup" (category
// "Facade").
int removeStaleInProgressFiles(const std::string& tempFolder, const std::string& recordingsFolder,
                               std::chrono::seconds maxAge = std::chrono::seconds(604800));

}  // namespace pelorin
