#pragma once
// The native deliverable's only logging facility. Records are built on the calling thread and
// kept, in call order, in the logger's outbox; each posts a main-queue task that hands the
// outbox up to that record to the UI over the method channel as "log" calls. A record waits in
// the outbox while the channel's UI end has not yet said that it listens (its call
// "logReceiverReady"), and goes out when it does; while there is no channel it is dropped, unless
// the program has said that its window is coming (keepForTheWindow(), first thing in main), so
// what is logged before the window exists waits for it. When a channel goes, what it left in the
// outbox goes with it: no record reaches a later channel. Where no later turn of the event loop
// is sure to come (once the loop has ended), the host calls deliverPending(), which carries the
// log's own traffic at once and nothing else. The outbox is bounded: records that find it full
// are dropped, counted, and the count goes out after the records that were kept. Nothing is
// written locally.
//
// Threads: log() and its shorthands from any thread; the rest on the main thread only. The
// outbox lives for the whole process (a worker may log while statics go).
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
    // The UI-to-native call by which the UI says that its "log" receiver is in place.
    static constexpr const char* kReceiverReadyMethod = "logReceiverReady";

    // The general entry: the only one that carries "ERROR". level is "DEBUG", "INFO", "WARNING" or "ERROR".
    static void log(const std::string& level, const std::string& category, const std::string& message,
                    Context context = {}, std::source_location where = std::source_location::current());
    static void debug(const std::string& category, const std::string& message, Context context = {},
                      std::source_location where = std::source_location::current());
    static void info(const std::string& category, const std::string& message, Context context = {},
                     std::source_location where = std::source_location::current());
    static void warning(const std::string& category, const std::string& message, Context context = {},
                        std::source_location where = std::source_location::current());

    // The program, before it logs anything: records logged while no channel is set wait for the
    // window's channel instead of being dropped, until that channel goes.
    static void keepForTheWindow();

    // Set by the host right after it made the channel, cleared when it goes (which drops what
    // the outbox still holds).
    static void setChannel(std::shared_ptr<engine::MethodChannel> channel);

    // The UI end of `channel` listens: the outbox goes out, and later records as they come.
    // Ignored for a channel that is not the current one.
    static void receiverReady(const std::shared_ptr<engine::MethodChannel>& channel);

    // Once no later turn of the loop is sure to come: delivers now the UI's word that it
    // listens if it is still on its way, then the whole outbox, and only that traffic of the
    // channel (nothing else that waits there reaches its handler).
    static void deliverPending();

    // The record map as sent; exposed for tests.
    static engine::EncodableMap makeRecord(const std::string& level, const std::string& category,
                                           const std::string& message, Context context,
                                           const std::string& filePath, int line);
};

}  // namespace pelorin
