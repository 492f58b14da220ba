#include "Runner/Logging/NativeLogger.h"

#include "Engine/MethodChannel.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Frameworks/Foundation/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

// Where records go; written and read only on the main thread (inside main-queue tasks and by
// the host).
struct Route {
    std::shared_ptr<engine::MethodChannel> channel;
    bool listening = false;      // the channel's UI end said that it listens
    bool keptForWindow = false;  // without a channel, records wait for the window's
};

Route& route() {
    static auto* r = new Route;  // never destroyed, like the outbox
    return *r;
}

// Records not yet handed to the channel, in call order with their numbers, and those dropped
// since the outbox was last emptied.
struct Outbox {
    std::mutex mutex;
    std::deque<std::pair<uint64_t, engine::EncodableMap>> records;
    uint64_t next = 0;
    uint64_t dropped = 0;
};

Outbox& outbox() {
    static auto* box = new Outbox;  // never destroyed: a worker may still log while the process exits
    return *box;
}

std::string lastPathComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The record's number, or none when the outbox is full: the record is counted as dropped.
std::optional<uint64_t> keep(engine::EncodableMap record) {
    Outbox& box = outbox();
    std::lock_guard lock(box.mutex);
    if (box.records.size() >= NativeLogger::kOutboxCapacity) {
        ++box.dropped;
        return std::nullopt;
    }
    box.records.emplace_back(box.next, std::move(record));
    return box.next++;
}

// Takes the records numbered up to `last`, in order; the take that empties the outbox ends with
// a record telling the drops since the last one.
std::vector<engine::EncodableMap> takeOutbox(uint64_t last) {
    Outbox& box = outbox();
    std::vector<engine::EncodableMap> records;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(box.mutex);
        while (!box.records.empty() && box.records.front().first <= last) {
            records.push_back(std::move(box.records.front().second));
            box.records.pop_front();
        }
        if (box.records.empty()) dropped = std::exchange(box.dropped, 0);
    }
    if (dropped > 0)
        records.push_back(NativeLogger::makeRecord("WARNING", "Logger", "Log records dropped: too many waited to be sent",
                                                   {{"dropped", int64_t(dropped)}}, __FILE__, __LINE__));
    return records;
}

// Empties the outbox, drops and all: what a channel that goes leaves behind.
void clearOutbox() {
    Outbox& box = outbox();
    std::lock_guard lock(box.mutex);
    box.records.clear();
    box.dropped = 0;
}

// Main thread: hands the records numbered up to `last` to the channel once its UI end listens;
// until then they wait. Without a channel they are dropped, unless they wait for the window's.
// A record goes out with its own task, or with a later record's task that runs first (or runs
// when its own was lost).
void sendOutbox(uint64_t last) {
    const Route& r = route();
    if (r.channel ? !r.listening : r.keptForWindow) return;
    auto records = takeOutbox(last);
    if (r.channel)
        for (auto& record : records) r.channel->invokeMethod("log", engine::EncodableValue(std::move(record)));
}

constexpr uint64_t kAll = UINT64_MAX;

}  // namespace

engine::EncodableMap NativeLogger::makeRecord(const std::string& level, const std::string& category,
                                              const std::string& message, Context context,
                                              const std::string& filePath, int line) {
    return {
        {"ts", foundation::Iso8601::format(std::chrono::system_clock::now())},
        {"level", level},
        {"category", category},
        {"message", message},
        {"file", lastPathComponent(filePath)},
        {"line", line},
        {"context", std::move(context)},
    };
}

void NativeLogger::log(const std::string& level, const std::string& category, const std::string& message,
                       Context context, std::source_location where) {
    auto number = keep(makeRecord(level, category, message, std::move(context), where.file_name(),
                                  static_cast<int>(where.line())));
    if (number) foundation::MainQueue::async([last = *number] { sendOutbox(last); });
}

void NativeLogger::debug(const std::string& category, const std::string& message, Context context,
                         std::source_location where) {
    log("DEBUG", category, message, std::move(context), where);
}

void NativeLogger::info(const std::string& category, const std::string& message, Context context,
                        std::source_location where) {
    log("INFO", category, message, std::move(context), where);
}

void NativeLogger::warning(const std::string& category, const std::string& message, Context context,
                           std::source_location where) {
    log("WARNING", category, message, std::move(context), where);
}

void NativeLogger::keepForTheWindow() {
    route().keptForWindow = true;
}

void NativeLogger::setChannel(std::shared_ptr<engine::MethodChannel> channel) {
    Route& r = route();
    // What the previous channel's UI never took goes with that channel.
    if (r.channel) clearOutbox();
    if (!channel) r.keptForWindow = false;
    r.channel = std::move(channel);
    r.listening = false;
}

void NativeLogger::receiverReady(const std::shared_ptr<engine::MethodChannel>& channel) {
    Route& r = route();
    if (!channel || channel != r.channel) return;
    r.listening = true;
    sendOutbox(kAll);
}

void NativeLogger::deliverPending() {
    const auto channel = route().channel;  // a handler may clear the route
    if (!channel) return;
    channel->deliverPendingCalls(kReceiverReadyMethod);
    sendOutbox(kAll);
    channel->deliverPendingCalls("log");
}

}  // namespace pelorin
