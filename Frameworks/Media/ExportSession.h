#pragma once
// One export run: decodes the input movie, composes every output frame on the canvas (in
// parallel over frames), mixes and processes the audio of all its tracks, and encodes the
// result. The file is written under a hidden temporary name in the target folder (recorded in
// `outputRecords` before it is made, so a start after a kill may delete it) and given its final
// name only when complete; it never replaces a file that is already there (a free "name (n).ext"
// is taken instead). A failed or cancelled run leaves nothing behind.
//
// Threads and ownership:
//   - session thread: started by start(), owns the writer; encodes frames in order, pulls and
//     mixes the audio between them, finishes and renames the file, then calls the completion
//     exactly once (on this thread). The thread holds the session alive until it ends.
//   - decode thread: reads pictures, picks the one shown at each output frame's time and
//     pushes it into the bounded compose queue (waits for room; nothing is dropped). Movies
//     are read as 4:2:0 (the decoder's own frames, shared), GIF as RGBA. When the pictures
//     run out before `duration`, the run ends after the last one (and the sound with it).
//   - compose threads: pop a picture, ask config.frameState for the frame's state and draw it:
//     movies straight into an encoder frame in 4:2:0 (Yuv420Compositor), GIF in RGBA mapped
//     to its palette; park it in the bounded reorder window. Encoded frames come back to a
//     small pool of spare frames.
//   The queues, the decoder's threads and the encoder's lookahead are sized by the bytes of
//   the pictures they hold (ExportMemoryPlan), so memory stays bounded up to the largest canvas.
//   cancel() (any thread) sets a flag that every loop checks; queues are closed so that all
//   threads wind down; the session thread joins them before completing.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/OwnFileRecord.h"
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/CanvasFrameState.h"
#include "Frameworks/Media/ExportMovieWriter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::media {

enum class ExportStatus { waiting, exporting, completed, failed, cancelled };

enum class ExportSessionError { cancelled = 1, noPictures, output };

struct ExportAudioSettings {
    bool enabled = false;         // write an audio track (a mix of `tracks`)
    std::vector<int> tracks;      // audio tracks of the input (ordinals) to mix
    // Applied in place to each mixed block (interleaved stereo float); may be empty.
    std::function<void(float* interleaved, int frames, int channels)> process;
};

struct ExportSessionConfig {
    std::string inputPath;
    ExportWriterSettings writer;  // writer.path: the wanted final path
    double duration = 0;          // seconds of output (less when the movie's pictures end sooner)
    // The state of output frame `index` at `time` seconds; called from the compose threads.
    std::function<CanvasFrameState(int64_t index, double time)> frameState;
    ExportAudioSettings audio;
    int composeThreads = 0;       // 0: the machine's cores (at most 8)
    bool encode = true;           // false: decode and compose only, write nothing (measuring)
    int gifPaletteSamples = 12;
    // Where the hidden output is recorded while it is written (OwnFileRecord); empty: nowhere.
    std::string outputRecords;
};

struct ExportOutcome {
    ExportStatus status = ExportStatus::failed;
    std::string path;             // the final file (completed)
    std::optional<Error> error;   // failed or cancelled
};

class ExportSession : public std::enable_shared_from_this<ExportSession> {
public:
    static std::shared_ptr<ExportSession> make(ExportSessionConfig config);

    // Starts the run; `completion` is called once on the session thread.
    void start(std::function<void(const ExportOutcome&)> completion);
    void cancel();

    ExportStatus status() const { return status_.load(); }
    // 0..1 over the frames encoded; stays below 1 until the file is complete.
    double progress() const { return progress_.load(); }
    int64_t framesComposed() const { return composed_.load(); }

private:
    explicit ExportSession(ExportSessionConfig config);
    ExportOutcome run();

    ExportSessionConfig config_;
    std::atomic<ExportStatus> status_{ExportStatus::waiting};
    std::atomic<double> progress_{0};
    std::atomic<int64_t> composed_{0};
    std::atomic<bool> cancelled_{false};
    struct Pipeline;
    friend struct Pipeline;
};

// Moves `tempPath` to `wantedPath`, or to "base (n).ext" beside it when that name is taken;
// never replaces an existing file. Returns the name used.
Result<std::string> moveToFreeName(const std::string& tempPath, const std::string& wantedPath);

// A hidden, unique temporary file beside `wantedPath` (created empty, exclusively), marked in use
// for as long as `inUse` is kept, so another process's clean-up of killed exports leaves it alone.
// With a `recordsFolder`, the file is recorded there before it is made (OwnFileRecord), so that a
// start after a kill can delete it; the record goes with `record.finish()`. Where the record
// cannot be written (its disk full) the file is made unrecorded: a kill then leaves it behind.
struct HiddenTempFile {
    std::string path;
    foundation::FileInUse inUse;
    std::optional<foundation::OwnFileRecord> record;
};
Result<HiddenTempFile> makeHiddenTempFile(const std::string& wantedPath, const std::string& recordsFolder = {});

}  // namespace pelorin::media
