#pragma once
// The UI's key-value preference store: typed values under string keys in one JSON file,
// <data>/com.vrel.pelorin/ui_preferences.json, kept apart from the native user defaults.
//
// Reads come from memory. Each write changes memory at once and queues an atomic rewrite of
// the whole file (temp file, fsync, rename) on the store's writer queue; writes reach the disk
// in call order, and the returned task completes (on the main thread) with the outcome of
// that write. The folder is made 0700 and the file 0600. A file that is not a JSON object (or
// nests too deeply) is read as empty (its values fall back to their defaults) and is first
// kept beside it as "<file>.corrupt-<UTC time>".
// Typed reads answer nothing for an absent key and for a value of another type.
//
// Threads and ownership: main thread; the writer queue owns only the bytes it writes. The
// shared store is opened once, at first use, and lives for the process.
#include "App/app/infrastructure/async/task.h"
#include "Frameworks/Foundation/Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::foundation { class SerialQueue; }

namespace pelorin::app {

class PreferenceStore {
public:
    using Json = nlohmann::ordered_json;

    explicit PreferenceStore(std::string path);
    ~PreferenceStore();

    // Opens the store at `path` (reads the file on the writer queue).
    static Task<std::shared_ptr<PreferenceStore>> open(std::string path);
    // The shared store in the default place, opened on first use.
    static Task<std::shared_ptr<PreferenceStore>> shared();
    static std::string defaultPath();

    bool contains(const std::string& key) const { return values_.contains(key); }
    std::optional<bool> getBool(const std::string& key) const;
    std::optional<int64_t> getInt(const std::string& key) const;
    std::optional<double> getDouble(const std::string& key) const;  // whole numbers too
    std::optional<std::string> getString(const std::string& key) const;

    Task<Status> setBool(std::string key, bool value) { return set(std::move(key), Json(value)); }
    Task<Status> setInt(std::string key, int64_t value) { return set(std::move(key), Json(value)); }
    Task<Status> setDouble(std::string key, double value) { return set(std::move(key), Json(value)); }
    Task<Status> setString(std::string key, std::string value) { return set(std::move(key), Json(std::move(value))); }
    Task<Status> remove(std::string key);

    const std::string& path() const { return path_; }
    // Replaces the in-memory values with the file's; unreadable text gives none.
    void load(const std::string& fileText);
    // The values of a file's text; none when it is not a JSON object within the nesting bound.
    static std::optional<Json> decode(const std::string& fileText);

private:
    Task<Status> set(std::string key, Json value);
    Task<Status> persist();

    std::string path_;
    Json values_ = Json::object();
    std::unique_ptr<foundation::SerialQueue> writer_;
};

// How controllers reach the store: the shared one in the app, a private one in tests.
using StoreOpener = std::function<Task<std::shared_ptr<PreferenceStore>>()>;
StoreOpener sharedStoreOpener();

}  // namespace pelorin::app
