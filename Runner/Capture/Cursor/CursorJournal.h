#pragma once
// The cursor journal: what the cursor recorder has sampled so far, appended to a file beside the
// in-progress movie as the recording goes, so a recording cut short by a kill or a crash keeps
// its cursor. The recorder removes the journal once the cursor sidecar is written, and closes
// it (keeping the file) when the sidecar cannot be written (a full disk); a journal
// that is still there after a start belongs to an interrupted recording, and read() turns it into
// the sidecar's model.
//
// One record per line, numbers in text ("%.17g" for doubles):
//   b <start nanos>                       sampling began (monotonic clock)
//   z <time zero nanos>                   the first video frame's time
//   s <id> <w> <h> <hotX> <hotY> <base64> a new sprite
//   f <nanos> <x> <y> <spriteID>          one sample
// Each record is handed to the kernel when written, so a killed or crashed process loses none of
// them (it is not synced to the disk: a power loss may lose the last ones). A line cut short (the
// last one of a killed process) or not understood is skipped. A failed write is logged once.
// The journal is marked in use (FileInUse) while it is open, so another process's start-up
// recovery leaves it alone.
//
// Threads and ownership: a writer is used on one thread at a time (the recorder's queue).
#include "Frameworks/Foundation/FileInUse.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace pelorin {

class CursorJournal {
public:
    // Beside the movie: clip.inprogress.mov -> clip.inprogress.cursor.journal.
    static std::string journalPath(const std::string& moviePath);

    // Creates (or empties) the journal; no value when it cannot be created.
    static std::optional<CursorJournal> create(const std::string& path, int64_t startNanos);
    CursorJournal(CursorJournal&& other) noexcept;
    CursorJournal& operator=(CursorJournal&& other) noexcept;
    ~CursorJournal();

    void timeZero(int64_t nanos);
    void sprite(const CursorSprite& sprite);
    void frame(int64_t nanos, const CursorFrame& frame);
    // Closes and deletes the file (the sidecar holds everything now).
    void discard();
    // Closes the file and lets go of its mark; the file stays, for a later sidecar.
    void close();

    // The recording a journal holds, with sample times from its time zero (its start when the
    // first video frame's time was never written). Fails when the file cannot be read.
    static Result<CursorRecording> read(const std::string& path);

private:
    CursorJournal(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}
    void line(const std::string& text);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::optional<foundation::FileInUse> inUse_;
    bool writeFailed_ = false;
};

}  // namespace pelorin
