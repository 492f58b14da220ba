#pragma once
// Start-up care of the hidden files that killed exports left in the folders they wrote to (the
// save folder, or one the user chose for an export): each export records its hidden output in
// AppPaths::exportRecords() before it makes it (OwnFileRecord), and only a file so recorded, still
// the one recorded, is deleted; no file is ever taken for a leftover by its name. A record whose
// export still runs (marked in use, or written after `startedAt`) is left alone, as is a file some
// process still writes (mayTakeFile). Each deletion is logged with its path.
//
// Stateless; runs on the start-up recovery's background queue. Log category "Facade".
#include <chrono>
#include <string>

namespace pelorin {

// Deletes the recorded export files in `recordsFolder`'s records that no export writes any more,
// and the records that are done with; gives how many files were deleted.
int removeExportLeftovers(const std::string& recordsFolder, std::chrono::system_clock::time_point startedAt);

}  // namespace pelorin
