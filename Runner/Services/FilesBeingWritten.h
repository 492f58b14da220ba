#pragma once
// Whether start-up care (recovery, the clean-ups) may take a file: move it, cut it or delete it.
// A file some process marks in use is never taken; an unmarked one is. Where the mark cannot be
// read (a file system without flock, no descriptor left), a live file must not be taken on that
// answer: the file is taken only once it has not changed for far longer than any writer pauses,
// and the first such answer of a run is logged.
//
// Stateless but for the logged-once flag; any thread. Log category "Facade".
#include <chrono>
#include <string>

namespace pelorin {

// How long a file whose mark cannot be read must have stayed unchanged before it is taken.
inline constexpr std::chrono::hours kUnmarkableFileQuietTime{1};

bool mayTakeFile(const std::string& path);
// True when the file at `path` was last modified before `when`; false when it cannot be read.
bool modifiedBefore(const std::string& path, std::chrono::system_clock::time_point when);

}  // namespace pelorin
