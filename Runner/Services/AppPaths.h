#pragma once
// The private workspace: folders named after the bundle identifier under the XDG data
// folder (Application Support) and the XDG cache folder (Caches), the sidecar names of a
// movie and the daily log file. Stateless free functions, safe on any thread. Every folder
// is created when it is asked for; a folder that cannot be created is logged (category
// "AppPaths") and its path is still returned.
#include <chrono>
#include <string>
#include <vector>

namespace pelorin::AppPaths {

enum class UserDirectory { applicationSupport, caches };

// The base folder of that kind ($XDG_DATA_HOME or $XDG_CACHE_HOME with their fallbacks).
std::string userDirectory(UserDirectory kind);
// The build's bundle identifier, trimmed; "com.vrel.pelorin" when that leaves nothing.
std::string bundleIdentifier();
std::string bundleIdentifier(const std::string& raw);

// mkdir -p; logs ERROR "Failed to create <label>" on failure (WARNING on a full disk, which
// whatever needs the folder reports), never fails towards the caller.
void ensureDirectory(const std::string& path, const std::string& label, bool excludeFromBackup);
// Marks the folder for backup tools to skip (the "user.xdg.robots.backup" attribute);
// WARNING "Could not exclude from backup" when the file system refuses it.
void excludeFromBackup(const std::string& path);

std::string recordingsWorkspace();  // <data>/<bundle id>/Recordings
std::string logsWorkspace();        // <data>/<bundle id>/Logs
std::string logFile(std::chrono::system_clock::time_point date);  // Logs/logs_yyyy-MM-dd.jsonl (local date)
std::string tempDirectory();        // <cache>/<bundle id>/Temp
// <data>/<bundle id>/recovered-in-progress: the in-progress movies recovered by a copy
// (RecoveredInProgressMovies).
std::string recoveredInProgressRecord();
// <data>/<bundle id>/Promotions: the records of moves into Recordings under way (PromotionRecord).
std::string promotionRecords();
// <data>/<bundle id>/Exports: the records of the hidden files exports are writing in folders
// outside these (OwnFileRecord), by which a start deletes those a kill left.
std::string exportRecords();
// <data>/<bundle id>/recovery.lock: held alone by the start-up recovery pass, so processes run
// one pass at a time.
std::string recoveryLock();

// The movie's path with its extension replaced by `newExtension` ("cursor.json", ...).
std::string replacingExtension(const std::string& moviePath, const std::string& newExtension);
// Cursor, metadata and manual zoom sidecars of a movie, and its cursor journal (the cursor
// samples not yet made a sidecar), in that order.
std::vector<std::string> sidecarURLs(const std::string& moviePath);

}  // namespace pelorin::AppPaths
