#include "Runner/Capture/Cursor/CursorRecordingLoader.h"

#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"
#include "Runner/Logging/NativeLogger.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace pelorin {
namespace {

constexpr const char* kCategory = "CursorRecorder";

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

Error unreadable(const Error& cause) { return Error{CursorRecordingLoader::kDomain, CursorRecordingLoader::kUnreadable, cause.description}; }

// True the first time a journal's sidecar could not be written in this run.
bool firstFailureFor(const std::string& journal) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    return said.insert(journal).second;
}

// Makes the journal the sidecar with the samples read out of it; a failure is said once.
void makeSidecarFromJournal(const std::string& movie, const std::string& journal, const CursorRecording& recording) {
    auto turned = CursorJournalToSidecar::turn(movie, recording);
    if (!turned) {
        if (firstFailureFor(journal))
            NativeLogger::warning(kCategory, "Cursor sidecar still cannot be written; its samples stay in the journal",
                                  {{"path", journal}, {"error", turned.error().description}});
        return;
    }
    if (*turned == CursorJournalToSidecar::Outcome::made)
        NativeLogger::info(kCategory, "Made the cursor sidecar from its journal", {{"path", CursorSidecar::sidecarPath(movie)}});
}

}  // namespace

Result<CursorRecording> CursorRecordingLoader::load(const std::string& moviePath) {
    const std::string sidecar = CursorSidecar::sidecarPath(moviePath);
    const std::string journal = CursorJournal::journalPath(moviePath);
    if (!exists(sidecar) && exists(journal)) {
        auto read = CursorJournal::read(journal);
        if (read) {
            makeSidecarFromJournal(moviePath, journal, read.value());
            return read;
        }
        // Another reader may have just made it the sidecar: read that instead.
        if (exists(journal)) return unreadable(read.error());
    }
    if (!exists(sidecar)) return Error{kDomain, kMissing, "No cursor sidecar or journal beside " + moviePath};
    auto read = CursorSidecar::read(sidecar);
    if (!read) return unreadable(read.error());
    return read;
}

}  // namespace pelorin
