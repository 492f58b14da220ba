#include "Runner/Capture/PromotionRecord.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/FilesBeingWritten.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace pelorin {

std::string PromotionRecord::pathFor(const std::string& source) {
    return AppPaths::promotionRecords() + "/" + fs::path(source).filename().string() + ".promotion";
}

Status PromotionRecord::write() const {
    std::string text = "source\t" + move_.source + "\ndestination\t" + move_.destination + "\n";
    if (move_.movieLength) text += "length\t" + std::to_string(*move_.movieLength) + "\n";
    return foundation::FileSystem::atomicWrite(path_, text);
}

Result<PromotionRecord> PromotionRecord::begin(const PromotionMove& move) {
    PromotionRecord record(pathFor(move.source), move);
    if (auto written = record.write(); !written) return written.error();
    if (auto mark = foundation::FileInUse::mark(record.path_)) record.mark_ = std::move(mark).value();
    return Result<PromotionRecord>(std::move(record));
}

Status PromotionRecord::retarget(const std::string& destination) {
    move_.destination = destination;
    auto written = write();
    // The new file under the record's name needs a mark of its own.
    if (written) {
        mark_.reset();
        if (auto mark = foundation::FileInUse::mark(path_)) mark_ = std::move(mark).value();
    }
    return written;
}

void PromotionRecord::finish() {
    if (path_.empty()) return;
    // Its last step: a record back after a power loss only has a start finish a move that is done.
    foundation::FileSystem::removeFile(path_);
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
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "source") move.source = value;
        else if (key == "destination") move.destination = value;
        else if (key == "length") {
            try {
                move.movieLength = std::stoll(value);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    if (move.source.empty() || move.destination.empty()) return std::nullopt;
    return move;
}

std::vector<std::pair<std::string, PromotionMove>> PromotionRecord::leftBehind(const std::string& folder,
                                                                               std::chrono::system_clock::time_point startedAt) {
    std::vector<std::pair<std::string, PromotionMove>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".promotion" || !modifiedBefore(path, startedAt) || !mayTakeFile(path)) continue;
        if (auto move = read(path)) found.emplace_back(path, *move);
    }
    return found;
}

}  // namespace pelorin
