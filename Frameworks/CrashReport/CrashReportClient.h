#pragma once
// The crash-report and tracing client: breadcrumbs (the newest `maxBreadcrumbs` kept), a global
// scope of tags and contexts, captured errors with a per-event scope, and transactions with
// child spans. Every captured event and finished sampled transaction is written as a JSON
// envelope file into the outbox folder (made 0700, files 0600). Envelopes leave the machine
// only when an endpoint is configured; with none (the default) they stay in the outbox.
//
// Threads and ownership: one shared client used from the main thread; envelope files are
// written on its own serial queue ("pelorin.crashreport.outbox"), in capture order. Spans
// belong to their transaction; the client keeps nothing of a finished transaction.
#include "Frameworks/Foundation/Result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pelorin::foundation { class SerialQueue; }

namespace pelorin::crashreport {

using Json = nlohmann::ordered_json;

enum class Level { debug, info, warning, error, fatal };
const char* levelName(Level level);

struct Options {
    std::string endpoint;  // empty: nothing is posted, envelopes stay in the outbox
    std::string environment;
    std::string release;
    size_t maxBreadcrumbs = 100;
    double tracesSampleRate = 0.0;
    std::string outboxFolder;  // empty: <XDG data home>/com.vrel.pelorin/CrashReports/outbox
    // The outbox keeps at most this many envelopes, none older than the age limit: after each
    // write the oldest beyond either bound are deleted.
    size_t maxOutboxEnvelopes = 100;
    std::chrono::hours maxOutboxAge{24 * 30};
};

struct Breadcrumb {
    std::string type;
    std::string category;
    std::string message;
    Level level = Level::info;
    Json data = Json::object();
    std::string timestamp;  // ISO-8601 UTC
};

class Scope {
public:
    void setTag(const std::string& key, const std::string& value) { tags_[key] = value; }
    void removeTag(const std::string& key) { tags_.erase(key); }
    void setContext(const std::string& key, Json value) { contexts_[key] = std::move(value); }
    void removeContext(const std::string& key) { contexts_.erase(key); }
    const std::map<std::string, std::string>& tags() const { return tags_; }
    const std::map<std::string, Json>& contexts() const { return contexts_; }
    std::optional<std::string> tag(const std::string& key) const;
    std::optional<Json> context(const std::string& key) const;
    // Tags and contexts of `other` override this scope's.
    void merge(const Scope& other);

private:
    std::map<std::string, std::string> tags_;
    std::map<std::string, Json> contexts_;
};

struct CapturedError {
    std::string type;   // the error's kind, e.g. "ChannelError"
    std::string value;  // its text
    std::optional<std::string> stack;
};

enum class SpanStatus { ok, cancelled, aborted, notFound, resourceExhausted, internalError };
const char* spanStatusName(SpanStatus status);
// The HTTP-like code of a status: ok 200, cancelled 499, aborted 409, not_found 404,
// resource_exhausted 429, internal_error 500.
int spanStatusCode(SpanStatus status);

class CrashReportClient;

class Span {
public:
    Span(std::string op, std::string description, std::string traceId, std::string parentSpanId);
    std::shared_ptr<Span> startChild(const std::string& op, const std::string& description = {});
    void setTag(const std::string& key, const std::string& value) { tags_[key] = value; }
    void setData(const std::string& key, Json value) { data_[key] = std::move(value); }
    void finish(SpanStatus status);
    bool finished() const { return finished_; }
    const std::string& spanId() const { return spanId_; }
    const std::string& op() const { return op_; }
    std::optional<SpanStatus> status() const { return status_; }
    const std::map<std::string, std::string>& tags() const { return tags_; }
    Json toJson() const;
    const std::vector<std::shared_ptr<Span>>& children() const { return children_; }

protected:
    std::string op_, description_, traceId_, spanId_, parentSpanId_;
    std::string start_, end_;
    std::map<std::string, std::string> tags_;
    Json data_ = Json::object();
    bool finished_ = false;
    std::optional<SpanStatus> status_;
    std::vector<std::shared_ptr<Span>> children_;
};

class Transaction : public Span {
public:
    Transaction(CrashReportClient* client, std::string name, std::string op, std::string origin, bool sampled);
    const std::string& name() const { return name_; }
    bool sampled() const { return sampled_; }
    // Finishes the transaction and, when it is sampled, writes it to the outbox.
    void finish(SpanStatus status);

private:
    CrashReportClient* client_;
    std::string name_, origin_;
    bool sampled_;
};

class CrashReportClient {
public:
    CrashReportClient();
    ~CrashReportClient();
    static CrashReportClient& shared();

    // Prepares the outbox; an error when its folder cannot be made (the client then keeps
    // everything in memory only).
    Status init(Options options);
    bool initialized() const { return initialized_; }
    const Options& options() const { return options_; }

    void addBreadcrumb(Breadcrumb crumb);
    const std::deque<Breadcrumb>& breadcrumbs() const { return breadcrumbs_; }

    Scope& globalScope() { return global_; }

    // Captures an error with the breadcrumbs and the global scope merged with the event's own
    // scope (filled by `configure`); answers the event id.
    std::string captureError(const CapturedError& error, const std::function<void(Scope&)>& configure = {});
    // The last captured event's JSON (tests and diagnostics).
    const std::optional<Json>& lastEvent() const { return lastEvent_; }

    std::shared_ptr<Transaction> startTransaction(const std::string& name, const std::string& op,
                                                  const std::string& origin);
    const std::optional<Json>& lastTransaction() const { return lastTransaction_; }

    // Waits until every envelope handed to the outbox queue is on disk.
    void flush();
    // Called on the outbox queue after each envelope is on disk. Set it before capturing.
    void setEnvelopeWritten(std::function<void()> hook) { envelopeWritten_ = std::move(hook); }
    std::string outboxFolder() const { return outbox_; }

    // Parses a traces sample rate text: a decimal number within 0..1, else 0.
    static double parseSampleRate(const std::string& text);
    static std::string newId();

private:
    friend class Transaction;
    // On the outbox queue: drops the envelopes beyond the count and age bounds.
    void pruneOutbox() const;
    void writeEnvelope(const std::string& eventId, const std::string& type, const Json& payload);
    void sendTransaction(const Transaction& transaction, const Json& payload);

    Options options_;
    bool initialized_ = false;
    std::string outbox_;
    std::deque<Breadcrumb> breadcrumbs_;
    Scope global_;
    std::optional<Json> lastEvent_;
    std::optional<Json> lastTransaction_;
    std::mt19937_64 rng_;
    std::function<void()> envelopeWritten_;
    std::unique_ptr<foundation::SerialQueue> writer_;
};

}  // namespace pelorin::crashreport
