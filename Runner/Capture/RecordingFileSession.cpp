#include "Runner/Capture/RecordingFileSession.h"

#include "BuildInfo.h"
#include "Frameworks/Capture/MovieTailRepair.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenCopy.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"
#include "Runner/Capture/PromotionRecord.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Services/AppPaths.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pelorin {
namespace {

constexpr const char* kCategory = "Facade";

Error posixError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

std::string replaceAll(std::string s, const std::string& token, const std::string& value) {
    for (size_t pos = s.find(token); pos != std::string::npos; pos = s.find(token, pos + value.size()))
        s.replace(pos, token.size(), value);
    return s;
}

std::string localTimeText(std::chrono::system_clock::time_point now, const char* format) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

std::string substituted(const std::string& tmpl, const RecordingFiles::NameInputs& in) {
    std::string s = replaceAll(tmpl, "{appname}", in.appName);
    s = replaceAll(s, "{date}", localTimeText(in.now, "%Y-%m-%d"));
    s = replaceAll(s, "{time}", localTimeText(in.now, "%H-%M-%S"));
    return replaceAll(s, "{quality}", rawValue(in.quality));
}

// Separators, NUL and control characters cannot be part of one file name.
std::string withSafeCharacters(std::string s) {
    for (auto& c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f) c = '-';
    }
    return s;
}

bool isUsableName(const std::string& s) { return !s.empty() && s != "." && s != ".."; }

// Cuts at a character boundary so no UTF-8 sequence is split.
std::string cappedUtf8(const std::string& s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

struct NameParts {
    std::string base, ext;
};

NameParts splitName(const std::string& name) {
    fs::path p(name);
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::string base = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
    if (ext.empty()) ext = "mov";
    return {base, ext};
}

std::string counted(const std::string& folder, const NameParts& n, int counter) {
    char num[16];
    std::snprintf(num, sizeof num, "%03d", counter);
    return folder + "/" + n.base + "-" + num + "." + n.ext;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool nameTaken(const std::string& moviePath) {
    if (exists(moviePath)) return true;
    for (const auto& s : AppPaths::sidecarURLs(moviePath))
        if (exists(s)) return true;
    return false;
}

}  // namespace

std::string RecordingFiles::sanitizedAppName(const std::string& bundleName) {
    static const std::regex kUnsafe(R"([/\\:?%*|"<>]+)");
    return std::regex_replace(bundleName, kUnsafe, "-");
}

std::string RecordingFiles::sanitizedAppName() {
    const std::string name = build::kBundleName;
    return sanitizedAppName(name.empty() ? std::string("ScreenRecording") : name);
}

std::optional<std::string> RecordingFiles::safeFileName(const std::string& name, size_t maxBytes) {
    std::string safe = cappedUtf8(withSafeCharacters(name), maxBytes);
    if (!isUsableName(safe)) return std::nullopt;
    return safe;
}

std::string RecordingFiles::fileNameFromTemplate(const NameInputs& in) {
    std::string name = withSafeCharacters(substituted(in.nameTemplate.value_or(kDefaultTemplate), in));
    if (!isUsableName(name)) name = withSafeCharacters(substituted(kDefaultTemplate, in));
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".mov") != 0) name += ".mov";
    auto parts = splitName(name);
    parts.base = cappedUtf8(parts.base, kMaxBaseBytes);
    if (!isUsableName(parts.base)) parts.base = cappedUtf8(withSafeCharacters(substituted(kDefaultTemplate, in)), kMaxBaseBytes);
    return parts.base + "." + parts.ext;
}

std::string RecordingFiles::makeFinalRawURL(const std::string& folder, const NameInputs& in) {
    const auto parts = splitName(fileNameFromTemplate(in));
    std::string candidate = folder + "/" + parts.base + "." + parts.ext;
    for (int counter = 1; exists(candidate); ++counter) candidate = counted(folder, parts, counter);
    return candidate;
}

Result<RecordingFileSession> RecordingFiles::makeRecordingFileSession(const std::string& folder, const NameInputs& in) {
    const std::string finalURL = makeFinalRawURL(folder, in);
    const std::string temp = AppPaths::tempDirectory();
    std::error_code ec;
    fs::create_directories(temp, ec);
    if (ec || !fs::is_directory(temp)) return posixError(ec ? ec.value() : ENOTDIR, "Cannot create " + temp);
    const auto parts = splitName(fs::path(finalURL).filename().string());
    std::string inProgress;
    do {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        inProgress = temp + "/" + parts.base + "." + uuid + ".inprogress." + parts.ext;
    } while (exists(inProgress));
    return RecordingFileSession{finalURL, inProgress};
}

namespace {

// 0, or the errno of a rename that would not replace a file (EEXIST) or could not be made.
int renameWithoutReplacing(const std::string& source, const std::string& destination) {
    auto renamed = foundation::FileSystem::renameWithoutReplacing(source, destination);
    return renamed ? 0 : renamed.error().code;
}

// One file of a promotion on its way to its new name: renamed there at once, or copied (the first
// `length` bytes when given) under a hidden name beside it until every file is copied.
struct PlacedFile {
    std::string source, destination;
    RecordingFiles::Placement how = RecordingFiles::Placement::renamed;
    std::optional<foundation::HiddenCopy> hidden;  // a copy not yet in place
};

Result<PlacedFile> stage(const std::string& source, const std::string& destination, std::optional<int64_t> length = std::nullopt) {
    if (fs::path(source).lexically_normal() == fs::path(destination).lexically_normal()) return PlacedFile{source, destination};
    if (!exists(source)) return posixError(ENOENT, "Cannot move " + source);
    std::error_code ec;
    fs::create_directories(fs::path(destination).parent_path(), ec);
    // Never EEXIST here: that means a taken name to the caller, and the folder is not one.
    if (ec) return posixError(ec.value() == EEXIST ? ENOTDIR : ec.value(), "Cannot create the folder of " + destination);
    if (!length) {
        const int err = renameWithoutReplacing(source, destination);
        if (err == 0) return PlacedFile{source, destination};
        if (err == EEXIST) return posixError(EEXIST, "Will not replace " + destination);
    }
    auto copy = foundation::HiddenCopy::make(source, destination, length);
    if (!copy) return copy.error();
    return PlacedFile{source, destination, RecordingFiles::Placement::copied, std::move(copy).value()};
}

// Puts the copies in place in the order they were staged: the movie, staged last, arrives with
// its sidecars beside it. The first failure.
Status putCopiesInPlace(std::vector<PlacedFile>& placed) {
    for (auto& file : placed) {
        if (!file.hidden) continue;
        if (auto put = file.hidden->putInPlace(); !put) return put;
        file.hidden.reset();
    }
    return okStatus();
}

// Puts every placed file back under its old name, the last first: a copy is deleted (its source
// is still there; one not yet in place goes with its hidden name), a renamed file is renamed back.
// True when all are back.
bool undoPlacements(std::vector<PlacedFile>& placed) {
    bool allBack = true;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->source == it->destination) continue;
        if (it->hidden) {
            it->hidden.reset();
            continue;
        }
        int err = 0;
        if (it->how == RecordingFiles::Placement::renamed) err = renameWithoutReplacing(it->destination, it->source);
        else if (auto removed = foundation::FileSystem::removeFile(it->destination); !removed) err = removed.error().code;
        if (err != 0) {
            allBack = false;
            NativeLogger::log("ERROR", kCategory, "Could not put a file of a recording back",
                              {{"path", it->destination}, {"error", std::string(std::strerror(err))}});
        }
    }
    placed.clear();
    return allBack;
}

// The files of a promotion from the movie at `source` to `destination`: its sidecars and cursor
// journal, then the movie itself (`length` of it when given), so that a movie in Recordings has
// every sidecar it had beside it.
std::vector<std::pair<std::string, std::string>> filesToMove(const std::string& source, const std::string& destination) {
    std::vector<std::pair<std::string, std::string>> files;
    const auto from = AppPaths::sidecarURLs(source);
    const auto to = AppPaths::sidecarURLs(destination);
    for (size_t i = 0; i < from.size(); ++i) files.emplace_back(from[i], to[i]);
    files.emplace_back(source, destination);
    return files;
}

// Stages every file there is of the promotion, the movie last; on a failure those staged are
// put back (a copy dropped) and `placed` is left empty.
Status stageAll(const std::string& source, const std::string& destination, std::optional<int64_t> movieLength,
                std::vector<PlacedFile>& placed) {
    for (const auto& [from, to] : filesToMove(source, destination)) {
        const bool movie = from == source;
        if (!movie && !exists(from)) continue;
        auto file = stage(from, to, movie ? movieLength : std::nullopt);
        if (!file) {
            undoPlacements(placed);
            return file.error();
        }
        placed.push_back(std::move(file).value());
    }
    return okStatus();
}

// The record of the promotion, or none (logged) where it cannot be written: the move still runs.
std::optional<PromotionRecord> rememberPromotion(const PromotionMove& move) {
    auto record = PromotionRecord::begin(move);
    if (record) return std::move(record).value();
    NativeLogger::warning(kCategory, "Cannot remember a move into Recordings; a kill during it is not finished by the next start",
                          {{"path", move.source}, {"error", record.error().description}});
    return std::nullopt;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// One file of a promotion a kill interrupted, taken to where it was going. An empty file there is
// the name's reservation by a rename that did not finish; a whole one (the same file, or a copy
// of the source's size) is the file arrived, whose source is deleted.
Status finishFile(const std::string& source, const std::string& destination, std::optional<int64_t> length) {
    if (!exists(source)) return okStatus();
    const int64_t there = sizeOf(destination);
    if (there > 0) {
        const int64_t wanted = length.value_or(sizeOf(source));
        if (!sameFile(source, destination) && there != wanted) return posixError(EEXIST, "Will not replace " + destination);
        if (auto synced = foundation::FileSystem::syncFolderOf(destination); !synced) return synced;
        foundation::FileSystem::removeFile(source);  // a Temp that cannot be written keeps it
        return okStatus();
    }
    if (there == 0 && !length && ::rename(source.c_str(), destination.c_str()) == 0) return okStatus();
    if (there == 0) foundation::FileSystem::removeFile(destination);
    auto placed = stage(source, destination, length);
    if (!placed) return placed.error();
    PlacedFile& file = placed.value();
    if (file.hidden) {
        if (auto put = file.hidden->putInPlace(); !put) return put;
        file.hidden.reset();
        if (auto synced = foundation::FileSystem::syncFolderOf(destination); !synced) return synced;
        foundation::FileSystem::removeFile(source);
    }
    return okStatus();
}

// Makes the cursor journal beside the movie its sidecar; when that cannot be written (a full
// disk) the journal stays beside the movie for the next start.
void turnJournalBeside(const std::string& movie) {
    if (auto s = CursorJournalToSidecar::turn(movie); !s)
        NativeLogger::warning(kCategory, "Cursor samples kept as a journal beside the movie",
                              {{"path", movie}, {"error", s.error().description}});
}

}  // namespace

Result<RecordingFiles::Placement> RecordingFiles::placeWithoutReplacing(const std::string& source, const std::string& destination) {
    auto placed = stage(source, destination);
    if (!placed) return placed.error();
    PlacedFile& file = placed.value();
    if (!file.hidden) return Placement::renamed;
    if (auto put = file.hidden->putInPlace(); !put) return put.error();
    file.hidden.reset();
    // Synced with its folder before it counts as placed: only then may its source go.
    if (auto synced = foundation::FileSystem::syncFolderOf(destination); !synced) {
        foundation::FileSystem::removeFile(destination);
        return synced.error();
    }
    return Placement::copied;
}

Status RecordingFiles::moveWithoutReplacing(const std::string& source, const std::string& destination) {
    auto placed = placeWithoutReplacing(source, destination);
    if (!placed) return placed.error();
    if (*placed == Placement::copied) foundation::FileSystem::removeFile(source);  // a source left behind does not undo the move
    return okStatus();
}

PromotionResult RecordingFiles::promoteArtifacts(const RecordingFileSession& session, const std::string& reportedURL,
                                                 std::optional<int64_t> moviePlayableLength,
                                                 const std::function<void(const std::string&)>& beforePuttingInPlace,
                                                 const std::function<void(const std::string&)>& onArrived) {
    const std::string source = exists(session.inProgressRawURL) ? session.inProgressRawURL : reportedURL;
    if (!exists(source)) return {source, posixError(ENOENT, "Cannot move " + source)};
    const fs::path finalPath(session.finalRawURL);
    const std::string folder = finalPath.parent_path().string();
    const auto parts = splitName(finalPath.filename().string());

    // The movie and its sidecars reach the new name together or not at all: across file systems
    // each is a copy that can fail (a full disk), and a cursor journal or a metadata file left
    // behind in Temp would be lost with it. The destination is remembered before the first file
    // moves, so a start after a kill finishes the move. Sidecars go first, the movie last; copies
    // are made whole and synced under hidden names first, then put in place in that order;
    // sources of copies are deleted only when all arrived and their folder is synced.
    std::string destination = session.finalRawURL;
    std::optional<PromotionRecord> record;
    std::vector<PlacedFile> placed;
    for (int counter = 1;; ++counter) {
        if (!nameTaken(destination)) {
            if (!record) record = rememberPromotion({source, destination, moviePlayableLength});
            else if (auto moved = record->retarget(destination); !moved)
                NativeLogger::warning(kCategory, "Cannot remember a move into Recordings", {{"error", moved.error().description}});
            auto staged = stageAll(source, destination, moviePlayableLength, placed);
            if (staged) break;
            if (staged.error().code != EEXIST) {
                if (record) record->finish();
                return {source, staged.error()};
            }
        }
        destination = counted(folder, parts, counter);
    }
    const auto undo = [&](const Error& error) -> PromotionResult {
        if (undoPlacements(placed) && record) record->finish();
        return {exists(source) ? source : destination, error};
    };
    if (placed.back().hidden && beforePuttingInPlace) beforePuttingInPlace(destination);
    const bool anyCopied = std::any_of(placed.begin(), placed.end(), [](const PlacedFile& f) { return f.how == Placement::copied; });
    if (auto put = putCopiesInPlace(placed); !put) return undo(put.error());
    if (anyCopied) {
        if (auto synced = foundation::FileSystem::syncFolderOf(destination); !synced) return undo(synced.error());
    } else {
        foundation::FileSystem::syncFolderOf(destination);  // the renames on the disk before the record goes
    }
    // The movie's source first: sidecars left in Temp without it are no recording to recover twice.
    for (auto file = placed.rbegin(); file != placed.rend(); ++file)
        if (file->how == Placement::copied) foundation::FileSystem::removeFile(file->source);
    turnJournalBeside(destination);
    if (onArrived) onArrived(destination);
    if (record) record->finish();
    return {destination, std::nullopt};
}

Status RecordingFiles::finishPromotion(const PromotionMove& move) {
    // The movie's name taken by another file meanwhile: nothing is moved beside that one.
    if (exists(move.source) && sizeOf(move.destination) > 0 && !sameFile(move.source, move.destination) &&
        sizeOf(move.destination) != move.movieLength.value_or(sizeOf(move.source)))
        return posixError(EEXIST, "Will not replace " + move.destination);
    for (const auto& [from, to] : filesToMove(move.source, move.destination))
        if (auto done = finishFile(from, to, from == move.source ? move.movieLength : std::nullopt); !done) return done;
    if (exists(move.destination)) turnJournalBeside(move.destination);
    return okStatus();
}

media::MoviePicturesAnswer RecordingFiles::cutBackAndAskForPictures(const std::string& moviePath) {
    auto cut = capture::cutToLastCompleteBox(moviePath);
    if (!cut)
        NativeLogger::warning(kCategory, "Could not cut a movie back to its last complete part",
                              {{"path", moviePath}, {"error", cut.error().description}});
    else if (*cut > 0)
        NativeLogger::info(kCategory, "Cut a movie back to its last complete part", {{"path", moviePath}, {"bytes", *cut}});
    auto answer = media::probeMoviePictures(moviePath);
    if (answer.pictures == media::MoviePictures::unknown)
        NativeLogger::warning(kCategory, "Cannot tell whether a movie holds pictures; it is kept",
                              {{"path", moviePath}, {"error", answer.why ? answer.why->description : std::string("nil")}});
    return answer;
}

void RecordingFiles::discard(const std::string& moviePath) {
    std::vector<std::string> files = AppPaths::sidecarURLs(moviePath);
    files.push_back(moviePath);
    for (const auto& f : files) {
        std::error_code ec;
        if (fs::remove(f, ec)) NativeLogger::debug(kCategory, "Deleted a file of a recording that holds no picture", {{"path", f}});
    }
}

void RecordingFiles::updateMetadataEndTimestamp(const std::string& moviePath) {
    const std::string path = metadataSidecarPath(moviePath);
    auto fail = [](const Error& e) {
        NativeLogger::warning(kCategory, "Could not update metadata end timestamp", {{"error", e.description}});
    };
    auto meta = readRecordingMetadataFile(path);
    if (!meta) return fail(meta.error());
    auto m = meta.value();
    m.endedAt = foundation::Iso8601::formatWithMilliseconds(std::chrono::system_clock::now());
    // Written beside it and renamed over it: on a full disk the old file stays whole.
    auto written = foundation::FileSystem::atomicWrite(path, encodeRecordingMetadata(m));
    if (!written) return fail(written.error());
    NativeLogger::debug(kCategory, "Updated metadata with end timestamp", {{"path", fs::path(path).filename().string()}});
}

}  // namespace pelorin
