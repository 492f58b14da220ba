/*
 * Turns errors and timed spans into JSON envelopes and stores them as files in a local outbox
 * folder; nothing here sends them over a network. An error becomes an event built from the global
 * scope, the event's own scope and the recent breadcrumbs, while a finished, sampled transaction
 * becomes one payload holding its flattened tree of spans. Both go through writeEnvelope(), which
 * encodes on the calling thread and leaves disk work and pruning to a serial queue. Until init()
 * has succeeded, events are still built and kept as the last event, but no file is written.
 */
#include "Frameworks/CrashReport/CrashReportClient.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Foundation/XdgDirs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::crashreport {

namespace fs = std::filesystem;

const char* levelName(Level level) {
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
    case Level::fatal: return "fatal";
    }
    // Reached when the value is outside the enum, for example after a cast from an integer.
    return "info";
}

const char* spanStatusName(SpanStatus status) {
    switch (status) {
    case SpanStatus::ok: return "ok";
    case SpanStatus::cancelled: return "cancelled";
    case SpanStatus::aborted: return "aborted";
    case SpanStatus::notFound: return "not_found";
    case SpanStatus::resourceExhausted: return "resource_exhausted";
    case SpanStatus::internalError: return "internal_error";
    }
    return "unknown";
}

// HTTP-style number that Span::toJson() puts beside the status name: notFound gives "not_found"
// and 404. A value outside the enum counts as 500.
int spanStatusCode(SpanStatus status) {
    switch (status) {
    case SpanStatus::ok: return 200;
    case SpanStatus::cancelled: return 499;
    case SpanStatus::aborted: return 409;
    case SpanStatus::notFound: return 404;
    case SpanStatus::resourceExhausted: return 429;
    case SpanStatus::internalError: return 500;
    }
    return 500;
}

namespace {

std::string nowUtc() { return foundation::Iso8601::formatWithMilliseconds(std::chrono::system_clock::now()); }

std::string hexId(std::mt19937_64& rng, int chars) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    while (int(s.size()) < chars) {
        uint64_t r = rng();
        // One 64-bit draw yields 16 digits, lowest four bits first, so an id of 32 characters
        // takes two draws.
        for (int i = 0; i < 16 && int(s.size()) < chars; ++i, r >>= 4) s += digits[r & 15];
    }
    return s;
}

std::mt19937_64& idRng() {
    static std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

Json breadcrumbJson(const Breadcrumb& b) {
    Json j = Json::object();
    j["timestamp"] = b.timestamp;
    j["type"] = b.type;
    j["category"] = b.category;
    j["message"] = b.message;
    j["level"] = levelName(b.level);
    j["data"] = b.data;
    return j;
}

// Writes `text` to `path` as a new 0600 file.
bool writePrivateFile(const std::string& path, const std::string& text) {
    // Written under a temporary name and then renamed, so a file with the final name is complete;
    // pruneOutbox() skips the ".part" extension.
    std::string tmp = path + ".part";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, and the partial file is removed below.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> Scope::tag(const std::string& key) const {
    auto it = tags_.find(key);
    if (it == tags_.end()) return std::nullopt;
    return it->second;
}

std::optional<Json> Scope::context(const std::string& key) const {
    auto it = contexts_.find(key);
    if (it == contexts_.end()) return std::nullopt;
    return it->second;
}

// Entries of `other` win. A context present in both is replaced whole, not merged key by key.
void Scope::merge(const Scope& other) {
    for (const auto& [k, v] : other.tags_) tags_[k] = v;
    for (const auto& [k, v] : other.contexts_) contexts_[k] = v;
}

// ---- spans and transactions

Span::Span(std::string op, std::string description, std::string traceId, std::string parentSpanId)
    : op_(std::move(op)), description_(std::move(description)), traceId_(std::move(traceId)),
      spanId_(CrashReportClient::newId().substr(0, 16)), parentSpanId_(std::move(parentSpanId)), start_(nowUtc()) {}

// The child shares the trace id and takes this span's id as its parent id. This span keeps a
// reference too, so a child the caller lets go of still appears in the transaction.
std::shared_ptr<Span> Span::startChild(const std::string& op, const std::string& description) {
    auto child = std::make_shared<Span>(op, description, traceId_, spanId_);
    children_.push_back(child);
    return child;
}

void Span::finish(SpanStatus status) {
    // The first call fixes the status and end time; later calls change nothing.
    if (finished_) return;
    finished_ = true;
    status_ = status;
    end_ = nowUtc();
}

Json Span::toJson() const {
    Json j = Json::object();
    j["op"] = op_;
    if (!description_.empty()) j["description"] = description_;
    j["trace_id"] = traceId_;
    j["span_id"] = spanId_;
    if (!parentSpanId_.empty()) j["parent_span_id"] = parentSpanId_;
    j["start_timestamp"] = start_;
    if (finished_) j["timestamp"] = end_;
    if (status_) j["status"] = spanStatusName(*status_);
    j["tags"] = Json(tags_);
    j["data"] = data_;
    // Set after data_ has been copied in, so it replaces an entry of the same key in the output
    // and leaves data_ itself alone.
    if (status_) j["data"]["http.status_code"] = spanStatusCode(*status_);
    return j;
}

// The root of a span tree: it gets a fresh trace id, which children inherit, and an empty parent
// id, which toJson() leaves out. The client is not owned and may be null; then nothing is sent.
Transaction::Transaction(CrashReportClient* client, std::string name, std::string op, std::string origin, bool sampled)
    : Span(std::move(op), {}, CrashReportClient::newId(), {}), client_(client), name_(std::move(name)),
      origin_(std::move(origin)), sampled_(sampled) {}

void Transaction::finish(SpanStatus status) {
    if (finished_) return;
    // Must come before toJson() below, which writes the end time and status of a finished span
    // only.
    Span::finish(status);
    Json spans = Json::array();
    // Flattens the tree depth first, each parent before its children; parent_span_id keeps the
    // nesting. Children still running are included without an end time or status.
    std::function<void(const Span&)> collect = [&](const Span& s) {
        for (const auto& c : s.children()) {
            spans.push_back(c->toJson());
            collect(*c);
        }
    };
    collect(*this);
    Json payload = Json::object();
    payload["type"] = "transaction";
    payload["transaction"] = name_;
    payload["origin"] = origin_;
    payload["trace"] = toJson();
    payload["spans"] = spans;
    if (sampled_ && client_) client_->sendTransaction(*this, payload);
}

// ---- client

CrashReportClient::CrashReportClient()
    : rng_(std::random_device{}()), writer_(std::make_unique<foundation::SerialQueue>("pelorin.crashreport.outbox")) {}

// Defined here, where SerialQueue is a complete type, as deleting it through the unique_ptr
// requires.
CrashReportClient::~CrashReportClient() = default;

CrashReportClient& CrashReportClient::shared() {
    static CrashReportClient client;
    return client;
}

std::string CrashReportClient::newId() { return hexId(idRng(), 32); }

// Accepts a number from 0 to 1 and turns everything else into 0, which switches sampling off:
// "0.25 " gives 0.25, while "1.5", "0.5x" and "nan" give 0.
double CrashReportClient::parseSampleRate(const std::string& text) {
    if (text.empty()) return 0.0;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would reject a
    // good number.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str()) return 0.0;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return 0.0;
    return (v >= 0.0 && v <= 1.0) ? v : 0.0;
}

Status CrashReportClient::init(Options options) {
    options_ = std::move(options);
    outbox_ = options_.outboxFolder.empty()
                  ? foundation::XdgDirs::dataHome() + "/" + build::kBundleIdentifier + "/CrashReports/outbox"
                  : options_.outboxFolder;
    initialized_ = true;
    std::error_code ec;
    fs::path folder(outbox_);
    // The error is ignored here because a missing parent makes the mkdir below fail, which is
    // reported. The last folder is created separately to give it mode 0700 from the start.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // The message is taken first, since later calls may change errno. The emptied path then
        // makes writeEnvelope() return early, so the client stays usable without writing.
        std::string why = std::strerror(errno);
        outbox_.clear();
        return Error{"CrashReport", 1, "cannot create the outbox folder: " + why};
    }
    ::chmod(folder.c_str(), 0700);
    return okStatus();
}

void CrashReportClient::addBreadcrumb(Breadcrumb crumb) {
    if (crumb.timestamp.empty()) crumb.timestamp = nowUtc();
    breadcrumbs_.push_back(std::move(crumb));
    // Trimmed from the front, so the newest crumbs stay; a limit of 0 keeps none.
    size_t limit = options_.maxBreadcrumbs;
    while (breadcrumbs_.size() > limit) breadcrumbs_.pop_front();
}

std::string CrashReportClient::captureError(const CapturedError& error, const std::function<void(Scope&)>& configure) {
    Scope eventScope;
    // The callback fills an empty scope that is merged over a copy of the global one. With a
    // global tag a=1 and an event tag a=2, this event carries a=2 and the global scope keeps a=1.
    if (configure) configure(eventScope);
    Scope scope = global_;
    scope.merge(eventScope);
    std::string id = newId();
    Json crumbs = Json::array();
    for (const auto& b : breadcrumbs_) crumbs.push_back(breadcrumbJson(b));
    Json exception = Json::object();
    exception["type"] = error.type;
    exception["value"] = error.value;
    if (error.stack) exception["stacktrace"] = *error.stack;
    Json event = Json::object();
    event["event_id"] = id;
    event["timestamp"] = nowUtc();
    event["level"] = "error";
    event["environment"] = options_.environment;
    event["release"] = options_.release;
    event["exception"] = exception;
    event["tags"] = Json(scope.tags());
    Json contexts = Json::object();
    for (const auto& [k, v] : scope.contexts()) contexts[k] = v;
    event["contexts"] = contexts;
    event["breadcrumbs"] = crumbs;
    lastEvent_ = event;
    writeEnvelope(id, "event", event);
    // The id is returned whether or not an envelope gets written; a failed write is reported on
    // stderr.
    return id;
}

std::shared_ptr<Transaction> CrashReportClient::startTransaction(const std::string& name, const std::string& op,
                                                                 const std::string& origin) {
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    // The draw lies in [0, 1), so a rate of 1.0 takes each transaction and 0.25 about one in four.
    // An unsampled one can be used the same way; its finish() just sends nothing.
    bool sampled = options_.tracesSampleRate > 0.0 && dist(rng_) < options_.tracesSampleRate;
    return std::make_shared<Transaction>(this, name, op, origin, sampled);
}

void CrashReportClient::sendTransaction(const Transaction& transaction, const Json& payload) {
    Json p = payload;
    p["environment"] = options_.environment;
    p["release"] = options_.release;
    p["tags"] = Json(global_.tags());
    lastTransaction_ = p;
    // Two halves of 16 digits make an id as long as an event's, beginning with the root span's id.
    writeEnvelope(transaction.spanId() + newId().substr(0, 16), "transaction", p);
}

void CrashReportClient::writeEnvelope(const std::string& eventId, const std::string& type, const Json& payload) {
    if (!initialized_ || outbox_.empty()) return;
    Json header = Json::object();
    header["event_id"] = eventId;
    header["sent_at"] = nowUtc();
    Json item = Json::object();
    item["type"] = type;
    std::string text;
    try {
        // Three lines: header, item type, payload. Unindented JSON escapes newlines inside
        // strings, so each part stays on one line. Invalid UTF-8 in the payload is replaced
        // instead of throwing and losing the report.
        text = header.dump() + "\n" + item.dump() + "\n" + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CrashReport: cannot encode envelope: %s\n", e.what());
        return;
    }
    std::string path = outbox_ + "/" + eventId + ".envelope";
    // The text is moved into the task, so the caller's payload may go away before the write. The
    // callback runs on the queue, after a successful write and before pruning.
    writer_->async([this, path, text = std::move(text)] {
        if (!writePrivateFile(path, text)) std::fprintf(stderr, "CrashReport: cannot write %s\n", path.c_str());
        else if (envelopeWritten_) envelopeWritten_();
        pruneOutbox();
    });
}

void CrashReportClient::pruneOutbox() const {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> envelopes;
    for (const auto& entry : fs::directory_iterator(outbox_, ec)) {
        if (entry.path().extension() != ".envelope") continue;
        std::error_code tec;
        const auto written = fs::last_write_time(entry.path(), tec);
        // A file whose time cannot be read is left out of the list and so stays on disk.
        if (!tec) envelopes.emplace_back(written, entry.path());
    }
    std::sort(envelopes.begin(), envelopes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto cutoff = fs::file_time_type::clock::now() - options_.maxOutboxAge;
    for (size_t i = 0; i < envelopes.size(); ++i) {
        // Sorted newest first, so `i` is the number of files ahead of this one. Both conditions
        // must hold to stay: with a limit of 2, the third newest goes even when it is fresh, and
        // an expired file goes even when it is alone.
        if (i < options_.maxOutboxEnvelopes && envelopes[i].first >= cutoff) continue;
        std::error_code rec;
        fs::remove(envelopes[i].second, rec);
    }
}

// Waits for an empty task; as the queue runs tasks in order, the envelopes queued earlier have
// been handled by then.
void CrashReportClient::flush() { writer_->sync([] {}); }

}  // namespace pelorin::crashreport
