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

// Written and read only on the main thread (inside main-queue tasks and by the host).
std::shared_ptr<engine::MethodChannel>& channelSlot() {
    static std::shared_ptr<engine::MethodChannel> channel;
    return channel;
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

// Main thread: hands the records numbered up to `last` to the channel; without one they are
// dropped. A record goes out with its own task, or with a later record's task that runs first
// (or runs when its own was lost).
void sendOutbox(uint64_t last) {
    auto records = takeOutbox(last);
    if (const auto& channel = channelSlot())
        for (auto& record : records) channel->invokeMethod("log", engine::EncodableValue(std::move(record)));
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

void NativeLogger::setChannel(std::shared_ptr<engine::MethodChannel> channel) {
    channelSlot() = std::move(channel);
}

void NativeLogger::deliverPending() {
    sendOutbox(kAll);
    if (const auto& channel = channelSlot()) channel->messenger()->deliverPending();
}

}  // namespace pelorin
