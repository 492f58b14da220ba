/*
 * Holds a text record of movies in memory: the constructor reads it once, the queries answer from
 * the entries, and each change rewrites the whole file. Queries go through find, which compares
 * the movie's present name, size and time, while add and forget replace or drop by name alone. A
 * failed save leaves the change in memory, so the returned Status is the only sign that the file
 * still holds the old lines.
 */
#include "Runner/Services/RecoveredInProgressMovies.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pelorin {

RecoveredInProgressMovies::RecoveredInProgressMovies(std::string recordPath) : recordPath_(std::move(recordPath)) {
    std::istringstream lines(foundation::FileSystem::readText(recordPath_).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Entry e;
        // The name runs up to the first tab, so it may contain spaces. The number reads then skip
        // the tab between them: "a b.mov", 10 and 5 give that name, size 10 and time 5.
        if (!std::getline(fields, e.name, '\t') || !(fields >> e.size >> e.modifiedNs) || e.name.empty()) continue;
        // A tab right after the time means a copy path follows, taken to the end of the line; at
        // the line's end the path stays empty.
        if (fields.get() == '\t') std::getline(fields, e.copyBeingPlaced);
        entries_.push_back(e);
    }
}

// On failure errno is still the one stat set, which add relies on for its error.
bool RecoveredInProgressMovies::entryOf(const std::string& moviePath, Entry& into) {
    struct stat st {};
    if (::stat(moviePath.c_str(), &st) != 0) return false;
    // Widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
    const int64_t modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    into = {fs::path(moviePath).filename().string(), int64_t(st.st_size), modifiedNs};
    return true;
}

// The pointer leads into entries_ and is valid only until the next change to it.
const RecoveredInProgressMovies::Entry* RecoveredInProgressMovies::find(const std::string& moviePath) const {
    Entry e;
    if (!entryOf(moviePath, e)) return nullptr;
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& held) { return held.sameMovie(e); });
    return it == entries_.end() ? nullptr : &*it;
}

bool RecoveredInProgressMovies::holds(const std::string& moviePath) const {
    const Entry* e = find(moviePath);
    return e && e->copyBeingPlaced.empty();
}

std::optional<std::string> RecoveredInProgressMovies::copyBeingPlaced(const std::string& moviePath) const {
    const Entry* e = find(moviePath);
    if (!e || e->copyBeingPlaced.empty()) return std::nullopt;
    return e->copyBeingPlaced;
}

Status RecoveredInProgressMovies::add(const std::string& moviePath) {
    Entry e;
    if (!entryOf(moviePath, e)) return Error{"Posix", errno, "Cannot read " + moviePath + ": " + std::strerror(errno)};
    // Erasing by name keeps one line per name: a changed movie replaces its old entry, and one
    // that was being placed becomes plainly recovered.
    std::erase_if(entries_, [&](const Entry& old) { return old.name == e.name; });
    entries_.push_back(e);
    return save();
}

Status RecoveredInProgressMovies::forget(const std::string& moviePath) {
    const std::string name = fs::path(moviePath).filename().string();
    if (std::erase_if(entries_, [&](const Entry& e) { return e.name == name; }) == 0) return okStatus();
    return save();
}

Status RecoveredInProgressMovies::forgetGone(const std::string& folder) {
    std::error_code ec;
    // Without this, a folder that is away for now would make its movies look deleted and empty the
    // record.
    if (!fs::is_directory(folder, ec)) return okStatus();  // not there now: nothing to tell
    const auto gone = [&](const Entry& e) { return !fs::exists(fs::path(folder) / e.name, ec); };
    if (std::erase_if(entries_, gone) == 0) return okStatus();
    return save();
}

Status RecoveredInProgressMovies::save() const {
    std::string text;
    for (const auto& e : entries_) {
        text += e.name + "\t" + std::to_string(e.size) + "\t" + std::to_string(e.modifiedNs);
        if (!e.copyBeingPlaced.empty()) text += "\t" + e.copyBeingPlaced;
        text += "\n";
    }
    return foundation::FileSystem::atomicWrite(recordPath_, text);
}

}  // namespace pelorin
