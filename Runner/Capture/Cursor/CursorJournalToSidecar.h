#pragma once
// The one way a cursor journal becomes the cursor sidecar of its movie, for every caller (a
// reader, the promotion of a finished movie, start-up recovery). A journal some process still
// writes (its in-use mark, see mayTakeFile) or whose movie is gone is left as it is. Otherwise
// the sidecar is written from the journal's samples (atomically) unless it is there already, the
// sidecar and its folder are synced, and only then is the journal deleted: a power loss leaves
// the journal, the sidecar or both, never neither.
//
// Stateless; any thread, blocking file work. Log category "CursorRecorder".
#include "Frameworks/Foundation/Result.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include <string>

namespace pelorin {

struct CursorJournalToSidecar {
    enum class Outcome {
        noJournal,  // nothing beside the movie to turn
        made,       // the sidecar is in place and the journal gone
        left,       // the journal is in use or its movie is gone: not touched
    };
    // Turns the journal beside `moviePath`, read here. An error (the journal cannot be read, the
    // sidecar cannot be written or synced, a full disk) leaves the journal in place.
    static Result<Outcome> turn(const std::string& moviePath);
    // The same with the samples a caller has already read out of the journal.
    static Result<Outcome> turn(const std::string& moviePath, const CursorRecording& samples);
};

}  // namespace pelorin
