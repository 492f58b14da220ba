#pragma once
// The native deliverable's only logging facility. Records are built on the calling thread and
// kept, in call order, in the logger's outbox; each posts a main-queue task that hands the
// outbox up to that record to the UI over the method channel as "log" calls, or drops it while
// there is no channel. Where no later turn of the event loop is sure to come (once the loop has
// ended), the host calls deliverPending(), which sends the whole outbox at once. The outbox is
// bounded: records that find it full are dropped, counted, and the count goes out after the
// records that were kept. Nothing is written locally.
//
// Threads: log() and its shorthands from any thread; setChannel() and deliverPending() on the
// main thread only. The outbox lives for the whole process (a worker may log while statics go).
#include "Engine/EncodableValue.h"

#include <cstddef>
#include <memory>
#include <source_location>
#include <string>

namespace pelorin::engine { class MethodChannel; }

namespace pelorin {

class NativeLogger {
public:
    using Context = engine::EncodableMap;

    // Records the outbox holds before it drops.
    static constexpr size_t kOutboxCapacity = 4096;

    // The general entry: the only one that carries "ERROR". level is "DEBUG", "INFO", "WARNING" or "ERROR".
    static void log(const std::string& level, const std::string& category, const std::string& message,
                    Context context = {}, std::source_location where = std::source_location::current());
    static void debug(const std::string& category, const std::string& message, Context context = {},
                      std::source_location where = std::source_location::current());
    static void info(const std::string& category, const std::string& message, Context context = {},
                     std::source_location where = std::source_location::current());
    static void warning(const std::string& category, const std::string& message, Context context = {},
                        std::source_location where = std::source_location::current());

    // Set by the host right after it made the channel, cleared when it goes; main thread only.
    static void setChannel(std::shared_ptr<engine::MethodChannel> channel);

    // Main thread only: sends the whole outbox over the channel and has the channel's messenger
    // hand what it holds to the UI before returning.
    static void deliverPending();

    // The record map as sent; exposed for tests.
    static engine::EncodableMap makeRecord(const std::string& level, const std::string& category,
                                           const std::string& message, Context context,
                                           const std::string& filePath, int line);
};

}  // namespace pelorin
