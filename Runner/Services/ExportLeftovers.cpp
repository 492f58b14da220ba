#include "Runner/Services/ExportLeftovers.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/OwnFileRecord.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Services/FilesBeingWritten.h"

namespace pelorin {
namespace {

// An export of another process, or of this one, may still run on it.
bool stillRunning(const foundation::RecordedFile& file, std::chrono::system_clock::time_point startedAt) {
    return !modifiedBefore(file.record, startedAt) || !mayTakeFile(file.record) || !mayTakeFile(file.path);
}

// Deletes the recorded file; true when it is gone.
bool removeRecordedFile(const foundation::RecordedFile& file) {
    if (auto removed = foundation::FileSystem::removeFile(file.path); !removed) {
        NativeLogger::warning("Facade", "Could not delete an unfinished export file",
                              {{"path", file.path}, {"error", removed.error().description}});
        return false;
    }
    NativeLogger::info("Facade", "Removed an unfinished export file", {{"path", file.path}});
    return true;
}

}  // namespace

int removeExportLeftovers(const std::string& recordsFolder, std::chrono::system_clock::time_point startedAt) {
    int removed = 0;
    for (const auto& file : foundation::OwnFileRecord::readAll(recordsFolder)) {
        if (stillRunning(file, startedAt)) continue;
        if (foundation::OwnFileRecord::isRecordedFile(file)) {
            if (!removeRecordedFile(file)) continue;  // kept with its record: the next start tries again
            ++removed;
        }
        // Gone, given its final name, or another's file under that name now: the record is done with.
        foundation::FileSystem::removeFile(file.record);
    }
    return removed;
}

}  // namespace pelorin
