#include "Runner/Services/InterruptedRecordings.h"

#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenCopy.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/FilesBeingWritten.h"
#include "Runner/Services/RecoveredInProgressMovies.h"
#include "Runner/Logging/NativeLogger.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace pelorin {
namespace {

constexpr const char* kCategory = "Facade";

// "<base>.<UUID>.inprogress.mov": the base of the recording's final name.
const std::regex kInProgressMovie(R"(^(.+)\.[0-9A-Fa-f-]{36}\.inprogress\.mov$)");
const std::regex kExportLeftover(R"(^\..+\.export-[A-Za-z0-9]{6}$)");

// A file another process (or this one) may still be writing: its movie or its cursor journal.
bool beingWritten(const std::string& movie) {
    return !mayTakeFile(movie) || !mayTakeFile(CursorJournal::journalPath(movie));
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// How many of the movie's first bytes play when only those do (the cut could not reach the
// movie); none when it plays as it is.
std::optional<int64_t> playableStartOnly(const std::string& movie, const media::MoviePicturesAnswer& answer) {
    std::error_code ec;
    const auto size = fs::file_size(movie, ec);
    if (ec || answer.readLength >= int64_t(size)) return std::nullopt;
    return answer.readLength;
}

// Deletes the files of a movie recovered by a copy at an earlier start, the movie last; forgets
// it once it is gone.
void removeRecoveredSource(const std::string& movie, RecoveredInProgressMovies& copied) {
    std::vector<std::string> files = AppPaths::sidecarURLs(movie);
    files.push_back(movie);
    for (const auto& f : files) {
        if (!exists(f)) continue;
        if (auto removed = foundation::FileSystem::removeFile(f); !removed) {
            NativeLogger::debug(kCategory, "Recovered recording still cannot be deleted from Temp",
                                {{"path", f}, {"error", removed.error().description}});
            return;
        }
    }
    if (auto forgotten = copied.forget(movie); !forgotten)
        NativeLogger::warning(kCategory, "Could not update the record of recovered recordings",
                              {{"error", forgotten.error().description}});
}

// Remembers a movie whose files stay in Temp after their copies were offered.
void rememberCopied(const std::string& movie, RecoveredInProgressMovies& copied) {
    if (auto added = copied.add(movie); !added)
        NativeLogger::log("ERROR", kCategory, "Could not remember a recovered recording; a later start recovers it again",
                          {{"path", movie}, {"error", added.error().description}});
    else
        NativeLogger::warning(kCategory, "Recovered recording cannot be deleted from Temp yet", {{"path", movie}});
}

// Forgets a movie whose files left Temp, or whose copies were not put in place.
void forgetMovie(const std::string& movie, RecoveredInProgressMovies& copied) {
    if (auto forgotten = copied.forget(movie); !forgotten)
        NativeLogger::warning(kCategory, "Could not update the record of recovered recordings",
                              {{"error", forgotten.error().description}});
}

// Remembers a movie whose copies are about to be put in place as `copy`, so that a start that
// ends before the movie is remembered as recovered leaves the next start no second copy to make.
void rememberBeingPlaced(const std::string& movie, const std::string& copy, RecoveredInProgressMovies& copied) {
    if (auto added = copied.addBeingPlaced(movie, copy); !added)
        NativeLogger::log("ERROR", kCategory, "Could not remember a recording being recovered; a start ended now would recover it again",
                          {{"path", movie}, {"error", added.error().description}});
}

// Finishes the recovery of a movie whose copies an earlier start put in place as `copy` before it
// ended: the cursor journal becomes the sidecar, the sources go or the movie is remembered.
void finishPlacedCopy(const std::string& movie, const std::string& copy, RecoveredInProgressMovies& copied) {
    if (auto turned = CursorJournalToSidecar::turn(copy); !turned)
        NativeLogger::warning(kCategory, "Cursor samples kept as a journal beside the movie",
                              {{"path", copy}, {"error", turned.error().description}});
    removeRecoveredSource(movie, copied);
    if (exists(movie)) rememberCopied(movie, copied);
}

// Deletes what an earlier start put in place for a movie copy (sidecars) that it never put
// beside them, and forgets the movie, which is then recovered anew.
void dropUnplacedCopy(const std::string& movie, const std::string& copy, RecoveredInProgressMovies& copied) {
    for (const auto& sidecar : AppPaths::sidecarURLs(copy))
        if (exists(sidecar)) foundation::FileSystem::removeFile(sidecar);
    forgetMovie(movie, copied);
}

// Deletes the files in `folder` whose names `isLeftover` accepts, left by an earlier run (last
// modified before `startedAt`) and in no process's use; gives how many.
int removeLeftovers(const std::string& folder, Clock::time_point startedAt, const std::function<bool(const std::string&)>& isLeftover) {
    std::error_code ec;
    int removed = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!isLeftover(entry.path().filename().string()) || !entry.is_regular_file(ec) || !modifiedBefore(entry.path(), startedAt) ||
            !mayTakeFile(entry.path().string()))
            continue;
        std::error_code rec;
        if (fs::remove(entry.path(), rec)) ++removed;
    }
    return removed;
}

// Deletes the copies into Recordings that a killed start or stop left under their hidden names.
void removeUnfinishedCopies(const std::string& recordingsFolder, Clock::time_point startedAt) {
    const int removed = removeLeftovers(recordingsFolder, startedAt, &foundation::HiddenCopy::isLeftover);
    if (removed > 0)
        NativeLogger::info(kCategory, "Removed unfinished copies of recordings", {{"count", removed}, {"folder", recordingsFolder}});
}

// This process's turn at the recovery pass: `lock` holds it while the pass runs; none where it
// cannot be taken at all. Not `ours` when another process's pass outlasted the patience.
struct RecoveryTurn {
    bool ours = true;
    std::optional<foundation::FileInUse> lock;
};

RecoveryTurn waitForRecoveryTurn(std::chrono::milliseconds patience, const std::stop_token& stop) {
    const std::string path = AppPaths::recoveryLock();
    auto lock = foundation::FileInUse::markSole(path, std::chrono::milliseconds(0));
    if (!lock && lock.error().code == EWOULDBLOCK) {
        NativeLogger::info(kCategory, "Waiting for another start to recover interrupted recordings");
        lock = foundation::FileInUse::markSole(path, patience, stop);
    }
    if (lock) return {true, std::move(lock).value()};
    if (lock.error().code == ECANCELED) {
        NativeLogger::info(kCategory, "Quit while waiting for another start's recovery; the movies are left to a later start");
        return {false, std::nullopt};
    }
    if (lock.error().code == EWOULDBLOCK) {
        NativeLogger::warning(kCategory, "Another start still recovers interrupted recordings; left to it");
        return {false, std::nullopt};
    }
    NativeLogger::warning(kCategory, "Cannot lock the recovery of interrupted recordings; recovering without it",
                          {{"error", lock.error().description}});
    return {};
}

}  // namespace

std::vector<std::string> recoverInterruptedRecordings(const std::string& tempFolder, const std::string& recordingsFolder,
                                                      Clock::time_point startedAt, std::chrono::milliseconds lockPatience,
                                                      std::stop_token stop) {
    std::vector<std::string> recovered;
    const RecoveryTurn turn = waitForRecoveryTurn(lockPatience, stop);
    if (!turn.ours) return recovered;
    removeUnfinishedCopies(recordingsFolder, startedAt);
    // Read under the lock: the record as the last pass left it.
    RecoveredInProgressMovies copied(AppPaths::recoveredInProgressRecord());
    copied.forgetGone(tempFolder);
    std::error_code ec;
    std::vector<fs::path> movies;
    for (const auto& entry : fs::directory_iterator(tempFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, kInProgressMovie) && modifiedBefore(entry.path(), startedAt)) movies.push_back(entry.path());
    }
    for (const auto& path : movies) {
        if (stop.stop_requested()) break;
        const std::string movie = path.string();
        if (beingWritten(movie)) {
            NativeLogger::debug(kCategory, "In-progress recording is being written; left alone", {{"path", movie}});
            continue;
        }
        if (copied.holds(movie)) {
            removeRecoveredSource(movie, copied);
            continue;
        }
        if (const auto copy = copied.copyBeingPlaced(movie)) {
            if (exists(*copy)) {
                finishPlacedCopy(movie, *copy, copied);
                NativeLogger::warning(kCategory, "Recovered an interrupted recording", {{"path", *copy}});
                recovered.push_back(*copy);
                continue;
            }
            dropUnplacedCopy(movie, *copy, copied);
        }
        const auto answer = RecordingFiles::cutBackAndAskForPictures(movie);
        if (answer.pictures != media::MoviePictures::some) {
            if (answer.pictures == media::MoviePictures::none)
                NativeLogger::warning(kCategory, "Interrupted recording holds no picture; left in place", {{"path", movie}});
            continue;
        }
        std::smatch m;
        const std::string name = path.filename().string();
        std::regex_match(name, m, kInProgressMovie);
        const RecordingFileSession session{recordingsFolder + "/" + m[1].str() + "-recovered.mov", movie};
        auto promoted = RecordingFiles::promoteArtifacts(session, movie, playableStartOnly(movie, answer),
                                                         [&](const std::string& copy) { rememberBeingPlaced(movie, copy, copied); });
        if (promoted.error) {
            NativeLogger::log("ERROR", kCategory, "Could not recover an interrupted recording",
                              {{"path", movie}, {"error", promoted.error->description}});
            if (promoted.moviePath == movie) {
                forgetMovie(movie, copied);
                continue;
            }
        }
        if (exists(movie)) rememberCopied(movie, copied);
        else forgetMovie(movie, copied);
        NativeLogger::warning(kCategory, "Recovered an interrupted recording", {{"path", promoted.moviePath}});
        recovered.push_back(promoted.moviePath);
    }
    return recovered;
}

int recoverCursorJournals(const std::string& recordingsFolder, Clock::time_point startedAt) {
    std::error_code ec;
    int recovered = 0;
    for (const auto& entry : fs::directory_iterator(recordingsFolder, ec)) {
        std::string ext = entry.path().extension().string();
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".mov") continue;
        const std::string movie = entry.path().string();
        const std::string journal = CursorJournal::journalPath(movie);
        if (!modifiedBefore(journal, startedAt)) continue;
        auto made = CursorJournalToSidecar::turn(movie);
        if (!made) {
            NativeLogger::warning(kCategory, "Cursor journal beside a recording still not made its sidecar",
                                  {{"path", movie}, {"error", made.error().description}});
            continue;
        }
        if (*made != CursorJournalToSidecar::Outcome::made) continue;
        NativeLogger::info(kCategory, "Made the cursor sidecar of a recording from its journal", {{"path", movie}});
        ++recovered;
    }
    return recovered;
}

bool isPartOfPlayableInProgressMovie(const std::string& folder, const std::string& name) {
    const auto marker = name.find(".inprogress.");
    if (marker == std::string::npos) return false;
    const std::string movie = folder + "/" + name.substr(0, marker) + ".inprogress.mov";
    // Only a movie that surely holds no picture (or is gone) gives its files up.
    return media::probeMoviePictures(movie).pictures != media::MoviePictures::none;
}

int removeExportLeftovers(const std::string& folder, Clock::time_point startedAt) {
    const int removed = removeLeftovers(folder, startedAt, [](const std::string& name) { return std::regex_match(name, kExportLeftover); });
    if (removed > 0) NativeLogger::info(kCategory, "Removed unfinished export files", {{"count", removed}, {"folder", folder}});
    return removed;
}

}  // namespace pelorin
