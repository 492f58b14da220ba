#pragma once
// The native user defaults: one JSON file per application, plus registered defaults in memory.
//
// Domains, searched in this order by every read:
//   1. the persistent domain: what was written with set(); kept in <file> (standard():
//      $XDG_CONFIG_HOME/com.vrel.pelorin/defaults.json, XDG_CONFIG_HOME defaulting to ~/.config);
//   2. the registration domain: registerDefaults(); memory only, never written to disk.
// The first domain that holds the key answers (a stored value of the wrong type does not fall
// through to the registered default).
//
// Typed reads and their coercions (chosen to match the platform's user defaults):
//   boolForKey     bool as is; numbers: != 0; strings: "YES"/"true" (any case) -> true,
//                  otherwise the leading integer != 0 ("1" -> true, "no"/"abc" -> false);
//                  anything else or missing: false
//   integerForKey  integers as is (unsigned clamped to INT64_MAX); doubles truncated toward
//                  zero (clamped, NaN -> 0); bool 0/1; strings: leading integer ("42", " -3",
//                  "3.9" -> 3, "abc" -> 0); anything else or missing: 0
//   doubleForKey   numbers; bool 0/1; strings: leading decimal number ("2.5" -> 2.5); else 0.0
//   stringForKey   strings as is; numbers as their decimal text (42 -> "42", 2.5 -> "2.5",
//                  220.0 -> "220"), bool "1"/"0"; anything else or missing: no value
//   objectForKey   the stored JSON value, any type (data is a JSON binary value)
//   dictionaryForKey / arrayForKey  only JSON objects / arrays
//   dataForKey     only data (set with the bytes setter)
//
// Persistence: every change updates memory at once and schedules a write of the whole
// persistent domain on the store's own writer thread (changes coalesce). The write is atomic
// (temp file in the same folder + fsync + rename). synchronize() waits for the write; the
// destructor synchronizes too. Data values are stored as {"@data": "<base64>"}. Safe to use
// from any thread (one mutex). Use one instance per file in a process.
//
// Loading: a missing file is an empty store. A file that cannot be parsed (or whose top level
// is not an object) is kept aside as "<file>.corrupt-<YYYYMMDDTHHMMSSZ>" (a copy; if copying
// fails, the file is renamed), reported through the log handler, and the store starts empty
// (reads fall back to the registered defaults). When the bad file can be neither copied nor
// renamed, or cannot be read at all, the store keeps working in memory and never writes, so
// nothing the user set is overwritten without a copy.
#include "Frameworks/Foundation/Result.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::foundation {

class SerialQueue;

class UserDefaults {
public:
    using Json = nlohmann::json;
    using Bytes = std::vector<uint8_t>;
    // level is "INFO", "WARNING" or "ERROR".
    using LogHandler = std::function<void(const std::string& level, const std::string& message)>;

    // The application's store: <XdgDirs::configHome()>/com.vrel.pelorin/defaults.json.
    static UserDefaults& standard();
    static std::string standardFilePath();

    // A store on an explicit file (tests). domainName is the name persistentDomainForName()
    // answers to (the bundle identifier by default).
    explicit UserDefaults(std::string filePath, std::string domainName = "com.vrel.pelorin");
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Reads.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Json> objectForKey(std::string_view key) const;
    std::optional<Json> dictionaryForKey(std::string_view key) const;
    std::optional<Json> arrayForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;

    // Writes. A null JSON value removes the key.
    void set(std::string_view key, bool value);
    void set(std::string_view key, double value);
    void set(std::string_view key, const std::string& value);
    void set(std::string_view key, std::string_view value);
    void set(std::string_view key, const char* value);
    void set(std::string_view key, const Json& value);
    void set(std::string_view key, const Bytes& value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void set(std::string_view key, T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            setInteger(key, value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value));
        } else {
            setInteger(key, static_cast<int64_t>(value));
        }
    }
    // Other JSON flavours (e.g. nlohmann::ordered_json) are stored as plain JSON.
    template <class J>
        requires(nlohmann::detail::is_basic_json<J>::value && !std::same_as<J, Json>)
    void set(std::string_view key, const J& value) {
        set(key, Json(value));
    }
    // Named forms of the setters.
    void setBool(std::string_view key, bool value) { set(key, value); }
    void setInteger(std::string_view key, int64_t value);
    void setDouble(std::string_view key, double value) { set(key, value); }
    void setString(std::string_view key, const std::string& value) { set(key, value); }
    void setObject(std::string_view key, const Json& value) { set(key, value); }
    void setData(std::string_view key, const Bytes& value) { set(key, value); }

    void removeObject(std::string_view key);

    // Merges the entries of a JSON object into the registration domain (memory only).
    void registerDefaults(const Json& defaults);
    Json registeredDefaults() const;

    // What was written (no registered defaults), as an object.
    Json persistentDomain() const;
    // The persistent domain when `name` is this store's domain name, otherwise no value.
    std::optional<Json> persistentDomainForName(const std::string& name) const;
    // Registered defaults overlaid with the persistent domain.
    Json dictionaryRepresentation() const;

    // Waits until every change made so far is on disk; false when the last write failed or
    // the store does not write (see Loading).
    bool synchronize();

    const std::string& filePath() const { return filePath_; }
    const std::string& domainName() const { return domainName_; }
    bool isPersistenceEnabled() const;

    // Process-wide report hook (file kept aside, write failures). Messages reported before a
    // handler is set are kept (up to 64) and handed to the handler when it is set; they also
    // go to stderr. Pass an empty function to remove the handler.
    static void setLogHandler(LogHandler handler);

    // JSON (de)serialisation of a domain as stored in the file; exposed for tests.
    static std::string encodeFile(const Json& domain);
    static std::optional<Json> decodeFile(std::string_view text);

private:
    const Json* lookupLocked(const std::string& key) const;
    void writeLocked(const std::string& key, Json value);  // null removes
    void scheduleWriteLocked();
    void flushNow();
    void load();
    static void report(const std::string& level, const std::string& message);

    const std::string filePath_;
    const std::string domainName_;
    mutable std::mutex mutex_;
    Json persistent_ = Json::object();
    Json registered_ = Json::object();
    uint64_t version_ = 0;
    uint64_t writtenVersion_ = 0;
    bool writeScheduled_ = false;
    bool persistenceEnabled_ = true;
    bool lastWriteOk_ = true;
    std::mutex writeMutex_;
    std::unique_ptr<SerialQueue> writer_;  // last: destroyed (drained) first
};

}  // namespace pelorin::foundation
