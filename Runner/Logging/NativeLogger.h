#pragma once
// The native deliverable's only logging facility. Records are built on the calling thread
// and handed to the UI over the method channel as "log" from a main-queue task; nothing is
// written locally. Safe to call from any thread.
#include "Engine/EncodableValue.h"

#include <memory>
#include <source_location>
#include <string>

namespace pelorin::engine { class MethodChannel; }

namespace pelorin {

class NativeLogger {
public:
    using Context = engine::EncodableMap;

    // The general entry: the only one that carries "ERROR". level is "DEBUG", "INFO", "WARNING" or "ERROR".
    static void log(const std::string& level, const std::string& category, const std::string& message,
                    Context context = {}, std::source_location where = std::source_location::current());
    static void debug(const std::string& category, const std::string& message, Context context = {},
                      std::source_location where = std::source_location::current());
    static void info(const std::string& category, const std::string& message, Context context = {},
                     std::source_location where = std::source_location::current());
    static void warning(const std::string& category, const std::string& message, Context context = {},
                        std::source_location where = std::source_location::current());

    // Set once by the host right after it made the channel; read only on the main thread.
    static void setChannel(std::shared_ptr<engine::MethodChannel> channel);

    // The record map as sent; exposed for tests.
    static engine::EncodableMap makeRecord(const std::string& level, const std::string& category,
                                           const std::string& message, Context context,
                                           const std::string& filePath, int line);
};

}  // namespace pelorin
