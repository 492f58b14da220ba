#pragma once
// The record of one promotion into Recordings (a stop's, or a start's recovery), written whole
// (FileSystem::atomicWrite) before the first of its files moves and deleted once the last has
// arrived: a start that finds one left by a killed process finishes that move
// (RecordingFiles::finishPromotion) instead of judging the files where the kill left them.
// One file per promotion in AppPaths::promotionRecords(), named after the movie it moves:
//   "source\t<path>\ndestination\t<path>\n" and "length\t<bytes>\n" when only the movie's first
// bytes are copied. A record is marked in use (FileInUse) while its promotion runs.
//
// Threads and ownership: the object owns its record file and its mark; move-only; any thread.
// Errors: domain "Posix", code errno.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct PromotionMove {
    std::string source;       // the movie's path before the move
    std::string destination;  // its path in Recordings
    std::optional<int64_t> movieLength;  // only these first bytes of the movie are copied
    bool operator==(const PromotionMove&) const = default;
};

class PromotionRecord {
public:
    // Writes the record of `move` and marks it while this object lives.
    static Result<PromotionRecord> begin(const PromotionMove& move);
    // The same promotion towards another destination (its name was taken meanwhile).
    Status retarget(const std::string& destination);
    // Deletes the record: the promotion is over (done, or undone whole).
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

    std::string path_;
    PromotionMove move_;
    std::optional<foundation::FileInUse> mark_;
};

}  // namespace pelorin
