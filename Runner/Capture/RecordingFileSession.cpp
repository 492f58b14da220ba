/*
 * Chooses the paths a recording is written under and tends the files of existing movies. A name
 * template is filled in, made fit for a single path component, capped in length and counted up
 * until the final path is free; makeRecordingFileSession() pairs that path with a unique
 * in-progress path in the temp folder. For existing movies, the functions cut one back to its last
 * complete box before asking whether it holds pictures, delete one with its sidecars, or stamp an
 * end time into its metadata. Problems while cutting or stamping are logged and not passed on to
 * the caller as errors.
 */
#include "Runner/Capture/RecordingFileSession.h"

#include "BuildInfo.h"
#include "Frameworks/Capture/MovieTailRepair.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "Runner/Services/AppPaths.h"

#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace pelorin {
namespace {

constexpr const char* kCategory = "Facade";

Error posixError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

std::string replaceAll(std::string s, const std::string& token, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the token itself
    // cannot loop forever. The token must not be empty.
    for (size_t pos = s.find(token); pos != std::string::npos; pos = s.find(token, pos + value.size()))
        s.replace(pos, token.size(), value);
    return s;
}

std::string localTimeText(std::chrono::system_clock::time_point now, const char* format) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // Fills the caller's struct; localtime() would share one static result between threads.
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
    // One byte replaces one byte, so the length stays the same, and bytes from 0x80 up are kept,
    // which leaves UTF-8 text whole.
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
    // With "aé" (3 bytes) and a limit of 2, the cut would fall on the second byte of "é"; stepping
    // back to 1 leaves "a". The result can be empty if the first character alone exceeds the
    // limit.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

struct NameParts {
    std::string base, ext;
};

// "take.1.mov" splits into "take.1" and "mov", and "take" into "take" and the default "mov". A
// name that is only a leading dot and text has no extension for std::filesystem, so ".mov" stays
// whole as the base.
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
    // Pads to three digits and grows beyond them: 1 gives "-001", 1000 gives "-1000".
    std::snprintf(num, sizeof num, "%03d", counter);
    return folder + "/" + n.base + "-" + num + "." + n.ext;
}

bool exists(const std::string& path) {
    std::error_code ec;
    // Looks at the entry itself and not at a link's target, so a dangling link counts as present.
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string RecordingFiles::sanitizedAppName(const std::string& bundleName) {
    // The "+" turns a whole run of such characters into one dash: "A::B/C" becomes "A-B-C".
    static const std::regex kUnsafe(R"([/\\:?%*|"<>]+)");
    return std::regex_replace(bundleName, kUnsafe, "-");
}

std::string RecordingFiles::sanitizedAppName() {
    const std::string name = build::kBundleName;
    return sanitizedAppName(name.empty() ? std::string("ScreenRecording") : name);
}

std::optional<std::string> RecordingFiles::safeFileName(const std::string& name, size_t maxBytes) {
    std::string safe = cappedUtf8(withSafeCharacters(name), maxBytes);
    // Checked after the cut, because cutting can itself produce a refused name: "..x" capped at 2
    // bytes is "..".
    if (!isUsableName(safe)) return std::nullopt;
    return safe;
}

std::string RecordingFiles::fileNameFromTemplate(const NameInputs& in) {
    std::string name = withSafeCharacters(substituted(in.nameTemplate.value_or(kDefaultTemplate), in));
    if (!isUsableName(name)) name = withSafeCharacters(substituted(kDefaultTemplate, in));
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compared in lower case, so "Demo.MOV" stays as it is while "demo.mp4" becomes
    // "demo.mp4.mov".
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".mov") != 0) name += ".mov";
    auto parts = splitName(name);
    // Only the base is shortened, so the extension survives a long template.
    parts.base = cappedUtf8(parts.base, kMaxBaseBytes);
    // Splitting can uncover a base that the first check did not see: "..mov" passes as a name but
    // leaves ".", and the default template takes over.
    if (!isUsableName(parts.base)) parts.base = cappedUtf8(withSafeCharacters(substituted(kDefaultTemplate, in)), kMaxBaseBytes);
    return parts.base + "." + parts.ext;
}

std::string RecordingFiles::countedName(const std::string& moviePath, int counter) {
    const fs::path path(moviePath);
    // "/v/a.mov" with counter 2 gives "/v/a-002.mov". Whether that name is free is not checked
    // here; nameTaken() answers that.
    return counted(path.parent_path().string(), splitName(path.filename().string()), counter);
}

bool RecordingFiles::nameTaken(const std::string& moviePath) {
    if (exists(moviePath)) return true;
    // A leftover sidecar blocks the name as well, since a movie placed there would be paired with
    // another recording's data.
    for (const auto& s : AppPaths::sidecarURLs(moviePath))
        if (exists(s)) return true;
    return false;
}

std::string RecordingFiles::makeFinalRawURL(const std::string& folder, const NameInputs& in) {
    const auto parts = splitName(fileNameFromTemplate(in));
    std::string candidate = folder + "/" + parts.base + "." + parts.ext;
    // With "a.mov" and "a-001.mov" in the folder the result is "a-002.mov".
    for (int counter = 1; exists(candidate); ++counter) candidate = counted(folder, parts, counter);
    return candidate;
}

Result<RecordingFileSession> RecordingFiles::makeRecordingFileSession(const std::string& folder, const NameInputs& in) {
    const std::string finalURL = makeFinalRawURL(folder, in);
    const std::string temp = AppPaths::tempDirectory();
    std::error_code ec;
    fs::create_directories(temp, ec);
    // A folder that already exists is no error. ENOTDIR is reported when creation gave no error
    // code but the path is still not a directory.
    if (ec || !fs::is_directory(temp)) return posixError(ec ? ec.value() : ENOTDIR, "Cannot create " + temp);
    const auto parts = splitName(fs::path(finalURL).filename().string());
    std::string inProgress;
    do {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        // The extension stays last, so the unfinished file still has a movie's name; the loop
        // draws a new UUID should the path exist.
        inProgress = temp + "/" + parts.base + "." + uuid + ".inprogress." + parts.ext;
    } while (exists(inProgress));
    return RecordingFileSession{finalURL, inProgress};
}

media::MoviePicturesAnswer RecordingFiles::cutBackAndAskForPictures(const std::string& moviePath) {
    // Must come before the probe, which should see the movie without a half-written end. A failed
    // cut is only logged, and the probe then runs on the file as it is.
    auto cut = capture::cutToLastCompleteBox(moviePath);
    if (!cut)
        NativeLogger::warning(kCategory, "Could not cut a movie back to its last complete part",
                              {{"path", moviePath}, {"error", cut.error().description}});
    else if (*cut > 0)
        NativeLogger::info(kCategory, "Cut a movie back to its last complete part", {{"path", moviePath}, {"bytes", *cut}});
    auto answer = media::probeMoviePictures(moviePath);
    // Not the same as holding no pictures: a caller must not discard a movie on this answer.
    if (answer.pictures == media::MoviePictures::unknown)
        NativeLogger::warning(kCategory, "Cannot tell whether a movie holds pictures; it is kept",
                              {{"path", moviePath}, {"error", answer.why ? answer.why->description : std::string("nil")}});
    return answer;
}

void RecordingFiles::discard(const std::string& moviePath) {
    std::vector<std::string> files = AppPaths::sidecarURLs(moviePath);
    // The movie goes last: if the deletion is broken off, it is still there to lead a later pass
    // to its sidecars, whose paths derive from its own.
    files.push_back(moviePath);
    for (const auto& f : files) {
        std::error_code ec;
        // With an error code, remove() returns false for a missing file instead of throwing, so an
        // absent sidecar or a failed deletion does not stop the others.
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
    // The end time is the moment of this call, not something read from the movie, so call it when
    // the recording ends. The other fields are written back as they were read.
    m.endedAt = foundation::Iso8601::formatWithMilliseconds(std::chrono::system_clock::now());
    // Written beside it and renamed over it: on a full disk the old file stays whole.
    auto written = foundation::FileSystem::atomicWrite(path, encodeRecordingMetadata(m));
    if (!written) return fail(written.error());
    NativeLogger::debug(kCategory, "Updated metadata with end timestamp", {{"path", fs::path(path).filename().string()}});
}

}  // namespace pelorin
