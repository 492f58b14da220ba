#pragma once
// The in-progress movies that start-up recovery has copied into Recordings but could not delete
// from Temp (a Temp that cannot be written): remembered in a small file, so that later starts
// neither offer them again nor make one more copy of them, and delete them once they can. A
// movie is known by its file name (which holds a UUID), its size and its modification time: a
// file that differs in any is not the one recovered. One line per movie, "<name>\t<size>\t<ns>";
// the file is rewritten whole (atomically: a synced temp file renamed over it) at each change, and
// a line it cannot read is dropped. Read when made and rewritten from what was read, so a process
// that makes one holds the recovery lock (InterruptedRecordings) until it is done with it: then no
// other process's line is lost.
//
// Not thread-safe: one recovery pass owns an instance, on its background queue.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {

class RecoveredInProgressMovies {
public:
    // Reads the record at `recordPath`; a missing or unreadable file is an empty record.
    explicit RecoveredInProgressMovies(std::string recordPath);

    // True when the movie at `moviePath`, as it is now, was recovered already.
    bool holds(const std::string& moviePath) const;
    // Remembers the movie at `moviePath` as it is now; forgets one.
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
        bool operator==(const Entry&) const = default;
    };
    static bool entryOf(const std::string& moviePath, Entry& into);
    Status save() const;

    std::string recordPath_;
    std::vector<Entry> entries_;
};

}  // namespace pelorin
