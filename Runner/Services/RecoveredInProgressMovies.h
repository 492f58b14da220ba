#pragma once
// The in-progress movies that start-up recovery has copied into Recordings but could not delete
// from Temp (a Temp that cannot be written): remembered in a small file, so that later starts
// neither offer them again nor make one more copy of them, and delete them once they can. A
// movie is known by its file name (which holds a UUID), its size and its modification time: a
// file that differs in any is not the one recovered. Older versions also remembered a movie
// before its copies were put in place, with the movie copy's path ("being placed"); such lines are
// still read, so a start finishes that work (a copy in place is offered, one that is not is made
// anew). The move's own record (PromotionRecord) now covers that state, and no such line is written.
// One line per movie, "<name>\t<size>\t<ns>", or "<name>\t<size>\t<ns>\t<copy path>" from an older version;
// the file is rewritten whole (atomically: a synced temp file renamed over it) at each change, and
// a line it cannot read is dropped. Read when made and rewritten from what was read, so a process
// that makes one holds the recovery lock (InterruptedRecordings) until it is done with it: then no
// other process's line is lost.
//
// Not thread-safe: one recovery pass owns an instance, on its background queue.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class RecoveredInProgressMovies {
public:
    // Reads the record at `recordPath`; a missing or unreadable file is an empty record.
    explicit RecoveredInProgressMovies(std::string recordPath);

    // True when the movie at `moviePath`, as it is now, was recovered already.
    bool holds(const std::string& moviePath) const;
    // The path of the movie's copy when the movie at `moviePath`, as it is now, was being placed.
    std::optional<std::string> copyBeingPlaced(const std::string& moviePath) const;
    // Remembers the movie at `moviePath` as it is now, recovered; forgets one.
    Status add(const std::string& moviePath);
    Status forget(const std::string& moviePath);
    // Forgets the movies no longer in `folder` (deleted by hand, or by an earlier pass); nothing
    // when the folder itself cannot be seen.
    Status forgetGone(const std::string& folder);

private:
    struct Entry {
        std::string name;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        std::string copyBeingPlaced;  // an older version's line: its copy was being put in place
        bool sameMovie(const Entry& other) const {
            return name == other.name && size == other.size && modifiedNs == other.modifiedNs;
        }
    };
    static bool entryOf(const std::string& moviePath, Entry& into);
    const Entry* find(const std::string& moviePath) const;
    Status save() const;

    std::string recordPath_;
    std::vector<Entry> entries_;
};

}  // namespace pelorin
