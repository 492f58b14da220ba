#pragma once
// The file pair of one recording and the file steps around it: the final name from the
// name template, the in-progress name in Temp, the promotion of the finished movie and its
// sidecars to the final name, and the end time of the metadata sidecar.
//
// The template comes from the user: after its tokens are replaced, path separators, NUL and
// control characters become "-", a name that is empty, "." or ".." falls back to the default
// template, the name is capped so that every file of the recording fits the file system's name
// limit, and the result always lies directly inside its folder. Promotion never replaces a file:
// when the final name (or one of its sidecar names) is taken by then, it takes the next free
// counter.
//
// Stateless functions; safe on any thread (the facade calls the naming ones on the backend's
// thread, the promotion and the cut and probe of a failed movie on a worker). Log category "Facade".
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/MoviePictures.h"
#include "Runner/Capture/CaptureTypes.h"
#include "Runner/Capture/PromotionRecord.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pelorin {

struct RecordingFileSession {
    std::string finalRawURL;
    std::string inProgressRawURL;
    bool operator==(const RecordingFileSession&) const = default;
};

// Where the movie is after a promotion and the first failure, if one stopped it part way.
struct PromotionResult {
    std::string moviePath;
    std::optional<Error> error;
};

struct RecordingFiles {
    static constexpr const char* kDefaultTemplate = "{appname}-{date}-{time}";
    // Longest base name in bytes: leaves room for ".<UUID>.inprogress.mov", the longest sidecar
    // extension and a counter within the 255-byte name limit.
    static constexpr size_t kMaxBaseBytes = 180;

    struct NameInputs {
        std::optional<std::string> nameTemplate;  // "pref.fileNameTemplate"
        std::string appName;                      // sanitizedAppName()
        RecordingQuality quality = RecordingQuality::fhd;
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    };

    // The build's bundle name with each run of / \ : ? % * | " < > made one "-".
    static std::string sanitizedAppName();
    static std::string sanitizedAppName(const std::string& bundleName);
    // One file name given from outside: separators, NUL and control characters made "-", cut
    // to `maxBytes` at a character boundary; none when that leaves "", "." or "..".
    static std::optional<std::string> safeFileName(const std::string& name, size_t maxBytes);
    // The file name (base + "." + ext) the template gives, before collisions are looked at.
    static std::string fileNameFromTemplate(const NameInputs& in);
    // The first free name in the folder: name, then base-001.ext, base-002.ext, ...
    static std::string makeFinalRawURL(const std::string& folder, const NameInputs& in);
    // Final name in the folder plus a fresh in-progress name in Temp. Fails only when the Temp
    // folder cannot be created.
    static Result<RecordingFileSession> makeRecordingFileSession(const std::string& folder, const NameInputs& in);

    // Moves the movie (the in-progress file when it exists, else `reportedURL`) and its three
    // sidecars and cursor journal to the session's final name, or the next free counter; a movie
    // that is not there fails (ENOENT). The move is recorded first (PromotionRecord, whose header
    // lists its states): a record that cannot be written fails the promotion before any file
    // moves. The sidecars move before the movie, and the record goes once all arrived: a start
    // after a kill at any point finishes the move (finishPromotion). All of them move or none
    // does: when one cannot (a full disk under a copy across file systems) those moved already are
    // put back and the error comes with the movie's old path, so the movie the user is offered
    // keeps its sidecars and journal beside it. Across file systems every file is copied whole and
    // synced under a hidden name beside its destination (HiddenCopy), then the copies are put in
    // place, the movie last, and their folder is synced before any source is deleted: a kill
    // leaves no partial file under a recording's name. A failed sync fails the promotion like a
    // full disk. A cursor journal left without a cursor sidecar (its writing failed, or the
    // recording was cut short) becomes the sidecar beside the moved movie (CursorJournalToSidecar);
    // when that cannot be written (a full disk) the journal stays there, logged, and the promotion
    // still succeeds. A movie that could not be cut back to what plays (a Temp that cannot be
    // written) is given as `moviePlayableLength`: only those first bytes are copied, and its
    // sidecars with them. `onArrived` is called once every file arrived, before the record goes
    // (a kill in it is finished too).
    static PromotionResult promoteArtifacts(const RecordingFileSession& session, const std::string& reportedURL,
                                            std::optional<int64_t> moviePlayableLength = std::nullopt,
                                            const std::function<void(const std::string&)>& onArrived = {});
    // Finishes the move a kill interrupted, as its record (taken over by `record`) says; gives the
    // movie's final path. A file at a destination is taken for this move's only by the identity
    // the record gives it; when the movie's name (or, before the movie arrived, a sidecar's) holds
    // another file, the whole move goes to the next free name first. The record stays for the next
    // start when a step fails; ENOENT when nothing of the movie is left to move.
    static Result<std::string> finishPromotion(PromotionRecord& record);
    // The movie's name with a counter ("base-001.ext"), and whether the movie's or one of its
    // sidecars' names holds a file.
    static std::string countedName(const std::string& moviePath, int counter);
    static bool nameTaken(const std::string& moviePath);
    // Moves a file without ever replacing one at the destination (EEXIST); creates the
    // destination's folder; copies across file systems, deleting the source once the copy is synced. Same path: nothing to do; no source: ENOENT.
    static Status moveWithoutReplacing(const std::string& source, const std::string& destination);
    // How placeWithoutReplacing gave the file its new name: renamed, or copied with the source
    // still in place.
    enum class Placement { renamed, copied };
    // moveWithoutReplacing that leaves the source of a copy for the caller to delete.
    static Result<Placement> placeWithoutReplacing(const std::string& source, const std::string& destination);
    // The one rule for a movie that a failure, a kill or a crash left behind: its tail, when it
    // stopped inside a box, is cut back to its last complete part so that what was written plays
    // (once; logged), then the movie is asked whether it holds a picture. Only a movie answered
    // `none` may be deleted; one that cannot be asked is kept.
    static media::MoviePicturesAnswer cutBackAndAskForPictures(const std::string& moviePath);
    // Deletes the movie, its sidecars and its cursor journal.
    static void discard(const std::string& moviePath);
    // Adds "endedAt" (now) to the metadata sidecar of the movie; logs and leaves the file as it
    // was when it cannot be read, decoded or written.
    static void updateMetadataEndTimestamp(const std::string& moviePath);
};

}  // namespace pelorin
