/*
 * Decides from the in-use mark when it can be read, and from the file's modification time when it
 * cannot.
 */
#include "Runner/Services/FilesBeingWritten.h"

#include "Frameworks/Foundation/FileInUse.h"
#include "Runner/Logging/NativeLogger.h"

#include <atomic>
#include <sys/stat.h>

namespace pelorin {
namespace {

using Clock = std::chrono::system_clock;

void logUnreadableMarkOnce(const std::string& path, const std::string& why) {
    static std::atomic<bool> logged{false};
    // The exchange sets the flag and reads its old value in one step, so threads arriving together
    // log once.
    if (logged.exchange(true)) return;
    NativeLogger::warning("Facade", "Cannot tell whether a file is being written; files are taken only after an hour unchanged",
                          {{"path", path}, {"error", why}});
}

}  // namespace

bool modifiedBefore(const std::string& path, Clock::time_point when) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Without the nanoseconds, a file written at 10.7 s would count as older than a start at 10.2
    // s.
    const auto written = Clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
                         std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    return written < when;
}

bool mayTakeFile(const std::string& path) {
    std::string why;
    switch (foundation::FileInUse::use(path, &why)) {
    case foundation::FileUse::free: return true;
    case foundation::FileUse::inUse: return false;
    case foundation::FileUse::unknown: break;
    }
    logUnreadableMarkOnce(path, why);
    // At 12:00 a file last written at 10:59 is taken, one written at 11:00 sharp is not; a failed
    // stat also refuses.
    return modifiedBefore(path, Clock::now() - kUnmarkableFileQuietTime);
}

}  // namespace pelorin
