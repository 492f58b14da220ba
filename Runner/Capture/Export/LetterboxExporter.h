#pragma once
// Turns a finished raw recording into the exported movie: reads the input (its length from the
// pictures it really holds; what is wrong with it when it cannot be exported), gathers the zoom
// segments (automatic ones from the cursor recording minus those the user replaced, plus the
// manual ones), resolves the audio gain (optionally normalising to a target from the peak of
// the audio mix), has the composition builder lay out the canvas, picks the preset and the
// output file type, runs an export session, reports progress ten times a second and delivers
// exactly one result.
//
// Threads and ownership: export() and cancel() run on the main thread. The preparation (probe,
// sidecars, peak analysis, composition) runs on a worker thread of its own; the session runs
// its pipeline threads. Results hop to the main queue; the completion is always called there,
// exactly once per export (completed, failed or cancelled), also when the exporter is gone.
// The progress timer runs on the main queue and stops at once on cancel.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/VideoTrackEnd.h"
#include "Runner/Capture/Export/CompositionBuilder.h"
#include "Runner/Capture/Zoom/ZoomManualStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

enum class LetterboxError {
    buildComposition = -1,
    createSession = -2,
    exportFailed = -3,
    noOutputFileTypes = -10,
    cancelled = -999,
};
Error letterboxError(LetterboxError code, const std::string& presetName = {});

struct ExportRequest {
    std::string input;
    std::optional<int64_t> backgroundColor;
    std::optional<std::string> backgroundImagePath;
    bool showCursor = true;
    double targetWidth = 1920;
    double targetHeight = 1080;
    double padding = 0;
    double cornerRadius = 0;
    double cursorSize = 1;
    double zoomFactor = 1.5;
    double followStrength = 0.15;
    double gainDb = 0;
    bool zoomEnabled = true;
    int32_t fpsHint = 60;
    std::string output;
    std::string format = "mov";
    std::string codec = "hevc";
    std::string bitrate = "auto";
    std::optional<std::string> fitMode;
    double volumePercent = 100;
    bool autoNormalize = false;
    double targetLoudnessDbfs = -16;
};

using ExportProgress = std::function<void(double)>;
using ExportCompletion = std::function<void(const Result<std::string>&)>;  // the final path or an error
// Called just before a successful completion when the input's pictures end well before its
// header says (seconds): what it holds was exported.
using ExportCutShort = std::function<void(const media::VideoTrackEnd&)>;

class LetterboxExporter {
public:
    LetterboxExporter();
    ~LetterboxExporter();
    LetterboxExporter(const LetterboxExporter&) = delete;
    LetterboxExporter& operator=(const LetterboxExporter&) = delete;

    // Cancels a running export first (its completion later reports "Export cancelled").
    void exportVideo(const ExportRequest& request, ExportProgress progress, ExportCompletion completion,
                     ExportCutShort cutShort = {});
    void cancel();
    bool isRunning() const;

    // The zoom segments of an export: automatic ones not replaced by a manual segment's baseId,
    // then the manual ones with a positive span, merged with a 120 ms gap.
    static std::vector<ZoomTimelineSegment> exportZoomSegments(const std::vector<AutoZoomSegment>& automatic,
                                                               const std::vector<ZoomManualSegment>& manual);
    // Rounds a canvas side to an even whole number of pixels (2 to 16384).
    static int evenCanvasSide(double side);
    // Logs "Exported file info" (or "No video track") for a written file.
    static void logExportedFileInfo(const std::string& path);

    CompositionBuilder builder;

private:
    struct Job;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pelorin
