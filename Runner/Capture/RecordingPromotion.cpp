// The move of a recording into Recordings (RecordingFiles::promoteArtifacts) and the start's end
// of one a kill interrupted (RecordingFiles::finishPromotion), both kept in their record
// (PromotionRecord, whose header lists the states).
#include "Runner/Capture/RecordingFileSession.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenCopy.h"
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"
#include "Runner/Capture/PromotionRecord.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Services/AppPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace pelorin {
namespace {

using foundation::FileIdentity;
using foundation::FileSystem;

constexpr const char* kCategory = "Facade";

Error promotionError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool samePath(const std::string& a, const std::string& b) { return fs::path(a).lexically_normal() == fs::path(b).lexically_normal(); }

// This move's file at `file.to`: the one the record says arrives there.
bool arrived(const PromotionFile& file) {
    const auto there = FileSystem::identityOf(file.to);
    return there && file.arrives && *there == *file.arrives;
}

// This move's reservation at `file.to`: the empty file the record says it made there.
bool reservedByThisMove(const PromotionFile& file) {
    const auto there = FileSystem::identityOf(file.to);
    std::error_code ec;
    return there && file.reservation && *there == *file.reservation && fs::file_size(file.to, ec) == 0 && !ec;
}

// A second name of this move's file (a link not yet unlinked) or a copy whose source is still there.
bool sourceStillThere(const PromotionFile& file) { return present(file.from) && !samePath(file.from, file.to); }

// Deletes a file a start knows this move made; logged by name.
void deleteOwnFile(const std::string& path, const char* what) {
    if (auto removed = FileSystem::removeFile(path); !removed)
        NativeLogger::warning(kCategory, "Could not delete a file of an interrupted move into Recordings",
                              {{"path", path}, {"what", what}, {"error", removed.error().description}});
    else
        NativeLogger::info(kCategory, "Deleted a file of an interrupted move into Recordings", {{"path", path}, {"what", what}});
}

// The files of a move of the movie at `source` to `destination`: its sidecars and cursor journal
// that are there, then the movie, each with the identity it keeps when renamed.
std::vector<PromotionFile> filesToMove(const std::string& source, const std::string& destination, bool onlyPresent) {
    std::vector<PromotionFile> files;
    const auto from = AppPaths::sidecarURLs(source);
    const auto to = AppPaths::sidecarURLs(destination);
    for (size_t i = 0; i <= from.size(); ++i) {
        const bool movie = i == from.size();
        PromotionFile file{movie ? source : from[i], movie ? destination : to[i], {}, {}};
        if (!movie && onlyPresent && !present(file.from)) continue;
        file.arrives = FileSystem::identityOf(file.from);
        files.push_back(std::move(file));
    }
    return files;
}

// Makes the cursor journal beside the movie its sidecar; when that cannot be written (a full
// disk) the journal stays beside the movie for the next start.
void turnJournalBeside(const std::string& movie) {
    if (auto s = CursorJournalToSidecar::turn(movie); !s)
        NativeLogger::warning(kCategory, "Cursor samples kept as a journal beside the movie",
                              {{"path", movie}, {"error", s.error().description}});
}

// Carries the files of one recorded move to their names, each step that puts a file of the move
// under a name in Recordings written in the record before: a rename keeps the identity recorded,
// a copy's identity is recorded once it is staged, a reservation's before the rename over it.
class Mover {
public:
    explicit Mover(PromotionRecord& record) : record_(&record), move_(record.move()) {}

    const PromotionMove& move() const { return move_; }

    // Renames file `i` to its name, or copies it there under a hidden name (across file systems,
    // or only the movie's first bytes) until putCopiesInPlace. EEXIST: its name is taken.
    Status stage(size_t i) {
        PromotionFile& file = move_.files[i];
        if (samePath(file.from, file.to)) return okStatus();
        if (!present(file.from)) return promotionError(ENOENT, "Cannot move " + file.from);
        std::error_code ec;
        fs::create_directories(fs::path(file.to).parent_path(), ec);
        // Never EEXIST here: that means a taken name to the caller, and the folder is not one.
        if (ec) return promotionError(ec.value() == EEXIST ? ENOTDIR : ec.value(), "Cannot create the folder of " + file.to);
        const auto length = i + 1 == move_.files.size() ? move_.movieLength : std::nullopt;
        if (!length) {
            auto renamed = FileSystem::renameWithoutReplacing(file.from, file.to, remembering(i));
            if (renamed) {
                placed_.push_back({i, RecordingFiles::Placement::renamed, std::nullopt});
                return okStatus();
            }
            if (recordFailed_ || renamed.error().code == EEXIST) return renamed;
        }
        auto copy = foundation::HiddenCopy::make(file.from, file.to, length);
        if (!copy) return copy.error();
        placed_.push_back({i, RecordingFiles::Placement::copied, std::move(copy).value()});
        return okStatus();
    }

    // Stages every file there is, the movie last; on a failure those staged are put back. False
    // in `allBack` when one could not be.
    Status stageAll(bool& allBack) {
        allBack = true;
        for (size_t i = 0; i < move_.files.size(); ++i) {
            if (auto staged = stage(i); !staged) {
                allBack = undo();
                return staged;
            }
        }
        return okStatus();
    }

    // Records the staged copies' identities, then puts them in place in the order they were
    // staged: the movie, staged last, arrives with its sidecars beside it.
    Status putCopiesInPlace() {
        bool any = false;
        for (const auto& file : placed_) {
            if (!file.hidden) continue;
            move_.files[file.index].arrives = file.hidden->identity();
            any = true;
        }
        if (!any) return okStatus();
        if (auto written = record_->rewrite(move_); !written) return written;
        for (auto& file : placed_) {
            if (!file.hidden) continue;
            if (auto put = file.hidden->putInPlace(remembering(file.index)); !put) return put;
            file.hidden.reset();
        }
        return okStatus();
    }

    // A copy found arrived by a start: its source goes with the others'.
    void sourceToDelete(size_t i) { placed_.push_back({i, RecordingFiles::Placement::copied, std::nullopt}); }

    // The arrived copies synced with their folder (the renames on the disk, at least tried),
    // then the copies' sources deleted, the movie's first: sidecars left in Temp without it are
    // no recording to recover twice.
    Status deleteCopiedSources(bool logged) {
        const bool anyCopied = std::any_of(placed_.begin(), placed_.end(), [](const Placed& f) { return f.how == RecordingFiles::Placement::copied; });
        auto synced = FileSystem::syncFolderOf(move_.destination);
        if (anyCopied && !synced) return synced;
        for (auto file = placed_.rbegin(); file != placed_.rend(); ++file) {
            if (file->how != RecordingFiles::Placement::copied) continue;
            const std::string& source = move_.files[file->index].from;
            if (!present(source)) continue;
            if (logged) deleteOwnFile(source, "the source of a copy that arrived");
            else FileSystem::removeFile(source);  // a Temp that cannot be written keeps it
        }
        return okStatus();
    }

    // Puts every placed file back under its old name, the last first: a copy is deleted (its
    // source is still there; one not yet in place goes with its hidden name), a renamed file is
    // renamed back. True when all are back.
    bool undo() {
        bool allBack = true;
        for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
            const PromotionFile& file = move_.files[it->index];
            if (it->hidden) {
                it->hidden.reset();
                continue;
            }
            Status back = okStatus();
            if (it->how == RecordingFiles::Placement::renamed) back = FileSystem::renameWithoutReplacing(file.to, file.from);
            else back = FileSystem::removeFile(file.to);
            if (!back) {
                allBack = false;
                NativeLogger::log("ERROR", kCategory, "Could not put a file of a recording back",
                                  {{"path", file.to}, {"error", back.error().description}});
            }
        }
        placed_.clear();
        return allBack;
    }

private:
    struct Placed {
        size_t index;
        RecordingFiles::Placement how;
        std::optional<foundation::HiddenCopy> hidden;  // a copy not yet in place
    };

    // Writes a reservation of file `i`'s name into the record before the rename over it.
    FileSystem::ReservationMade remembering(size_t i) {
        return [this, i](const FileIdentity& reservation) {
            move_.files[i].reservation = reservation;
            auto written = record_->rewrite(move_);
            recordFailed_ = !written;
            return written;
        };
    }

    PromotionRecord* record_;
    PromotionMove move_;
    std::vector<Placed> placed_;
    bool recordFailed_ = false;
};

// The record of the move of `files`, or why the move cannot begin.
Result<PromotionRecord> rememberMove(const PromotionMove& move) {
    auto record = PromotionRecord::begin(move);
    if (record) return record;
    NativeLogger::warning(kCategory, "Cannot remember a move into Recordings; the recording stays where it is",
                      {{"path", move.source}, {"error", record.error().description}});
    return promotionError(record.error().code, "Cannot remember the move into Recordings (" + record.error().description + ")");
}

// Whether a file that is not this move's holds the movie's name, or (a record of this version,
// the movie not arrived) one of its sidecars' names: then the move needs another name.
bool nameTakenByAnother(const PromotionMove& move, bool identified) {
    const auto ours = [&](const std::string& path) {
        for (const auto& file : move.files)
            if (samePath(file.to, path) && (arrived(file) || reservedByThisMove(file))) return true;
        return false;
    };
    if (present(move.destination) && !ours(move.destination)) return true;
    if (!identified) return false;  // an older record's sidecars there may be its own: left as they are
    for (const auto& sidecar : AppPaths::sidecarURLs(move.destination))
        if (present(sidecar) && !ours(sidecar)) return true;
    return false;
}

// Points the whole move at the next free name, written in the record before any file moves on:
// a file renamed to its old name moves on from there, a copy arrived there (or a second name of
// the file) and this move's reservations are deleted and their files move from their sources.
Result<PromotionMove> retarget(PromotionRecord& record, PromotionMove move) {
    std::string freeName;
    for (int counter = 1; freeName.empty() || RecordingFiles::nameTaken(freeName); ++counter)
        freeName = RecordingFiles::countedName(move.destination, counter);
    const auto oldSidecars = AppPaths::sidecarURLs(move.destination);
    const auto newSidecars = AppPaths::sidecarURLs(freeName);
    const auto newName = [&](const std::string& to) -> std::optional<std::string> {
        if (samePath(to, move.destination)) return freeName;
        for (size_t k = 0; k < oldSidecars.size(); ++k)
            if (samePath(to, oldSidecars[k])) return newSidecars[k];
        return std::nullopt;
    };
    for (auto& file : move.files) {
        const auto to = newName(file.to);
        if (!to) return promotionError(EINVAL, "Not a file of the recording at " + move.destination + ": " + file.to);
        if (arrived(file) && !sourceStillThere(file)) {
            file.from = file.to;
        } else if (arrived(file)) {
            deleteOwnFile(file.to, "a copy of a recording whose name was taken");
        } else if (reservedByThisMove(file)) {
            deleteOwnFile(file.to, "a reservation of a name that was taken");
        }
        if (!samePath(file.from, file.to)) file.arrives = FileSystem::identityOf(file.from);
        file.to = *to;
        file.reservation.reset();
    }
    NativeLogger::warning(kCategory, "The name of an interrupted recording was taken; it moves to a free one",
                          {{"path", move.destination}, {"destination", freeName}});
    move.destination = freeName;
    if (auto written = record.rewrite(move); !written) return written.error();
    return move;
}

}  // namespace

Result<RecordingFiles::Placement> RecordingFiles::placeWithoutReplacing(const std::string& source, const std::string& destination) {
    if (samePath(source, destination)) return Placement::renamed;
    if (!present(source)) return promotionError(ENOENT, "Cannot move " + source);
    std::error_code ec;
    fs::create_directories(fs::path(destination).parent_path(), ec);
    if (ec) return promotionError(ec.value() == EEXIST ? ENOTDIR : ec.value(), "Cannot create the folder of " + destination);
    auto renamed = FileSystem::renameWithoutReplacing(source, destination);
    if (renamed) return Placement::renamed;
    if (renamed.error().code == EEXIST) return renamed.error();
    // Synced with its folder before it counts as placed: only then may its source go.
    if (auto copied = FileSystem::copyToNewFile(source, destination); !copied) return copied.error();
    return Placement::copied;
}

Status RecordingFiles::moveWithoutReplacing(const std::string& source, const std::string& destination) {
    auto placed = placeWithoutReplacing(source, destination);
    if (!placed) return placed.error();
    if (*placed == Placement::copied) FileSystem::removeFile(source);  // a source left behind does not undo the move
    return okStatus();
}

PromotionResult RecordingFiles::promoteArtifacts(const RecordingFileSession& session, const std::string& reportedURL,
                                                 std::optional<int64_t> moviePlayableLength,
                                                 const std::function<void(const std::string&)>& onArrived) {
    const std::string source = present(session.inProgressRawURL) ? session.inProgressRawURL : reportedURL;
    if (!present(source)) return {source, promotionError(ENOENT, "Cannot move " + source)};

    // The movie and its sidecars reach the new name together or not at all: across file systems
    // each is a copy that can fail (a full disk), and a cursor journal or a metadata file left
    // behind in Temp would be lost with it. The move is recorded before the first file moves, so
    // a start after a kill finishes it.
    std::string destination = session.finalRawURL;
    std::optional<PromotionRecord> record;
    std::optional<Mover> mover;
    for (int counter = 1;; ++counter) {
        if (!nameTaken(destination)) {
            const PromotionMove move{source, destination, moviePlayableLength, filesToMove(source, destination, true)};
            if (!record) {
                auto begun = rememberMove(move);
                if (!begun) return {source, begun.error()};
                record = std::move(begun).value();
            } else if (auto written = record->rewrite(move); !written) {
                record->finish();
                return {source, written.error()};
            }
            mover.emplace(*record);
            bool allBack = true;
            auto staged = mover->stageAll(allBack);
            if (staged) break;
            if (!allBack) return {present(source) ? source : destination, staged.error()};  // the record stays for a start
            if (staged.error().code != EEXIST) {
                record->finish();
                return {source, staged.error()};
            }
            mover.reset();  // its name was taken meanwhile: the same record towards the next
        }
        destination = countedName(session.finalRawURL, counter);
    }
    const auto undo = [&](const Error& error) -> PromotionResult {
        if (mover->undo()) record->finish();
        return {present(source) ? source : destination, error};
    };
    if (auto put = mover->putCopiesInPlace(); !put) return undo(put.error());
    if (auto settled = mover->deleteCopiedSources(false); !settled) return undo(settled.error());
    turnJournalBeside(destination);
    if (onArrived) onArrived(destination);
    record->finish();
    return {destination, std::nullopt};
}

Result<std::string> RecordingFiles::finishPromotion(PromotionRecord& record) {
    PromotionMove move = record.move();
    const bool identified = !move.files.empty();
    if (!identified) move.files = filesToMove(move.source, move.destination, false);
    if (!arrived(move.files.back()) && !present(move.files.back().from))
        return promotionError(ENOENT, "Nothing of the movie is left to move: " + move.source);
    if (!arrived(move.files.back()) && nameTakenByAnother(move, identified)) {
        auto retargeted = retarget(record, std::move(move));
        if (!retargeted) return retargeted.error();
        move = std::move(retargeted).value();
    } else if (!identified) {
        if (auto written = record.rewrite(move); !written) return written.error();
    }

    Mover mover(record);
    for (size_t i = 0; i < move.files.size(); ++i) {
        const PromotionFile& file = move.files[i];
        if (arrived(file)) {
            if (sourceStillThere(file) && FileSystem::identityOf(file.from) == file.arrives) deleteOwnFile(file.from, "a second name of a file that arrived");
            else if (sourceStillThere(file)) mover.sourceToDelete(i);
            continue;
        }
        if (!present(file.from)) continue;
        if (reservedByThisMove(file)) deleteOwnFile(file.to, "a reservation of the name");
        if (present(file.to)) {
            // Not this move's: a sidecar's name taken after its movie arrived. It stays in Temp.
            NativeLogger::warning(kCategory, "A sidecar's name is taken; the sidecar stays where it is", {{"path", file.from}, {"destination", file.to}});
            continue;
        }
        if (auto staged = mover.stage(i); !staged) return staged.error();
    }
    if (auto put = mover.putCopiesInPlace(); !put) return put.error();
    if (auto settled = mover.deleteCopiedSources(true); !settled) return settled.error();
    turnJournalBeside(move.destination);
    return move.destination;
}

}  // namespace pelorin
