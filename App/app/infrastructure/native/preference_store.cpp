/*
 * Holds the preferences as one JSON object in memory and mirrors it to disk through a serial
 * queue. Opening reads and decodes the file on that queue, then hands the values to the main
 * thread before the caller gets the store. A change edits the object on the caller's thread, and
 * persist serialises it there and queues the finished text. The queue's blocks work on their own
 * copies and leave values_ alone.
 */
#include "App/app/infrastructure/native/preference_store.h"

#include "BuildInfo.h"
#include "App/app/infrastructure/logging/log.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/JsonNesting.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Foundation/XdgDirs.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::app {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to run before any call that may change it; callers build the Error first
// and only then close or unlink.
Error posixError(const std::string& what) { return Error{"Posix", errno, what + ": " + std::strerror(errno)}; }

// Writes `text` as `path` atomically with owner-only rights; makes the folder 0700 first.
Status writePrivateAtomically(const std::string& path, const std::string& text) {
    fs::path file(path);
    fs::path folder = file.parent_path();
    std::error_code ec;
    // Missing parents get the default rights, but the last folder is made by mkdir with 0700, so
    // it never exists with wider ones. EEXIST is accepted because something else may create it
    // after the check.
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return posixError("mkdir " + folder.string());
    }
    ::chmod(folder.c_str(), 0700);
    // The temp file sits in the same folder because rename is atomic only within one filesystem.
    // O_TRUNC below lets a leftover from an interrupted write be reused.
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return posixError("open " + tmp);
    ::fchmod(fd, 0600);
    size_t done = 0;
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next turn sends the
    // other 5904 from offset 4096. An interrupted call is repeated without moving done.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Error e = posixError("write " + tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return e;
        }
        done += size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    // The old file stays untouched until this call succeeds, so a failure here or earlier leaves
    // the previous preferences in place.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        Error e = posixError("rename " + path);
        ::unlink(tmp.c_str());
        return e;
    }
    return okStatus();
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path)
    : path_(std::move(path)), writer_(std::make_unique<foundation::SerialQueue>("pelorin.preferences.writer")) {}

// Defined here and not in the header, where SerialQueue is only declared: unique_ptr needs the
// complete type to delete it.
PreferenceStore::~PreferenceStore() { writer_.reset(); }

std::string PreferenceStore::defaultPath() {
    return foundation::XdgDirs::dataHome() + "/" + build::kBundleIdentifier + "/ui_preferences.json";
}

std::optional<PreferenceStore::Json> PreferenceStore::decode(const std::string& fileText) {
    // open passes empty text for a file it could not read, so a missing file gives an empty store
    // and no corrupt copy.
    if (fileText.empty()) return Json::object();
    // Checked before parsing, so text that nests too deeply never becomes a Json value.
    if (!foundation::jsonNestingWithin(fileText)) return std::nullopt;
    // With exceptions off, bad syntax gives a discarded value, which is not an object. Broken text
    // and valid text such as [1] therefore leave by the same exit.
    Json parsed = Json::parse(fileText, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

void PreferenceStore::load(const std::string& fileText) { values_ = decode(fileText).value_or(Json::object()); }

Task<std::shared_ptr<PreferenceStore>> PreferenceStore::open(std::string path) {
    auto store = std::make_shared<PreferenceStore>(path);
    Promise<std::shared_ptr<PreferenceStore>> promise;
    // The block holds the store by shared_ptr, which keeps the store and its queue alive until the
    // main-thread step has run.
    store->writer_->async([store, promise, path] {
        std::string text = foundation::FileSystem::readText(path).value_or("");
        auto decoded = decode(text);
        if (!decoded) {
            // The next write replaces the file: keep what it held.
            auto kept = foundation::FileSystem::keepCorruptCopy(path, text);
            foundation::MainQueue::async([kept] {
                if (kept) Log::w("Preferences", "Unreadable preference file; kept a copy as " + kept.value());
                else Log::e("Preferences", "Unreadable preference file could not be copied: " + kept.error().description);
            });
        }
        // The values are in place before the promise resolves, so a caller that awaited open can
        // read at once. An undecodable file still resolves, with an empty store.
        foundation::MainQueue::async([store, promise, values = decoded.value_or(Json::object())]() mutable {
            store->values_ = std::move(values);
            promise.resolve(store);
        });
    });
    return promise.task();
}

Task<std::shared_ptr<PreferenceStore>> PreferenceStore::shared() {
    // The task itself is kept, so callers that arrive while the file is still being read share the
    // same opening and get the same store.
    static std::optional<Task<std::shared_ptr<PreferenceStore>>> opening;
    if (!opening) opening = open(defaultPath());
    return *opening;
}

StoreOpener sharedStoreOpener() { return [] { return PreferenceStore::shared(); }; }

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<int64_t> PreferenceStore::getInt(const std::string& key) const {
    auto it = values_.find(key);
    // True for signed and unsigned integers but not for floats, so a stored 3.0 gives nothing
    // here.
    if (it == values_.end() || !it->is_number_integer()) return std::nullopt;
    // A value such as 9223372036854775808 would turn negative in int64_t, so it counts as absent.
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return it->get<int64_t>();
}

std::optional<double> PreferenceStore::getDouble(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return std::nullopt;
    double d = it->get<double>();
    // dump writes NaN and infinity as null, so treating them as absent in memory matches what a
    // reload would give.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::string> PreferenceStore::getString(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Memory changes before the write is queued and is not rolled back if the write fails; the
// returned status speaks only for the disk.
Task<Status> PreferenceStore::set(std::string key, Json value) {
    values_[key] = std::move(value);
    return persist();
}

Task<Status> PreferenceStore::remove(std::string key) {
    values_.erase(key);
    return persist();
}

Task<Status> PreferenceStore::persist() {
    Promise<Status> promise;
    std::string text;
    try {
        // dump throws on a string that is not valid UTF-8. The task then completes at once with
        // that error, nothing is queued and the file stays as it was.
        text = values_.dump(2);
    } catch (const std::exception& e) {
        promise.resolve(Error{"Preferences", 1, e.what()});
        return promise.task();
    }
    // The text is a snapshot of this moment, so later changes cannot alter it. Two quick sets
    // queue two full files, and the second holds both changes.
    writer_->async([path = path_, text = std::move(text), promise] {
        Status s = writePrivateAtomically(path, text);
        foundation::MainQueue::async([promise, s] { promise.resolve(s); });
    });
    return promise.task();
}

}  // namespace pelorin::app
