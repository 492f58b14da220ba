#pragma once
// The daily log file: "logs_YYYY-MM-DD.jsonl" in <data>/<bundle id>/Logs, one JSON line per
// record, appended in batches.
//
// Threads and ownership: append() and the queue live on the main thread. At most one batch
// is written at a time, on the sink's own writer queue ("pelorin.log.writer"); its completion
// hops back to the main thread, and lines queued meanwhile form the next batch, in order.
// flush() (run by the destructor) waits for the batch in flight and writes what is still queued.
// Once the application quits no later turn of the loop is sure to come: writeAtOnce() flushes,
// and from then on each appended line is written before append() returns, so nothing logged
// while the program ends is left in a batch.
// The folder is made 0700 and the file 0600. Failures are printed to stderr with their fixed
// prefixes and never reach the caller.
#include "App/app/infrastructure/logging/log_event.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::foundation { class SerialQueue; }

namespace pelorin::app {

class FileLogSink {
public:
    FileLogSink();
    ~FileLogSink();
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    static FileLogSink& shared();
    // <XDG data home>/com.vrel.pelorin/Logs
    static std::string defaultLogsFolder();

    // Prepares the folder and picks the file of `now`'s local date; never fails (a failure
    // leaves the sink without a file).
    void init(const std::string& logsFolder, std::chrono::system_clock::time_point now);
    void init() { init(defaultLogsFolder(), std::chrono::system_clock::now()); }

    void append(const LogEvent& event);
    // Waits for the batch in flight and writes every queued line, synchronously.
    void flush();
    // Flushes, and from now on writes each appended line at once, on the calling thread.
    void writeAtOnce();

    const std::optional<std::string>& file() const { return file_; }
    bool writing() const { return writing_; }
    // Batches written since init (for tests of the batching).
    int batchesWritten() const { return batches_; }

private:
    void processQueue();
    static bool appendToFile(const std::string& path, const std::string& text, std::string* error);

    std::optional<std::string> file_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool atOnce_ = false;
    int batches_ = 0;
    std::shared_ptr<bool> alive_;
    std::unique_ptr<foundation::SerialQueue> writer_;
};

}  // namespace pelorin::app
