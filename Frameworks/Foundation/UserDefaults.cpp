/*
 * Keeps settings as JSON objects in memory and mirrors the written ones to a file. Reads look a
 * key up under mutex_ and coerce what they find. The setters end in writeLocked(), which changes
 * memory, raises version_ and queues a flushNow() unless one is pending. flushNow() copies the
 * domain under mutex_ but writes the file without it, so readers don't wait for the disk.
 * Comparing version_ with writtenVersion_ tells whether memory is ahead of the file. Loading comes
 * before the writer exists and can switch persistence off for the life of the store.
 */
#include "Frameworks/Foundation/UserDefaults.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Frameworks/Foundation/JsonNesting.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Foundation/XdgDirs.h"

#include <QByteArray>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>

namespace pelorin::foundation {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Sole key of the object that stands for binary data in the file, since JSON text has no binary
// type.
constexpr const char* kDataMarker = "@data";

// ---- log hook ---------------------------------------------------------------------------

struct LogHook {
    std::mutex mutex;
    UserDefaults::LogHandler handler;
    // Pairs of level and message reported while no handler was set, oldest first.
    std::deque<std::pair<std::string, std::string>> backlog;
};
LogHook& logHook() {
    // Never destroyed: the standard store may report while it is destroyed at exit.
    static LogHook* hook = new LogHook;
    return *hook;
}

// ---- file encoding ----------------------------------------------------------------------

Json encodeValue(const Json& v) {
    // Binary has to be caught before the plain return below, because dump() would write it in a
    // form that decodeValue() doesn't turn back. The bytes 01 02 become {"@data": "AQI="}.
    if (v.is_binary()) {
        const auto& bin = v.get_binary();
        QByteArray raw(reinterpret_cast<const char*>(bin.data()), static_cast<qsizetype>(bin.size()));
        return Json{{kDataMarker, raw.toBase64().toStdString()}};
    }
    if (v.is_object()) {
        Json out = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = encodeValue(it.value());
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(encodeValue(e));
        return out;
    }
    return v;
}

Json decodeValue(const Json& v) {
    if (v.is_object()) {
        // Only a lone marker key with valid base64 text becomes binary. With a second key, a
        // number as the value or bad base64, the object is kept as an ordinary one, so its content
        // isn't lost.
        if (v.size() == 1 && v.contains(kDataMarker) && v[kDataMarker].is_string()) {
            const std::string& text = v[kDataMarker].get_ref<const std::string&>();
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                const QByteArray& bytes = *decoded;
                return Json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            }
        }
        Json out = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = decodeValue(it.value());
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(decodeValue(e));
        return out;
    }
    return v;
}

// ---- coercions --------------------------------------------------------------------------

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The leading integer of a string ("  -42abc" -> -42, "3.9" -> 3), clamped; 0 when none.
int64_t leadingInteger(const std::string& s) {
    std::string t = trimmed(s);
    const char* p = t.c_str();
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(p, &end, 10);
    // strtoll leaves end at the start when it finds no digits, as in "abc" or an empty string.
    if (end == p) return 0;
    return static_cast<int64_t>(v);  // strtoll clamps on overflow
}

double leadingDouble(const std::string& s) {
    std::string t = trimmed(s);
    const char* p = t.c_str();
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) return 0.0;
    return v;
}

int64_t doubleToInteger(double d) {
    if (std::isnan(d)) return 0;
    // A double can't hold 2^63 - 1, so this literal rounds to 2^63. The test must be >= because
    // casting 2^63 itself to int64_t is undefined behaviour.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);  // truncates toward zero
}

std::string shortestDouble(double d) {
    char buf[64];
    // Without a format, to_chars gives the shortest text that reads back as the same double: 0.1
    // gives "0.1" and 1e22 gives "1e+22". The buffer is larger than the longest such text, so the
    // error code isn't checked.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

std::string timestampForFileName() {
    auto c = Iso8601::utc(std::chrono::system_clock::now());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------

std::string UserDefaults::standardFilePath() {
    return XdgDirs::configHome() + "/" + build::kBundleIdentifier + "/defaults.json";
}

UserDefaults& UserDefaults::standard() {
    // Built once on the first call, even if threads race for it, and destroyed at normal exit,
    // where the destructor flushes the last changes.
    static UserDefaults instance(standardFilePath(), build::kBundleIdentifier);
    return instance;
}

UserDefaults::UserDefaults(std::string filePath, std::string domainName)
    : filePath_(std::move(filePath)), domainName_(std::move(domainName)) {
    // Runs before the writer exists and before another thread can know the store, so load() uses
    // the members without mutex_.
    load();
    writer_ = std::make_unique<SerialQueue>("pelorin.defaults.writer");
}

UserDefaults::~UserDefaults() {
    synchronize();
    // Drains a flushNow() that is still queued while the members it uses are alive; it writes only
    // if memory is still ahead of the file.
    writer_.reset();
}

void UserDefaults::load() {
    std::error_code ec;
    if (!fs::exists(filePath_, ec)) {
        // Another error means the file may exist but can't be seen, for instance in a folder
        // without search permission. Writing could then replace settings that were never loaded.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            persistenceEnabled_ = false;
            report("ERROR", "User defaults file " + filePath_ + " cannot be checked (" + ec.message() +
                                "); keeping changes in memory only");
        }
        return;  // a missing file is an empty store
    }
    auto bytes = FileSystem::readFile(filePath_);
    if (!bytes) {
        persistenceEnabled_ = false;
        report("ERROR", "User defaults file " + filePath_ +
                            " cannot be read; starting from the registered defaults and keeping changes in memory only");
        return;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto decoded = decodeFile(text)) {
        persistent_ = std::move(*decoded);
        return;
    }
    // Unreadable content: keep it aside before anything can overwrite it.
    if (auto kept = FileSystem::keepCorruptCopy(filePath_, text)) {
        report("WARNING", "User defaults file " + filePath_ + " could not be parsed; kept a copy as " + kept.value() +
                              " and started from the registered defaults");
        return;
    }
    std::string aside = filePath_ + ".corrupt-" + timestampForFileName();
    // The stamp has whole seconds, so names can collide. rename() would silently replace an
    // earlier copy, hence the search for a free name with "-1", "-2" and so on.
    for (int n = 1; fs::exists(aside, ec); ++n) aside = filePath_ + ".corrupt-" + timestampForFileName() + "-" + std::to_string(n);
    if (std::rename(filePath_.c_str(), aside.c_str()) == 0) {
        report("WARNING", "User defaults file " + filePath_ + " could not be parsed; moved it aside to " + aside +
                              " and started from the registered defaults");
        return;
    }
    // scheduleWriteLocked() and flushNow() both check this flag, so the unparsed file stays as it
    // is.
    persistenceEnabled_ = false;
    report("ERROR", "User defaults file " + filePath_ +
                        " could not be parsed and could not be kept aside; starting from the registered defaults and "
                        "keeping changes in memory only");
}

// Strings that are not valid UTF-8 (a path read from the file system, say) are written with
// U+FFFD in place of the bad bytes; throwing here would stop every later write of the store.
std::string UserDefaults::encodeFile(const Json& domain) {
    return encodeValue(domain).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Json> UserDefaults::decodeFile(std::string_view text) {
    // Checked before parsing because decodeValue() calls itself once per level, and unlimited
    // depth could exhaust the stack.
    if (!jsonNestingWithin(text)) return std::nullopt;
    // The last argument turns exceptions off: a syntax error gives a discarded value, tested
    // below.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return decodeValue(parsed);
}

// ---- reads ------------------------------------------------------------------------------

const Json* UserDefaults::lookupLocked(const std::string& key) const {
    // The returned pointer aims into the stored object, so it is valid only while the caller holds
    // mutex_. The readers copy the value out before they unlock.
    if (auto it = persistent_.find(key); it != persistent_.end()) return &*it;
    if (auto it = registered_.find(key); it != registered_.end()) return &*it;
    return nullptr;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_unsigned()) return v->get<uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        // " YES " is trimmed and lowered to "yes" and gives true. "2x" has the leading integer 2
        // and also gives true, while "y" has none and gives false.
        std::string s = lower(trimmed(v->get<std::string>()));
        if (s == "yes" || s == "true") return true;
        return leadingInteger(s) != 0;
    }
    return false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr) return 0;
    // Unsigned goes first because is_number_integer() is true for it as well, and get<int64_t>()
    // would turn 2^63 into a negative number. The parser stores non-negative integers as unsigned,
    // so a 42 set as signed comes back unsigned after a reload.
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_float()) return doubleToInteger(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return leadingInteger(v->get<std::string>());
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr) return 0.0;
    if (v->is_number_unsigned()) return static_cast<double>(v->get<uint64_t>());
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_string()) return leadingDouble(v->get<std::string>());
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
    if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
    if (v->is_number_float()) return shortestDouble(v->get<double>());
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    return std::nullopt;
}

std::optional<Json> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr) return std::nullopt;
    return *v;
}

std::optional<Json> UserDefaults::dictionaryForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr || !v->is_object()) return std::nullopt;
    return *v;
}

std::optional<Json> UserDefaults::arrayForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr || !v->is_array()) return std::nullopt;
    return *v;
}

std::optional<UserDefaults::Bytes> UserDefaults::dataForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Json* v = lookupLocked(std::string(key));
    if (v == nullptr || !v->is_binary()) return std::nullopt;
    const auto& bin = v->get_binary();
    return Bytes(bin.begin(), bin.end());
}

// ---- writes -----------------------------------------------------------------------------

void UserDefaults::set(std::string_view key, bool value) { set(key, Json(value)); }
void UserDefaults::set(std::string_view key, double value) { set(key, Json(value)); }
void UserDefaults::set(std::string_view key, const std::string& value) { set(key, Json(value)); }
void UserDefaults::set(std::string_view key, std::string_view value) { set(key, Json(std::string(value))); }
// Without this overload a string literal would go to the bool setter, since pointer to bool is a
// standard conversion and beats one to a class type. Null removes the key, because a std::string
// can't be built from it.
void UserDefaults::set(std::string_view key, const char* value) {
    if (value == nullptr) {
        removeObject(key);
        return;
    }
    set(key, Json(std::string(value)));
}
// Json(value) would make an array of numbers, which dataForKey() refuses; Json::binary keeps the
// bytes as data.
void UserDefaults::set(std::string_view key, const Bytes& value) { set(key, Json::binary(value)); }
void UserDefaults::setInteger(std::string_view key, int64_t value) { set(key, Json(value)); }

void UserDefaults::set(std::string_view key, const Json& value) {
    std::lock_guard lock(mutex_);
    writeLocked(std::string(key), value);
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    writeLocked(std::string(key), Json());
}

void UserDefaults::writeLocked(const std::string& key, Json value) {
    if (value.is_null()) {
        // Removing an absent key changes nothing, so no write is scheduled. Setting a value equal
        // to the stored one does count as a change.
        if (persistent_.erase(key) == 0) return;
    } else {
        persistent_[key] = std::move(value);
    }
    ++version_;
    scheduleWriteLocked();
}

void UserDefaults::scheduleWriteLocked() {
    // One pending flush is enough, because it copies whatever persistent_ holds when it runs: ten
    // quick set() calls can end in a single write.
    if (!persistenceEnabled_ || writeScheduled_ || !writer_) return;
    writeScheduled_ = true;
    writer_->async([this] { flushNow(); });
}

void UserDefaults::flushNow() {
    // Held to the end, so that two flushes can't overlap and put an older snapshot over a newer
    // file. The order is writeMutex_ first, then mutex_; taking them the other way round elsewhere
    // could deadlock.
    std::lock_guard writeLock(writeMutex_);
    Json snapshot;
    uint64_t version = 0;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the copy: an earlier set() is in the snapshot, and a
        // later one queues a new flush. If it were cleared after the write, a change made
        // meanwhile could be left with no flush queued.
        writeScheduled_ = false;
        if (!persistenceEnabled_ || writtenVersion_ == version_) return;
        snapshot = persistent_;
        version = version_;
    }
    std::string text = encodeFile(snapshot);
    fs::path folder = fs::path(filePath_).parent_path();
    if (!folder.empty()) FileSystem::createDirectories(folder.string());
    Status status = FileSystem::atomicWrite(filePath_, text);
    {
        std::lock_guard lock(mutex_);
        lastWriteOk_ = status.ok();
        // Say the snapshot has version 5 and a set() during the write makes version_ 6.
        // writtenVersion_ becomes 5, so the next flush sees the difference and writes again. After
        // a failure writtenVersion_ stays put, so a later flush tries again.
        if (status.ok() && version > writtenVersion_) writtenVersion_ = version;
    }
    // mutex_ is free again here, so a log handler that reads a setting doesn't lock up.
    if (!status.ok()) report("ERROR", "Cannot write user defaults to " + filePath_ + ": " + status.error().description);
}

bool UserDefaults::synchronize() {
    // sync() from the writer's own thread would wait for itself, so there the flush runs inline.
    if (writer_ && !writer_->isCurrent()) {
        writer_->sync([this] { flushNow(); });
    } else {
        flushNow();
    }
    std::lock_guard lock(mutex_);
    // Judged after the flush, so a set() from another thread in between also gives false.
    return persistenceEnabled_ && lastWriteOk_ && writtenVersion_ == version_;
}

bool UserDefaults::isPersistenceEnabled() const {
    std::lock_guard lock(mutex_);
    return persistenceEnabled_;
}

// ---- domains ----------------------------------------------------------------------------

void UserDefaults::registerDefaults(const Json& defaults) {
    if (!defaults.is_object()) return;
    std::lock_guard lock(mutex_);
    // Merges by top-level key only: registering {"a": {"x": 1}} and then {"a": {"y": 2}} leaves
    // {"y": 2} under a. version_ stays as it is, since this domain isn't written.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}

Json UserDefaults::registeredDefaults() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

Json UserDefaults::persistentDomain() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

std::optional<Json> UserDefaults::persistentDomainForName(const std::string& name) const {
    if (name != domainName_) return std::nullopt;
    // Takes no lock here: domainName_ is const, and persistentDomain() locks mutex_ itself, which
    // isn't recursive.
    return persistentDomain();
}

Json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Json merged = registered_;
    // Written values replace registered ones, which gives the same precedence as lookupLocked().
    for (auto it = persistent_.begin(); it != persistent_.end(); ++it) merged[it.key()] = it.value();
    return merged;
}

// ---- log hook ---------------------------------------------------------------------------

void UserDefaults::setLogHandler(LogHandler handler) {
    std::deque<std::pair<std::string, std::string>> backlog;
    {
        std::lock_guard lock(logHook().mutex);
        logHook().handler = handler;
        // Taken out under the lock but delivered after it, because a handler that reports again
        // would need the same mutex. An empty handler leaves the backlog for a later one.
        if (handler) backlog.swap(logHook().backlog);
    }
    for (const auto& [level, message] : backlog) handler(level, message);
}

void UserDefaults::report(const std::string& level, const std::string& message) {
    LogHandler handler;
    {
        std::lock_guard lock(logHook().mutex);
        // The copy lets the call below run without the mutex and stays valid if another thread
        // replaces the handler meanwhile.
        handler = logHook().handler;
        if (!handler) {
            logHook().backlog.emplace_back(level, message);
            while (logHook().backlog.size() > 64) logHook().backlog.pop_front();
        }
    }
    if (handler) {
        handler(level, message);
    } else {
        std::fprintf(stderr, "[UserDefaults] %s: %s\n", level.c_str(), message.c_str());
    }
}

}  // namespace pelorin::foundation
