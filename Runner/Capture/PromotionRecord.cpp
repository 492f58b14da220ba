/*
 * Keeps an account on disk of a move of recording files, as lines of key, tab and value, so that a
 * later start can finish a move that was cut short. begin() writes it before the move, rewrite()
 * replaces it as the move advances and finish() deletes it. After a process has ended,
 * leftBehind() finds such records through read(), and resume() takes one over. The order of the
 * lines carries meaning, so write() and read() must change together.
 */
#include "Runner/Capture/PromotionRecord.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/FilesBeingWritten.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace pelorin {
namespace {

std::string identityText(const foundation::FileIdentity& id) { return std::to_string(id.device) + ":" + std::to_string(id.inode); }

std::optional<foundation::FileIdentity> identityFrom(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    try {
        size_t used = 0;
        foundation::FileIdentity id{std::stoull(text.substr(0, colon), &used), 0};
        // Both numbers must use up their text: "12:34x" is refused because only two of its last
        // three characters are read, and "12:" because stoull throws on an empty string.
        if (used != colon) return std::nullopt;
        id.inode = std::stoull(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1) return std::nullopt;
        return id;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string PromotionRecord::pathFor(const std::string& source) {
    // Only the file name counts: a source ending in "a.mov" gives "a.mov.promotion", so a move
    // begun again from that source writes to the same record.
    return AppPaths::promotionRecords() + "/" + fs::path(source).filename().string() + ".promotion";
}

Status PromotionRecord::write() const {
    std::string text = "source\t" + move_.source + "\ndestination\t" + move_.destination + "\n";
    if (move_.movieLength) text += "length\t" + std::to_string(*move_.movieLength) + "\n";
    for (const auto& file : move_.files) {
        // Opens the group of one file: read() attaches the lines that follow to the last "from" it
        // saw.
        text += "from\t" + file.from + "\nto\t" + file.to + "\n";
        if (file.arrives) text += "arrives\t" + identityText(*file.arrives) + "\n";
        if (file.reservation) text += "reserved\t" + identityText(*file.reservation) + "\n";
    }
    return foundation::FileSystem::atomicWrite(path_, text);
}

void PromotionRecord::markInUse() {
    // The file under the record's name is new at each write: it needs a mark of its own.
    mark_.reset();
    // A mark that cannot be taken is no error; the move goes on with mark_ empty.
    if (auto mark = foundation::FileInUse::mark(path_)) mark_ = std::move(mark).value();
}

Result<PromotionRecord> PromotionRecord::begin(const PromotionMove& move) {
    PromotionRecord record(pathFor(move.source), move);
    if (auto written = record.write(); !written) return written.error();
    record.markInUse();
    return Result<PromotionRecord>(std::move(record));
}

PromotionRecord PromotionRecord::resume(const std::string& path, PromotionMove move) {
    // Nothing is written here: the file stays as it was found until rewrite(), while move()
    // already returns the given move.
    PromotionRecord record(path, std::move(move));
    record.markInUse();
    return record;
}

Status PromotionRecord::rewrite(PromotionMove move) {
    // Taken over even if the write fails; move() is then ahead of the file on disk, and the old
    // mark is kept.
    move_ = std::move(move);
    auto written = write();
    if (written) markInUse();
    return written;
}

void PromotionRecord::finish() {
    // An empty path means already finished, so a second call does nothing.
    if (path_.empty()) return;
    // Its last step: a record back after a power loss only has a start finish a move that is done.
    foundation::FileSystem::removeFile(path_);
    // Let go only after the file is removed, so that a scan by another process does not meet the
    // record unmarked.
    mark_.reset();
    path_.clear();
}

std::optional<PromotionMove> PromotionRecord::read(const std::string& path) {
    auto text = foundation::FileSystem::readText(path);
    if (!text) return std::nullopt;
    PromotionMove move;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        // Lines without a tab are skipped, as are unknown keys further down. The value starts
        // after the first tab, so a path may itself contain tabs.
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "source") move.source = value;
        else if (key == "destination") move.destination = value;
        else if (key == "from") move.files.push_back({value, {}, {}, {}});
        else if (key == "to" && !move.files.empty()) move.files.back().to = value;
        else if (key == "arrives" || key == "reserved") {
            const auto id = identityFrom(value);
            // A damaged identity refuses the whole record, because identities decide which files
            // at a destination belong to the move.
            if (!id || move.files.empty()) return std::nullopt;
            (key == "arrives" ? move.files.back().arrives : move.files.back().reservation) = id;
        } else if (key == "length") {
            try {
                move.movieLength = std::stoll(value);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    // An empty list of files passes, as records in the older form have none, but a listed file
    // needs both its paths.
    if (move.source.empty() || move.destination.empty()) return std::nullopt;
    for (const auto& file : move.files)
        if (file.from.empty() || file.to.empty()) return std::nullopt;
    return move;
}

std::vector<std::pair<std::string, PromotionMove>> PromotionRecord::leftBehind(const std::string& folder,
                                                                               std::chrono::system_clock::time_point startedAt) {
    std::vector<std::pair<std::string, PromotionMove>> found;
    std::error_code ec;
    // A folder that is missing or cannot be opened puts its error in ec and gives an empty list.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".promotion" || !modifiedBefore(path, startedAt) || !mayTakeFile(path)) continue;
        if (auto move = read(path)) found.emplace_back(path, *move);
    }
    return found;
}

}  // namespace pelorin
