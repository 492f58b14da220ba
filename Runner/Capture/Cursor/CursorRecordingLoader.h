#pragma once
// The one way every reader gets the cursor samples of a movie: its cursor sidecar, or, while
// the sidecar could not be written yet (a full disk stopped it), the cursor journal beside the
// movie, which holds the same samples.
//
// A journal found without a sidecar is made the sidecar as soon as it can be: each load turns
// it once with what it read (CursorJournalToSidecar, which leaves a journal in use or one whose
// movie is gone as it is). A failure there is a warning, said once per journal in a run; the
// journal stays for the next reader or the next start.
//
// Stateless but for the said-once set; any thread, blocking file work (keep it off the main
// thread). Log category "CursorRecorder".
#include "Frameworks/Foundation/Result.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include <string>

namespace pelorin {

struct CursorRecordingLoader {
    static constexpr const char* kDomain = "CursorRecording";
    static constexpr int kMissing = 1;     // neither a sidecar nor a journal beside the movie
    static constexpr int kUnreadable = 2;  // there, but cannot be read or decoded

    // The cursor recording of the movie at `moviePath`.
    static Result<CursorRecording> load(const std::string& moviePath);
    static bool isMissing(const Error& error) { return error.domain == kDomain && error.code == kMissing; }
};

}  // namespace pelorin
