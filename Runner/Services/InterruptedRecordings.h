#pragma once
// Start-up care of what earlier runs left behind:
// - In-progress movies in Temp (a recording cut short by a kill, a crash or a power loss) that
//   play are moved with their sidecars into the Recordings folder as "<name>-recovered.mov"; a
//   cursor journal without a cursor sidecar is turned into the sidecar first, so the movie keeps
//   its cursor and automatic zoom. Movies that do not play stay where they are.
// - Hidden export files (".<name>.export-XXXXXX") in the save folder, which a killed export
//   leaves, are deleted.
// Only files last modified before `startedAt` (this process's start) are touched, so the files
// of a recording or export this process runs are never taken.
//
// Stateless; runs on a background queue (it probes movies and may copy across file systems).
// Log category "Facade".
#include <chrono>
#include <string>
#include <vector>

namespace pelorin {

// Gives the final paths of the recovered movies.
std::vector<std::string> recoverInterruptedRecordings(const std::string& tempFolder, const std::string& recordingsFolder,
                                                      std::chrono::system_clock::time_point startedAt);

// True when `name` is an in-progress movie, its sidecar or its cursor journal whose movie plays.
bool isPartOfPlayableInProgressMovie(const std::string& folder, const std::string& name);

// Deletes the hidden export files in `folder`; gives how many.
int removeExportLeftovers(const std::string& folder, std::chrono::system_clock::time_point startedAt);

}  // namespace pelorin
