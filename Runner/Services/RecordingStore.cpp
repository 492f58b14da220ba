/*
 * Lists the movies of one folder with their sidecars, adds them up for the log, and deletes
 * recordings, the originals of an export and old in-progress files. recordingInfo is the base:
 * listRecordings calls it for each movie, scan totals that list, and logWorkspaceScan writes the
 * totals out. Nothing is cached, so each call reads the folder again, and a folder that cannot be
 * opened counts as an empty one. Deletion runs the other way, from cleanupAfterExport through
 * deleteRecording, and only after the export has been synced.
 */
#include "Runner/Services/RecordingStore.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/LocaleText.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/FilesBeingWritten.h"
#include "Runner/Services/InterruptedRecordings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace pelorin {
namespace {

constexpr const char* kCategory = "RecordingStore";

// An error while looking counts as absent, and so does a symbolic link whose target is gone,
// because the link is followed.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A file that vanished since it was listed counts as 0 bytes. On an error file_size gives the
// largest value of its type, which would wrap the sum in scan if it were added.
uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// The cast to unsigned char matters: tolower is undefined for negative values, and the bytes of a
// non-ASCII name are negative where char is signed.
std::string lowered(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps the part below a second: 100 s and 500000000 ns give 100.5 s after the epoch. Empty when
// stat fails, so the caller decides what an unknown age means.
std::optional<Clock::time_point> modificationDate(const fs::directory_entry& entry) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0) return std::nullopt;
    return Clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

// The file goes first and its folder second, and success needs both: the first sync secures the
// content, the second the name that leads to it.
Status syncedToDisk(const std::string& path) {
    if (auto synced = foundation::FileSystem::syncFile(path); !synced) return synced;
    return foundation::FileSystem::syncFolderOf(path);
}

}  // namespace

RecordingStore::RecordingStore(std::string workspace) : workspace_(std::move(workspace)) {}

std::string RecordingStore::workspace() const { return workspace_.empty() ? AppPaths::recordingsWorkspace() : workspace_; }

// The kernel sets the STATX_BTIME bit in stx_mask only when the file system gave a birth time.
// Without that test a missing time would be taken for a real date.
std::optional<Clock::time_point> RecordingStore::creationDate(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return Clock::time_point(std::chrono::seconds(sx.stx_btime.tv_sec)) +
               std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(sx.stx_btime.tv_nsec));
    return std::nullopt;
}

// hasCursor and hasMeta tell only that the files exist. A metadata sidecar that cannot be read
// leaves hasMeta true and metadata empty, and scan still counts it as present.
RecordingInfo RecordingStore::recordingInfo(const std::string& rawURL) const {
    RecordingInfo info;
    info.rawURL = rawURL;
    info.cursorURL = AppPaths::replacingExtension(rawURL, "cursor.json");
    info.metaURL = AppPaths::replacingExtension(rawURL, "meta.json");
    info.hasCursor = fileExists(info.cursorURL);
    info.hasMeta = fileExists(info.metaURL);
    info.createdAt = creationDate(rawURL);
    if (info.hasMeta) {
        auto m = readRecordingMetadataFile(info.metaURL);
        if (m) info.metadata = m.value();
    }
    return info;
}

std::vector<RecordingInfo> RecordingStore::listRecordings() const {
    std::vector<RecordingInfo> out;
    std::error_code ec;
    fs::directory_iterator it(workspace(), ec);
    if (ec) return out;
    for (const auto& entry : it) {
        if (lowered(entry.path().extension().string()) != ".mov") continue;
        out.push_back(recordingInfo(entry.path().string()));
    }
    // A movie without a creation date sorts as the earliest time possible, so it lands at the end:
    // dates 5, none, 9 become 9, 5, none. Movies with equal dates keep the order in which the
    // folder gave them.
    std::stable_sort(out.begin(), out.end(), [](const RecordingInfo& a, const RecordingInfo& b) {
        return a.createdAt.value_or(Clock::time_point::min()) > b.createdAt.value_or(Clock::time_point::min());
    });
    return out;
}

ScanResult RecordingStore::scan() const {
    ScanResult r;
    r.recordings = listRecordings();
    for (const auto& rec : r.recordings) {
        r.totalSizeBytes += fileSize(rec.rawURL);
        if (rec.hasCursor) r.totalSizeBytes += fileSize(rec.cursorURL);
        if (rec.hasMeta) r.totalSizeBytes += fileSize(rec.metaURL);
        // Each recording goes into exactly one of the two counts, so they add up to totalCount. A
        // movie of 100 bytes with only a cursor sidecar of 20 adds 120 bytes and one orphan.
        if (rec.hasCursor && rec.hasMeta) ++r.completeCount;
        else ++r.orphanedCount;
        // Undated movies are passed over, so oldestDate stays empty when no movie has a date.
        if (rec.createdAt && (!r.oldestDate || *rec.createdAt < *r.oldestDate)) r.oldestDate = rec.createdAt;
    }
    r.totalCount = static_cast<int>(r.recordings.size());
    return r;
}

std::string RecordingStore::byteCountText(uint64_t bytes, const std::string& locale) {
    return foundation::fileSizeText(bytes, locale);
}

std::string RecordingStore::relativeDateText(Clock::time_point date, Clock::time_point now, const std::string& locale) {
    return foundation::relativeTimeText(date, now, locale);
}

std::string RecordingStore::oldestRecordingText(const ScanResult& result, Clock::time_point now, const std::string& locale) {
    return result.oldestDate ? relativeDateText(*result.oldestDate, now, locale) : "none";
}

// One scan feeds both the summary and the warnings, so the number of warnings equals the orphaned
// count even if the folder changes meanwhile.
void RecordingStore::logWorkspaceScan() const {
    const auto r = scan();
    const std::string locale = foundation::userLocaleName();
    NativeLogger::info(kCategory, "Workspace scan complete",
                       {{"totalRecordings", r.totalCount},
                        {"completeRecordings", r.completeCount},
                        {"orphanedRecordings", r.orphanedCount},
                        {"totalSize", byteCountText(r.totalSizeBytes, locale)},
                        {"oldestRecording", oldestRecordingText(r, Clock::now(), locale)},
                        {"workspacePath", workspace()}});
    for (const auto& rec : r.recordings) {
        if (rec.hasCursor && rec.hasMeta) continue;
        NativeLogger::warning(kCategory, "Orphaned recording found",
                              {{"file", fs::path(rec.rawURL).filename().string()},
                               {"hasCursor", rec.hasCursor},
                               {"hasMeta", rec.hasMeta}});
    }
}

// The result speaks of the movie alone; a sidecar that stays is only logged. Sidecars are looked
// for even when the movie is already gone, so leftovers can be cleared by its path.
bool RecordingStore::deleteRecording(const std::string& rawURL) const {
    bool deleted = false;
    std::error_code ec;
    if (fileExists(rawURL)) {
        if (fs::remove(rawURL, ec)) {
            NativeLogger::debug(kCategory, "Deleted raw recording", {{"path", fs::path(rawURL).filename().string()}});
            deleted = true;
        } else {
            // remove also gives false without an error when the file disappeared after the check
            // above; the fixed text covers that case.
            NativeLogger::log("ERROR", kCategory, "Failed to delete raw recording",
                              {{"error", ec ? ec.message() : std::string("not deleted")}});
        }
    }
    for (const auto& sidecar : AppPaths::sidecarURLs(rawURL)) {
        if (!fileExists(sidecar)) continue;
        ec.clear();
        if (fs::remove(sidecar, ec))
            NativeLogger::debug(kCategory, "Deleted sidecar", {{"path", fs::path(sidecar).filename().string()}});
        else
            NativeLogger::warning(kCategory, "Failed to delete sidecar",
                                  {{"error", ec ? ec.message() : std::string("not deleted")}});
    }
    return deleted;
}

// An error comes back only when the sync fails. Keeping the originals, or a movie outside the
// workspace, is a normal outcome and gives okStatus.
Status RecordingStore::cleanupAfterExport(const std::string& rawURL, const std::string& exportedPath, bool keepOriginals) const {
    const std::string name = fs::path(rawURL).filename().string();
    if (keepOriginals) {
        NativeLogger::debug(kCategory, "Keeping original files after export", {{"path", name}});
        return okStatus();
    }
    // Both paths are normalized as text before they are compared, so "/a/rec/../x.mov" becomes
    // "/a/x.mov" and no longer seems to lie in "/a/rec". Symbolic links are not resolved here.
    const std::string movie = fs::path(rawURL).lexically_normal().string();
    std::string root = fs::path(workspace()).lexically_normal().string();
    // The closing slash makes the prefix end at a folder boundary; without it "/a/rec" would also
    // match "/a/rec-old/m.mov".
    if (!root.empty() && root.back() != '/') root += '/';
    if (movie.size() > root.size() && movie.compare(0, root.size(), root) == 0) {
        // The export stands in for the recording only once a power loss cannot take it back.
        if (auto synced = syncedToDisk(exportedPath); !synced) {
            NativeLogger::warning(kCategory, "Keeping original files: the export could not be synced to the disk",
                                  {{"path", name}, {"export", exportedPath}, {"error", synced.error().description}});
            return synced;
        }
        deleteRecording(rawURL);
        NativeLogger::info(kCategory, "Cleaned up after export", {{"path", name}});
        return okStatus();
    }
    NativeLogger::warning(kCategory, "Skipping cleanup: file not in internal workspace", {{"path", rawURL}});
    return okStatus();
}

// Name and age are tested first, so the questions about the movie and its move are asked only
// about old in-progress files. A file that cannot be deleted is logged and the loop goes on.
int removeStaleInProgressFiles(const std::string& tempFolder, const std::string& recordingsFolder, std::chrono::seconds maxAge) {
    std::error_code ec;
    fs::directory_iterator it(tempFolder, ec);
    if (ec) return 0;
    const auto cutoff = Clock::now() - maxAge;
    int removed = 0;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        // Hidden names are left alone, even those that contain ".inprogress.".
        if (name.empty() || name[0] == '.') continue;
        if (name.find(".inprogress.") == std::string::npos) continue;
        // A file whose time cannot be read counts as older than any cutoff, so only the checks
        // further down can still keep it.
        const auto modified = modificationDate(entry).value_or(Clock::time_point::min());
        // With the default of 604800 seconds, 7 days, a file last modified 8 days ago goes on and
        // one of 6 days stays. A file exactly at the cutoff stays too.
        if (!(modified < cutoff)) continue;
        // A movie that may hold a picture is somebody's recording: never deleted, whatever its
        // age; nor are the sidecars of one moved into Recordings, nor a file some process still writes.
        if (isPartOfPlayableInProgressMovie(tempFolder, name) || isPartOfMovieMovedToRecordings(tempFolder, name, recordingsFolder) ||
            !mayTakeFile(entry.path().string()))
            continue;
        std::error_code rec;
        if (fs::remove(entry.path(), rec)) {
            ++removed;
            NativeLogger::info("Facade", "Removed a stale in-progress file", {{"path", entry.path().string()}});
        } else {
            NativeLogger::warning("Facade", "Failed removing stale in-progress file",
                                  {{"path", name}, {"error", rec ? rec.message() : std::string("not deleted")}});
        }
    }
    if (removed > 0)
        NativeLogger::info("Facade", "Removed stale in-progress files on startup", {{"count", removed}, {"tempRoot", tempFolder}});
    return removed;
}

}  // namespace pelorin
