// ScreenRecorderFacade: the export, the preview's composition and audio mix, the automatic
// zoom segments, and the wind-down before the process quits. Reading a movie's header or a
// cursor sidecar runs on the global queue; replies and the preview are touched on the main
// thread only.
#include "Runner/Capture/ScreenRecorderFacade.h"

#include "Frameworks/Foundation/GlobalQueue.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Export/LetterboxExporter.h"
#include "Runner/Capture/ExportOutputPath.h"
#include "Runner/Capture/Zoom/AutoZoomLookup.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/PreviewSlots.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <filesystem>

namespace fs = std::filesystem;

namespace pelorin {

using engine::ChannelError;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using foundation::GlobalQueue;
using foundation::MainQueue;

namespace {

constexpr const char* kCategory = "Facade";

ChannelError exportError(const std::string& description) { return ChannelError{"EXPORT_ERROR", description, EncodableValue()}; }

// Width over height. Every branch yields a value, and resolveTargetSize dereferences the result
// without a check, so a new branch must not return nullopt. An unlisted preset keeps the source's
// own shape, for example 1920 x 1080 gives about 1.78; a height below 1 counts as 1, so a zero
// height cannot divide.
std::optional<double> layoutAspect(const std::string& preset, gfx::Size source) {
    if (preset == "classic43") return 4.0 / 3.0;
    if (preset == "square11") return 1.0;
    if (preset == "youtube169") return 16.0 / 9.0;
    if (preset == "reel916") return 0.5625;
    return source.width / std::max(source.height, 1.0);
}

// The length of the shorter side in pixels, whichever way the picture lies. No value means that no
// scaling is asked for, and resolveTargetSize then keeps the source size.
std::optional<double> resolutionShortSide(const std::string& preset) {
    if (preset == "p1080") return 1080;
    if (preset == "p1440") return 1440;
    if (preset == "p2160") return 2160;
    if (preset == "p4320") return 4320;
    return std::nullopt;
}

// A number as the log writes sizes: the shortest exact text, with a fractional part (1920.0).
std::string decimalText(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, ec == std::errc() ? end : buf);
    // to_chars writes 1920 as "1920", which gets ".0" added; text that already has a point or an
    // exponent stays as it is, and so do infinity and NaN.
    if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

EncodableList zoomSegmentMaps(const std::vector<AutoZoomSegment>& segments) {
    EncodableList list;
    // The ids are positions in this one list ("auto_0", "auto_1"), so the same id can mean another
    // segment after the next lookup.
    for (size_t i = 0; i < segments.size(); ++i)
        list.emplace_back(EncodableMap{{"id", "auto_" + std::to_string(i)},
                                       {"startMs", segments[i].startMs},
                                       {"endMs", segments[i].endMs},
                                       {"source", "auto"}});
    return list;
}

// What the end of one export needs; no facade, so an export that ends after the facade is gone
// still answers.
struct ExportEnd {
    std::string rawURL;
    // A copy held by value, because the clean-up may run when the facade and its own store no
    // longer exist.
    RecordingStore store;
    bool keepOriginals = true;
    engine::ChannelReply reply;
    std::function<void()> notSynced;  // see ExportNotices
    std::function<void()> settled;    // after the answer
};

// The export's end: after a success the raw recording's clean-up, which syncs the export to the
// disk before the recording goes, then the answer; an export that could not be synced is told
// just before it.
void finishExport(const Result<std::string>& result, ExportEnd end) {
    // A failed or cancelled export leaves the raw recording alone and skips the clean-up. The
    // answer still goes out before settled(), which may run the functions waiting to quit.
    if (!result) {
        end.reply->error(exportError(result.error().description));
        return end.settled();
    }
    // The clean-up waits on the disk, so it leaves the main thread and only its outcome comes
    // back. The lambda is mutable so that `end` can be moved on into the second one instead of
    // copied.
    GlobalQueue::async(GlobalQueue::Priority::userInitiated, [end = std::move(end), exported = *result]() mutable {
        const bool synced = end.store.cleanupAfterExport(end.rawURL, exported, end.keepOriginals).ok();
        MainQueue::async([end = std::move(end), exported, synced] {
            // A clean-up that did not succeed does not fail the export: the notice goes out first,
            // then the call is still answered with the exported path.
            if (!synced && end.notSynced) end.notSynced();
            end.reply->success(EncodableValue(exported));
            end.settled();
        });
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizes

gfx::Size ScreenRecorderFacade::sourceVideoSize(const std::string& path) {
    // Reads the file, so the callers here run it on the global queue. An unreadable file and one
    // without video tracks give the same 1920 x 1080, so the caller cannot tell them from a real
    // Full HD movie.
    auto asset = media::probeMediaAsset(path);
    if (!asset || asset->videoTracks.empty()) return {1920, 1080};
    const auto& track = asset->videoTracks.front();
    return {double(std::abs(track.displayWidth())), double(std::abs(track.displayHeight()))};
}

// The resolution preset sets the short side and the layout the long one: "youtube169" with "p1080"
// gives 1920 x 1080, "reel916" with "p1080" gives 1080 wide and 1080 / 0.5625 = 1920 high. Without
// a known resolution preset the source size is returned and the layout preset has no effect.
gfx::Size ScreenRecorderFacade::resolveTargetSize(const std::string& layoutPreset, const std::string& resolutionPreset,
                                                  gfx::Size source) {
    const auto n = resolutionShortSide(resolutionPreset);
    if (!n) return source;
    const double a = *layoutAspect(layoutPreset, source);
    if (a >= 1) return {a * *n, *n};
    return {*n, *n / a};
}

// The fixed zoom values and the gain and volume limits here repeat those startExport puts into its
// request. Change both together, or the preview no longer shows what the export is asked to make.
CompositionParams ScreenRecorderFacade::previewParams(const ProcessVideoArguments& args, gfx::Size target) {
    CompositionParams p;
    p.targetWidth = target.width;
    p.targetHeight = target.height;
    p.padding = args.padding;
    p.cornerRadius = args.cornerRadius;
    p.backgroundColor = args.backgroundColor;
    p.backgroundImagePath = args.backgroundImagePath;
    p.cursorSize = args.cursorSize;
    p.showCursor = args.showCursor;
    p.zoomEnabled = true;
    p.zoomFactor = args.zoomFactor;
    p.followStrength = 0.15;
    p.fpsHint = 60;
    p.fitMode = args.fitMode;
    // Gain can only raise the level: -3 becomes 0 and 30 becomes 24.
    p.audioGainDb = std::clamp(args.audioGainDb, 0.0, 24.0);
    p.audioVolumePercent = std::clamp(args.audioVolumePercent, 0.0, 100.0);
    p.zoomSegments = args.zoomSegments;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Export

void ScreenRecorderFacade::exportVideo(const ExportVideoArguments& args, std::function<void(double)> progress, Reply reply,
                                       ExportNotices notices) {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    // This answer comes before the export is counted, so it needs no exportSettled().
    if (args.path.empty() || !fs::exists(args.path, ec))
        return reply->error(ChannelError{"EXPORT_INPUT_MISSING", "Recording file not found. It may have been moved or deleted.",
                                         EncodableValue(args.path)});
    // From here on, each way out while the facade lives must reach exportSettled() exactly once; a
    // missed one would leave isExporting() true and keep a waiting quit from going on.
    ++exportsInFlight_;
    // Taken on the main thread at the call, so a cancel that arrives while the header is being
    // read shows up as a different number in startExport.
    const uint64_t generation = exportGeneration_;
    GlobalQueue::async(GlobalQueue::Priority::userInitiated, [weak = weak_from_this(), args, progress = std::move(progress),
                                                             reply = std::move(reply), generation,
                                                             notices = std::move(notices)]() mutable {
        const gfx::Size source = sourceVideoSize(args.path);
        MainQueue::async([weak, args = std::move(args), progress = std::move(progress), reply = std::move(reply), generation,
                          source, notices = std::move(notices)]() mutable {
            auto self = weak.lock();
            // The counter went with the facade, so only the answer is left to give.
            if (!self) return reply->error(exportError("Export cancelled"));
            self->startExport(args, source, generation, std::move(progress), std::move(reply), std::move(notices));
        });
    });
}

void ScreenRecorderFacade::startExport(const ExportVideoArguments& args, gfx::Size source, uint64_t generation,
                                       std::function<void(double)> progress, Reply reply, ExportNotices notices) {
    // Cancelled while the header was read: the exporter has not seen this export yet, so
    // cancelling the exporter could not have stopped it.
    if (generation != exportGeneration_) {
        reply->error(exportError("Export cancelled"));
        return exportSettled();
    }
    const gfx::Size target = resolveTargetSize(args.layoutPreset, args.resolutionPreset, source);
    // With an empty fallback, folder() can only return something that came from the override, so
    // an empty result means the override was not usable. A missing or empty override is an
    // ordinary choice and gives no warning.
    if (args.directoryOverride && !args.directoryOverride->empty() &&
        ExportOutputPath::folder(args.directoryOverride, {}).empty())
        NativeLogger::warning(kCategory, "exportVideo: directoryOverride is not an absolute folder; using the save folder",
                              {{"directoryOverride", *args.directoryOverride}});
    const std::string saveFolder = saveFolder_.folderURL();
    // Only the save folder is created; a different folder chosen by the caller is left as it is. A
    // failed creation is not reported from here.
    if (ExportOutputPath::folder(args.directoryOverride, saveFolder) == saveFolder) {
        // The default save folder exists only once something was saved into it.
        std::error_code ec;
        fs::create_directories(saveFolder, ec);
    }
    auto output = ExportOutputPath::resolve(args.filename, args.directoryOverride, saveFolder, args.format);
    if (!output) {
        reply->error(exportError(output.error().description));
        return exportSettled();
    }
    // Read once at the start: changing the preference while the export runs does not change what
    // happens to this recording.
    const bool keepOriginals = prefs_.ud.boolForKey(prefkeys::kKeepOriginals);

    ExportRequest request;
    request.input = args.path;
    request.backgroundColor = args.backgroundColor;
    request.backgroundImagePath = args.backgroundImagePath;
    request.showCursor = args.showCursor;
    request.targetWidth = target.width;
    request.targetHeight = target.height;
    request.padding = args.padding;
    request.cornerRadius = args.cornerRadius;
    request.cursorSize = args.cursorSize;
    request.zoomFactor = args.zoomFactor;
    request.followStrength = 0.15;
    request.gainDb = std::clamp(args.audioGainDb, 0.0, 24.0);
    request.zoomEnabled = true;
    request.fpsHint = 60;
    request.output = *output;
    request.format = args.format;
    request.codec = args.codec;
    request.bitrate = args.bitrate;
    request.fitMode = args.fitMode;
    request.volumePercent = std::clamp(args.audioVolumePercent, 0.0, 100.0);
    request.autoNormalize = args.autoNormalizeOnExport;
    // A target outside the range moves to the nearer limit, so -3 becomes -6 and -40 becomes -24.
    request.targetLoudnessDbfs = std::clamp(args.targetLoudnessDbfs, -24.0, -6.0);

    // The reply moves in here, so from this point finishExport is the one to answer. `settled`
    // holds the facade weakly, which lets the answer go out even when there is no counter left to
    // lower.
    ExportEnd end{args.path, recordingStore_, keepOriginals, std::move(reply), std::move(notices.notSynced),
                  [weak = weak_from_this()] {
                      if (auto self = weak.lock()) self->exportSettled();
                  }};
    exporter_->exportVideo(request, std::move(progress),
                           [end = std::move(end)](const Result<std::string>& result) { finishExport(result, end); },
                           [cutShort = std::move(notices.cutShort)](const pelorin::media::VideoTrackEnd& end) {
                               if (cutShort) cutShort(end.end, end.declared);
                           });
}

// Runs on the main thread once per counted export. With two exports in flight the first end only
// lowers the count from 2 to 1; the memory return and the waiting functions come with the last
// one.
void ScreenRecorderFacade::exportSettled() {
    if (exportsInFlight_ > 0) --exportsInFlight_;
    if (exportsInFlight_ > 0) return;
    foundation::returnFreedMemory();
    // The list is emptied before the calls, so a function that registers again goes into a fresh
    // list and does not alter the one being walked.
    auto waiters = std::move(afterExportsSettled_);
    afterExportsSettled_.clear();
    for (auto& done : waiters) done();
}

// Two halves: the new generation stops exports whose header is still being read, and the exporter
// stops what it already runs. Exports requested afterwards take the new number and are not
// affected.
void ScreenRecorderFacade::cancelExport() {
    ++exportGeneration_;
    exporter_->cancel();
}

// ---------------------------------------------------------------------------------------------
// Preview

void ScreenRecorderFacade::processVideo(const ProcessVideoArguments& args, Reply reply) {
    // Header reads may finish out of order. If call 5 finishes after call 6, its number no longer
    // matches and pushProcessedParams drops it, so old settings cannot replace newer ones.
    const uint64_t generation = ++processGeneration_;
    GlobalQueue::async(GlobalQueue::Priority::userInitiated, [weak = weak_from_this(), args, generation] {
        const gfx::Size source = sourceVideoSize(args.path);
        MainQueue::async([weak, args, source, generation] {
            if (auto self = weak.lock()) self->pushProcessedParams(args, source, generation);
        });
    });
    // The answer does not wait for the header and does not tell whether the file could be read; in
    // that case the composition is built for the fallback size.
    reply->success(EncodableValue(args.path));
}

void ScreenRecorderFacade::pushProcessedParams(const ProcessVideoArguments& args, gfx::Size source, uint64_t generation) {
    // A newer call's settings are on their way; these are already out of date.
    if (generation != processGeneration_) return;
    const gfx::Size target = resolveTargetSize(args.layoutPreset, args.resolutionPreset, source);
    NativeLogger::info(kCategory, "processVideo called (New Architecture)",
                       {{"source", args.path},
                        {"layout", args.layoutPreset},
                        {"resolution", args.resolutionPreset},
                        {"fit", args.fitMode},
                        {"targetSize", decimalText(target.width) + "x" + decimalText(target.height)},
                        {"zoomSegments", args.zoomSegments ? EncodableValue(int64_t(args.zoomSegments->size()))
                                                           : EncodableValue("nil")}});
    pushPreviewParams(previewParams(args, target));
}

void ScreenRecorderFacade::pushPreviewParams(const CompositionParams& params) {
    // Stored even when a view is showing, so the slot holds the latest pushed composition whether
    // or not there is a view to update now.
    PreviewSlots::pendingPreviewParams() = params;
    if (InlinePreviewView* view = PreviewSlots::currentPreviewView())
        view->updateComposition(params, "externalUpdate", false, nullptr);
}

void ScreenRecorderFacade::previewSetAudioMix(const std::optional<std::string>& sessionId, double gainDb,
                                              double volumePercent, Reply reply) {
    InlinePreviewView* view = PreviewSlots::currentPreviewView();
    // Without a session id the current view matches, whatever it shows. With one, the view must
    // have a session of its own and the ids must be equal, so a late call for a closed recording
    // cannot change the next one's sound.
    const bool matches = view && (!sessionId || (view->currentSessionId() && *view->currentSessionId() == *sessionId));
    if (matches) {
        // Tested before clamping because std::clamp passes NaN through. Values that are not finite
        // fall back to neutral ones, no gain and full volume, so infinity gives 0 dB and not 24.
        const double gain = std::isfinite(gainDb) ? std::clamp(gainDb, 0.0, 24.0) : 0.0;
        const double volume = std::isfinite(volumePercent) ? std::clamp(volumePercent, 0.0, 100.0) : 100.0;
        view->updateAudioMixOnly(gain, volume);
    }
    if (reply) reply->success();
}

// ---------------------------------------------------------------------------------------------
// Automatic zoom segments

void ScreenRecorderFacade::getZoomSegments(const std::string& videoPath, Reply reply) {
    // The facade is not captured, so the call is answered even when it has gone in the meantime.
    GlobalQueue::async(GlobalQueue::Priority::userInitiated, [videoPath, reply = std::move(reply)]() mutable {
        auto found = std::make_shared<ZoomLookup>(lookUpZoomSegments(videoPath));
        MainQueue::async([found, reply = std::move(reply)] {
            // An empty level means that the lookup has nothing to log; the segments are answered
            // either way.
            if (!found->level.empty()) NativeLogger::log(found->level, kCategory, found->message, found->context);
            reply->success(EncodableValue(zoomSegmentMaps(found->segments)));
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Quitting

bool ScreenRecorderFacade::hasWorkToFinishBeforeQuit() const {
    return state_ != RecorderState::idle || exportsInFlight_ > 0;
}

// Works in rounds: a recording is finished first, then this function runs again and cancels
// exports, and only a round that finds neither calls `done`. An export begun while the recording
// was ending is therefore caught too.
void ScreenRecorderFacade::finishWorkBeforeQuit(std::function<void()> done) {
    if (state_ != RecorderState::idle) {
        NativeLogger::info(kCategory, "Finishing the recording before quitting", {{"state", stateName(state_)}});
        // Registered before the stop is asked for, so a recording that ends at once still finds
        // it. With the facade gone there is nothing left to wait for, and `done` is called
        // directly so that the quit goes on.
        afterRecordingFinished_.push_back([weak = weak_from_this(), done] {
            if (auto self = weak.lock()) self->finishWorkBeforeQuit(done);
            else done();
        });
        // A recording that is still starting cannot be stopped yet, so the stop is noted for
        // later. In any other state that is not idle nothing more is asked, and the registered
        // function just waits for the end.
        if (state_ == RecorderState::recording) stopRecording(nullptr);
        else if (state_ == RecorderState::starting) pendingStop_ = true;
        return;
    }
    if (exportsInFlight_ > 0) {
        NativeLogger::info(kCategory, "Cancelling the export before quitting");
        // Registered before the cancel for the same reason: the last export to settle must find
        // `done` in the list.
        afterExportsSettled_.push_back(std::move(done));
        cancelExport();
        return;
    }
    done();
}

void ScreenRecorderFacade::runAfterRecordingFinished() {
    // The functions run from a separate list because finishWorkBeforeQuit may add itself again
    // when a new recording has begun; growing the vector during the loop would invalidate its
    // iterators.
    auto waiting = std::move(afterRecordingFinished_);
    afterRecordingFinished_.clear();
    for (auto& next : waiting) next();
}

}  // namespace pelorin
