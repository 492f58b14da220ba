#pragma once
// The record of one move of a recording from Temp into Recordings (a stop's, or a start's
// recovery), renamed or copied: the one account of that move. One file per move in
// AppPaths::promotionRecords(), named after the movie in Temp, written whole (atomicWrite) and
// marked in use (FileInUse) while its move runs:
//   source\t<movie in Temp>           destination\t<movie in Recordings>
//   length\t<bytes>                   only the movie's first bytes are copied (optional)
//   then per file, the sidecars and cursor journal first, the movie last:
//   from\t<path>   to\t<path>
//   arrives\t<dev>:<ino>              the file that will be at `to`: the source itself when
//                                     renamed, its copy once staged
//   reserved\t<dev>:<ino>             an empty file this move made at `to` to hold the name
// Records of an older version hold the first three lines only; their files are the movie's and
// its sidecars' names, with no identity: a start never takes a file at their `to` for ours.
//
// States of a move, what is on disk, and what a start does there (RecordingFiles::finishPromotion):
// - No record: the move has not begun (a record that cannot be written keeps it from beginning).
//   Every file is in Temp; the start recovers the movie as an interrupted one.
// - Recorded: the files at their sources, none at a `to`. Copies across file systems may lie
//   half made under hidden names beside their `to`s; the start deletes those (hidden leftovers)
//   and moves every file from its source.
// - Staged: the record names each copy's identity (rewritten before the first copy is put in
//   place); files reach their `to`s one by one, the movie last. Where a name is reserved first
//   (no RENAME_NOREPLACE, no hard links) the reservation's identity is written before the rename
//   over it. The start takes a file at a `to` only by its identity: `arrives` is the file arrived
//   (a copy's source is then deleted), `reserved` is this move's empty file (deleted, the file
//   moved anew); the rest still at their sources are moved.
// - Taken name: the movie's `to` holds a file that is not this move's (or, before the movie
//   arrived, one of its sidecars' names does). The start rewrites the record first towards the
//   next free name (an arrived file's `to` becomes its `from`, a copy arrived there and this
//   move's reservations are deleted), then moves every file there. The other file is never touched.
// - Arrived: every file at its `to`; then the copies' folder is synced, the copies' sources
//   deleted (the movie's first), the cursor journal becomes the sidecar, and the record goes.
// A kill between a reservation's exclusive create and its identity reaching the record leaves an
// empty file the start cannot tell from another program's: it is left where it is, and the move
// goes to the next free name.
//
// Threads and ownership: the object owns its record file and its mark; move-only; any thread.
// Errors: domain "Posix", code errno.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// One file of a move: where it is, where it goes, and which files at `to` are this move's.
struct PromotionFile {
    std::string from, to;
    std::optional<foundation::FileIdentity> arrives;
    std::optional<foundation::FileIdentity> reservation;
    bool operator==(const PromotionFile&) const = default;
};

struct PromotionMove {
    std::string source;       // the movie's path before the move
    std::string destination;  // its path in Recordings
    std::optional<int64_t> movieLength;  // only these first bytes of the movie are copied
    std::vector<PromotionFile> files;    // the movie last; none in an older version's record
    bool operator==(const PromotionMove&) const = default;
};

class PromotionRecord {
public:
    // Writes the record of `move` and marks it while this object lives.
    static Result<PromotionRecord> begin(const PromotionMove& move);
    // Takes over the record at `path` that a killed process left, marked while this object lives.
    static PromotionRecord resume(const std::string& path, PromotionMove move);
    const PromotionMove& move() const { return move_; }
    // Writes the record anew as `move` (a copy staged, a name reserved, a new destination).
    Status rewrite(PromotionMove move);
    // Deletes the record: the move is over (done, or undone whole).
    void finish();

    // The records in `folder` left by processes that ended: none in use, none written since
    // `startedAt`; with the path of each. A record that cannot be read is skipped.
    static std::vector<std::pair<std::string, PromotionMove>> leftBehind(const std::string& folder,
                                                                         std::chrono::system_clock::time_point startedAt);
    // The record at `path`, when it can be read.
    static std::optional<PromotionMove> read(const std::string& path);
    // The record's path for a move of the movie at `source`.
    static std::string pathFor(const std::string& source);

    PromotionRecord(PromotionRecord&&) noexcept = default;
    PromotionRecord& operator=(PromotionRecord&&) noexcept = default;
    ~PromotionRecord() = default;  // a record not finished stays for the next start

private:
    PromotionRecord(std::string path, PromotionMove move) : path_(std::move(path)), move_(std::move(move)) {}
    Status write() const;
    void markInUse();

    std::string path_;
    PromotionMove move_;
    std::optional<foundation::FileInUse> mark_;
};

}  // namespace pelorin
