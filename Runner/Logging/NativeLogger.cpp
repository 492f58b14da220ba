#include "Runner/Logging/NativeLogger.h"

#include "Engine/MethodChannel.h"
#include "Frameworks/Foundation/Iso8601.h"
#include "Frameworks/Foundation/MainQueue.h"

#include <chrono>

namespace pelorin {
namespace {

// Written and read only on the main thread (inside main-queue tasks and by the host).
std::shared_ptr<engine::MethodChannel>& channelSlot() {
    static std::shared_ptr<engine::MethodChannel> channel;
    return channel;
}

std::string lastPathComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    auto record = makeRecord(level, category, message, std::move(context), where.file_name(),
                             static_cast<int>(where.line()));
    foundation::MainQueue::async([record = std::move(record)]() mutable {
        if (auto& channel = channelSlot()) channel->invokeMethod("log", engine::EncodableValue(std::move(record)));
    });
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

}  // namespace pelorin
