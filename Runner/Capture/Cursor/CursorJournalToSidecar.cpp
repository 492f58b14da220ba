/*
 * Replaces a movie's cursor journal with its sidecar, in an order that can be cut off at each step
 * and run again. Both public overloads go through turnJournal(), which looks for the journal, asks
 * reasonToLeave(), has placeSidecar() write or sync the sidecar and removes the journal last. A
 * failure in placeSidecar() returns before the removal, so the samples are still on disk for the
 * next try.
 */
#include "Runner/Capture/Cursor/CursorJournalToSidecar.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Services/FilesBeingWritten.h"

#include <filesystem>

namespace fs = std::filesystem;
using pelorin::foundation::FileSystem;

namespace pelorin {
namespace {

constexpr const char* kCategory = "CursorRecorder";
using Outcome = CursorJournalToSidecar::Outcome;

// Looks at the entry itself without following a symbolic link, so a dangling link counts as
// present.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Why the journal of `movie` may not be taken now, if it may not.
const char* reasonToLeave(const std::string& movie, const std::string& journal) {
    if (!exists(movie)) return "Cursor journal whose movie is gone; left alone";
    if (!mayTakeFile(journal)) return "Cursor journal still being written; left alone";
    return nullptr;
}

// The sidecar with the samples, written when it is not there yet; synced with its folder either way.
Status placeSidecar(const std::string& sidecar, const CursorRecording* samples, const std::string& journal) {
    // A sidecar already here wins and the samples are ignored, as when an earlier run stopped
    // between writing it and deleting the journal. That run may not have reached the sync, so it
    // is done now.
    if (exists(sidecar)) {
        if (auto synced = FileSystem::syncFile(sidecar); !synced) return synced;
    } else {
        // Samples handed in by the caller spare a second read of the journal.
        auto read = samples ? Result<CursorRecording>(*samples) : CursorJournal::read(journal);
        if (!read) return read.error();
        if (auto written = CursorSidecar::write(sidecar, read.value()); !written) return written;
    }
    // Syncing the folder makes the sidecar's name durable, not just its content; the journal may
    // go only after that.
    return FileSystem::syncFolderOf(sidecar);
}

Result<Outcome> turnJournal(const std::string& movie, const CursorRecording* samples) {
    const std::string journal = CursorJournal::journalPath(movie);
    if (!exists(journal)) return Outcome::noJournal;
    if (const char* why = reasonToLeave(movie, journal)) {
        NativeLogger::debug(kCategory, why, {{"path", journal}});
        return Outcome::left;
    }
    // Must succeed before the removal below. If the removal itself fails, the next call finds the
    // sidecar in place and only has to sync it and delete the journal again.
    if (auto placed = placeSidecar(CursorSidecar::sidecarPath(movie), samples, journal); !placed) return placed.error();
    if (auto removed = FileSystem::removeFile(journal); !removed) return removed.error();
    return Outcome::made;
}

}  // namespace

// The null samples make placeSidecar() read the journal, and only if there is no sidecar yet.
Result<Outcome> CursorJournalToSidecar::turn(const std::string& moviePath) { return turnJournal(moviePath, nullptr); }

Result<Outcome> CursorJournalToSidecar::turn(const std::string& moviePath, const CursorRecording& samples) {
    return turnJournal(moviePath, &samples);
}

}  // namespace pelorin
