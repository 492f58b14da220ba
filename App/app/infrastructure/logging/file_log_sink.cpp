/*
 * Collects encoded log lines in memory and appends them to one file through a background queue.
 * append() puts a line in queue_, processQueue() moves the whole queue into one string for the
 * writer, and the completion on the main thread starts the next round if lines came in meanwhile.
 * init() has to set file_ first: without it append() drops the line.
 */
#include "App/app/infrastructure/logging/file_log_sink.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Foundation/XdgDirs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::app {

namespace fs = std::filesystem;

FileLogSink::FileLogSink()
    : alive_(std::make_shared<bool>(true)),
      writer_(std::make_unique<foundation::SerialQueue>("pelorin.log.writer")) {}

// Clearing the flag first makes a completion still waiting in the main queue return before it
// touches members that are gone.
FileLogSink::~FileLogSink() {
    *alive_ = false;
    flush();
}

FileLogSink& FileLogSink::shared() {
    static FileLogSink sink;
    return sink;
}

std::string FileLogSink::defaultLogsFolder() {
    return foundation::XdgDirs::dataHome() + "/" + build::kBundleIdentifier + "/Logs";
}

void FileLogSink::init(const std::string& logsFolder, std::chrono::system_clock::time_point now) {
    try {
        std::error_code ec;
        fs::path folder(logsFolder);
        if (!fs::exists(folder, ec)) {
            if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
            // The last folder gets its mode from mkdir at once, the parents get the default one.
            // EEXIST is accepted because the folder may appear between the check and this call.
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                throw std::runtime_error(std::string("cannot create ") + logsFolder + ": " + std::strerror(errno));
        }
        if (!fs::is_directory(folder, ec)) throw std::runtime_error(logsFolder + " is not a folder");
        ::chmod(folder.c_str(), 0700);
        file_ = (folder / dailyLogFileName(now)).string();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error preparing log directory: %s\n", e.what());
        file_.reset();
        return;
    }
    std::fprintf(stderr, "FileLogSink initialized: %s\n", file_->c_str());
}

void FileLogSink::append(const LogEvent& event) {
    if (!file_) return;
    auto encoded = encodeLogLine(event);
    if (!encoded.line) {
        std::fprintf(stderr, "Error encoding log event: %s\n", encoded.failure.c_str());
        return;
    }
    queue_.push_back(std::move(*encoded.line));
    if (atOnce_)
        flush();
    else
        processQueue();
}

// Say A starts a batch and B and C arrive during its write: they wait in queue_, since writing_ is
// true, and the completion sends "B\nC\n" as one batch.
void FileLogSink::processQueue() {
    if (writing_) return;
    if (queue_.empty() || !file_) return;
    writing_ = true;
    std::string text;
    for (auto& line : queue_) text += line + "\n";
    queue_.clear();
    std::weak_ptr<bool> alive = alive_;
    // Path and text are captured by value, so the writer thread reads no member that the main
    // thread may change.
    writer_->async([this, alive, path = *file_, text = std::move(text)] {
        std::string error;
        if (!appendToFile(path, text, &error)) std::fprintf(stderr, "Error writing logs to file: %s\n", error.c_str());
        foundation::MainQueue::async([this, alive] {
            auto a = alive.lock();
            if (!a || !*a) return;
            writing_ = false;
            ++batches_;
            if (!queue_.empty()) processQueue();
        });
    });
}

void FileLogSink::flush() {
    // The empty job runs after the batch ahead of it, so older lines have had their turn before
    // the rest is written here.
    writer_->sync([] {});
    if (!file_ || queue_.empty()) return;
    std::string text;
    for (auto& line : queue_) text += line + "\n";
    queue_.clear();
    std::string error;
    if (!appendToFile(*file_, text, &error)) std::fprintf(stderr, "Error writing logs to file: %s\n", error.c_str());
}

void FileLogSink::writeAtOnce() {
    atOnce_ = true;
    flush();
}

bool FileLogSink::appendToFile(const std::string& path, const std::string& text, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // write() may take fewer bytes than asked: with 60 of 100 taken, p moves on by 60 and 40
        // are left for the next round.
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
    return true;
}

}  // namespace pelorin::app
