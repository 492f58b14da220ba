#include "Runner/Services/InterruptedRecordings.h"

#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenBeside.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"
#include "Runner/Capture/PromotionRecord.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/FilesBeingWritten.h"
#include "Runner/Services/RecoveredInProgressMovies.h"
#include "Runner/Logging/NativeLogger.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace pelorin {
namespace {

constexpr const char* kCategory = "Facade";

// "<base>.<UUID>.inprogress.mov": the base of the recording's final name.
const std::regex kInProgressMovie(R"(^(.+)\.[0-9A-Fa-f-]{36}\.inprogress\.mov$)");
// "<base>.<UUID>.inprogress.<sidecar extension>": a sidecar or the cursor journal of such a movie.
const std::regex kInProgressSidecar(R"(^(.+)\.([0-9A-Fa-f-]{36})\.inprogress\.(cursor\.json|meta\.json|zoom\.manual\.json|cursor\.journal)$)");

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
        NativeLogger::info(kCategory, "Deleted a file of a recovered recording from Temp", {{"path", f}});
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

// Finishes the recovery of a movie whose copies a start of an older version put in place as
// `copy` before it ended: the cursor journal becomes the sidecar, the sources go or the movie is
// remembered.
void finishPlacedCopy(const std::string& movie, const std::string& copy, RecoveredInProgressMovies& copied) {
    if (auto turned = CursorJournalToSidecar::turn(copy); !turned)
        NativeLogger::warning(kCategory, "Cursor samples kept as a journal beside the movie",
                              {{"path", copy}, {"error", turned.error().description}});
    removeRecoveredSource(movie, copied);
    if (exists(movie)) rememberCopied(movie, copied);
}

// Deletes what a start of an older version put in place for a movie copy (sidecars) that it
// never put beside them, and forgets the movie, which is then recovered anew.
void dropUnplacedCopy(const std::string& movie, const std::string& copy, RecoveredInProgressMovies& copied) {
    for (const auto& sidecar : AppPaths::sidecarURLs(copy)) {
        if (!exists(sidecar)) continue;
        if (foundation::FileSystem::removeFile(sidecar))
            NativeLogger::info(kCategory, "Deleted a sidecar put in place without its movie", {{"path", sidecar}});
    }
    forgetMovie(movie, copied);
}

// Deletes the hidden files (HiddenBeside) that a killed start, stop or write left beside final
// names in `folder`, one of this program's own: last modified before `startedAt`, in no process's use.
void removeHiddenLeftovers(const std::string& folder, Clock::time_point startedAt) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!foundation::isHiddenBeside(entry.path().filename().string()) || !entry.is_regular_file(ec) ||
            !modifiedBefore(entry.path(), startedAt) || !mayTakeFile(entry.path().string()))
            continue;
        std::error_code rec;
        if (fs::remove(entry.path(), rec))
            NativeLogger::info(kCategory, "Deleted a file an earlier run left unfinished", {{"path", entry.path().string()}});
    }
}

// The movies in `recordingsFolder` that the in-progress movie named `base` may have become:
// "<base>", "<base>-recovered", each with or without a counter, ".mov".
std::vector<std::string> moviesNamedAfter(const std::string& recordingsFolder, const std::string& base) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(recordingsFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < base.size() + 4 || name.compare(0, base.size(), base) != 0) continue;
        static const std::regex kTail(R"(^(-recovered)?(-[0-9]{3,})?\.mov$)");
        if (std::regex_match(name.substr(base.size()), kTail)) found.push_back(entry.path().string());
    }
    return found;
}

// Deletes the record of a move that is over; logged by name.
void forgetMove(PromotionRecord& record, const std::string& path) {
    record.finish();
    NativeLogger::info(kCategory, "Deleted the record of a move into Recordings", {{"path", path}});
}

// Ends the moves into Recordings that killed processes left half done (their records): each is
// finished where its record says, or at the next free name when its name was taken meanwhile.
// Gives the movies so placed, to be offered; a movie whose sources Temp cannot lose is
// remembered as recovered.
void finishInterruptedPromotions(Clock::time_point startedAt, RecoveredInProgressMovies& copied, std::vector<std::string>& placed) {
    for (const auto& [path, move] : PromotionRecord::leftBehind(AppPaths::promotionRecords(), startedAt)) {
        if (beingWritten(move.source)) continue;
        auto record = PromotionRecord::resume(path, move);
        auto finished = RecordingFiles::finishPromotion(record);
        if (!finished && finished.error().code == ENOENT) {
            // Nothing of the movie left to place its sidecars beside: those stay where they are.
            NativeLogger::warning(kCategory, "The movie of an interrupted move into Recordings is gone",
                                  {{"path", move.source}, {"destination", move.destination}});
            forgetMove(record, path);
            continue;
        }
        if (!finished) {
            NativeLogger::log("ERROR", kCategory, "Could not finish moving a recording into Recordings; left for the next start",
                              {{"path", move.source}, {"destination", move.destination}, {"error", finished.error().description}});
            continue;
        }
        if (exists(move.source)) rememberCopied(move.source, copied);
        else forgetMovie(move.source, copied);
        forgetMove(record, path);
        NativeLogger::warning(kCategory, "Finished moving an interrupted recording into Recordings", {{"path", *finished}});
        placed.push_back(*finished);
    }
}

// Moves the sidecars and cursor journal of the in-progress movie `movie` (gone from Temp) beside
// `moved`, never in place of a file there; then the journal becomes the sidecar.
Status joinSidecars(const std::string& movie, const std::string& moved) {
    const auto from = AppPaths::sidecarURLs(movie);
    const auto to = AppPaths::sidecarURLs(moved);
    for (size_t i = 0; i < from.size(); ++i) {
        if (!exists(from[i])) continue;
        if (auto joined = RecordingFiles::moveWithoutReplacing(from[i], to[i]); !joined) return joined;
    }
    if (auto turned = CursorJournalToSidecar::turn(moved); !turned)
        NativeLogger::warning(kCategory, "Cursor samples kept as a journal beside the movie",
                              {{"path", moved}, {"error", turned.error().description}});
    return okStatus();
}

// Sidecars left in Temp by the move of a version that kept no record of it, killed after its
// movie moved: they join the one movie in Recordings named after theirs that lacks them. A move
// with a record is its record's (finishInterruptedPromotions). Gives those movies.
void joinSidecarsToMovedMovies(const std::string& tempFolder, const std::string& recordingsFolder, Clock::time_point startedAt,
                               std::vector<std::string>& joined) {
    std::map<std::string, std::vector<std::string>> orphans;  // in-progress movie -> its sidecars
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tempFolder, ec)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (!std::regex_match(name, m, kInProgressSidecar)) continue;
        const std::string movie = tempFolder + "/" + m[1].str() + "." + m[2].str() + ".inprogress.mov";
        if (exists(movie) || exists(PromotionRecord::pathFor(movie)) || !modifiedBefore(entry.path(), startedAt) ||
            !mayTakeFile(entry.path().string()))
            continue;
        orphans[movie].push_back(entry.path().string());
    }
    for (const auto& [movie, sidecars] : orphans) {
        std::smatch m;
        const std::string name = fs::path(movie).filename().string();
        std::regex_match(name, m, kInProgressMovie);
        std::vector<std::string> lacking;
        for (const auto& candidate : moviesNamedAfter(recordingsFolder, m[1].str())) {
            const auto from = AppPaths::sidecarURLs(movie);
            const auto to = AppPaths::sidecarURLs(candidate);
            bool lacks = mayTakeFile(candidate);
            for (size_t i = 0; i < from.size() && lacks; ++i)
                if (exists(from[i]) && exists(to[i])) lacks = false;
            if (lacks) lacking.push_back(candidate);
        }
        if (lacking.size() != 1) continue;  // none, or no telling which
        if (auto finished = joinSidecars(movie, lacking.front()); !finished) {
            NativeLogger::log("ERROR", kCategory, "Could not move the sidecars of a recording beside it",
                              {{"path", lacking.front()}, {"error", finished.error().description}});
            continue;
        }
        NativeLogger::warning(kCategory, "Moved the sidecars of a recording beside it", {{"path", lacking.front()}});
        joined.push_back(lacking.front());
    }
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
    for (const auto& folder : {recordingsFolder, tempFolder, AppPaths::promotionRecords()}) removeHiddenLeftovers(folder, startedAt);
    // Read under the lock: the record as the last pass left it.
    RecoveredInProgressMovies copied(AppPaths::recoveredInProgressRecord());
    copied.forgetGone(tempFolder);
    finishInterruptedPromotions(startedAt, copied, recovered);
    joinSidecarsToMovedMovies(tempFolder, recordingsFolder, startedAt, recovered);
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
        if (exists(PromotionRecord::pathFor(movie))) {
            NativeLogger::debug(kCategory, "In-progress recording has a move into Recordings under way; left to it", {{"path", movie}});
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
        const auto settle = [&](const std::string&) {
            if (exists(movie)) rememberCopied(movie, copied);
            else forgetMovie(movie, copied);
        };
        auto promoted = RecordingFiles::promoteArtifacts(session, movie, playableStartOnly(movie, answer), settle);
        if (promoted.error) {
            NativeLogger::log("ERROR", kCategory, "Could not recover an interrupted recording",
                              {{"path", movie}, {"error", promoted.error->description}});
            if (promoted.moviePath == movie) {
                forgetMovie(movie, copied);
                continue;
            }
            settle(promoted.moviePath);
        }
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
        // One without a single line holds no sample to keep, nor anything that tells it is ours.
        if (std::error_code sizeError; fs::file_size(journal, sizeError) == 0 && !sizeError) continue;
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

bool isPartOfMovieMovedToRecordings(const std::string& tempFolder, const std::string& name, const std::string& recordingsFolder) {
    const auto marker = name.find(".inprogress.");
    if (marker == std::string::npos) return false;
    const std::string movieName = name.substr(0, marker) + ".inprogress.mov";
    const std::string movie = tempFolder + "/" + movieName;
    if (exists(PromotionRecord::pathFor(movie))) return true;  // a move under way
    std::smatch m;
    if (exists(movie) || !std::regex_match(movieName, m, kInProgressMovie)) return false;
    return !moviesNamedAfter(recordingsFolder, m[1].str()).empty();
}

}  // namespace pelorin
