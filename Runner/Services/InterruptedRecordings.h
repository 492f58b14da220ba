#pragma once
// Start-up care of what earlier runs left behind:
// - In-progress movies in Temp (a recording cut short by a kill or a crash, or one that could
//   not be moved into Recordings) are cut back to their last complete part and, when they play,
//   moved with their sidecars into the Recordings folder as "<name>-recovered.mov"; a cursor
//   journal without a cursor sidecar becomes the sidecar, so the movie keeps its cursor and
//   automatic zoom. Movies without a picture, or that cannot be read, stay where they are.
//   A movie that could not be cut (a Temp that cannot be written) is recovered as a copy of what
//   plays of it (the bytes the pictures probe read) with copies of its sidecars; when its files
//   cannot be deleted from Temp the movie is remembered (RecoveredInProgressMovies), so later
//   starts neither recover it again nor offer it, and delete its files once they can.
// - A move into Recordings (a stop's or a recovery's, renamed or copied) that a kill interrupted
//   is finished first, as its record says (PromotionRecord, whose header lists the states;
//   RecordingFiles::finishPromotion), at the next free name when its own was taken meanwhile, and
//   its movie offered once; an in-progress movie with such a record is left to it. What older
//   versions left without such a record is still read: sidecars in Temp whose movie was moved
//   without them join the one movie in Recordings named after theirs that lacks them, which is
//   offered; a movie remembered as "being placed" (RecoveredInProgressMovies) is finished.
// - A cursor journal beside a movie in Recordings (its sidecar could not be written) becomes
//   the sidecar.
// - Hidden files written beside final names (HiddenBeside: copies, atomic writes) that a killed
//   process left in Recordings, Temp and the promotion records (folders of this program's own) are
//   deleted at the start of the pass, before the movie they were made of is recovered anew. Export
//   files left in other folders are ExportLeftovers' (by their records only).
// A file some process still writes is marked in use (FileInUse) and never touched, whichever
// process writes it (mayTakeFile); neither is a file last modified after `startedAt` (this
// process's start).
//
// Stateless but for that record; runs on a background queue (it probes movies, may copy across
// file systems and waits for other processes' passes), one pass at a time across processes: a
// pass holds the recovery lock (AppPaths::recoveryLock) from its scan to its last record, so a
// start beside another waits for that one's pass and then finds its work done. Where the lock
// cannot be taken (a file system without flock, a data folder that cannot be written) the pass
// runs without it, as a lone start's would; one that another pass outlasts is left to that one.
// Log category "Facade".
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

namespace pelorin {

// How long a start waits for another process's recovery pass before it leaves the movies to that one.
inline constexpr std::chrono::milliseconds kRecoveryLockPatience = std::chrono::minutes(1);

// Gives the final paths of the recovered movies; none when another process's pass held the
// recovery lock for longer than `lockPatience` (that one offers what it recovers). `stop` (the
// process quits) ends the wait for the lock at once, and a pass between two movies: each movie is
// recovered whole or left for a later start.
std::vector<std::string> recoverInterruptedRecordings(const std::string& tempFolder, const std::string& recordingsFolder,
                                                      std::chrono::system_clock::time_point startedAt,
                                                      std::chrono::milliseconds lockPatience = kRecoveryLockPatience,
                                                      std::stop_token stop = {});

// A cursor journal beside a movie in the Recordings folder (a full disk stopped its sidecar)
// becomes the movie's cursor sidecar; it stays while it still cannot be written, and an empty
// one (no sample, nothing that tells it is ours) is left as it is. Gives how many.
int recoverCursorJournals(const std::string& recordingsFolder, std::chrono::system_clock::time_point startedAt);

// True when `name` is an in-progress movie, its sidecar or its cursor journal whose movie may
// hold a picture: all but a movie that is gone or surely holds none (MoviePictures).
bool isPartOfPlayableInProgressMovie(const std::string& folder, const std::string& name);

// True when `name` in `tempFolder` is a file of an in-progress movie that was moved, or is being
// moved, into `recordingsFolder`: its move's record is there, or its movie is gone from Temp and
// one named after it is in Recordings. Such a file is never stale.
bool isPartOfMovieMovedToRecordings(const std::string& tempFolder, const std::string& name, const std::string& recordingsFolder);

}  // namespace pelorin
