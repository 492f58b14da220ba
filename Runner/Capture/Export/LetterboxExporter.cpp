/*
 * Runs one export at a time, from request to a single result on the main queue. exportVideo
 * cancels the previous job, starts a progress timer and hands the work to a detached thread, where
 * prepare reads the input and sidecars and builds the session. The thread stores that session in
 * the Job and starts it, and each ending goes through one deliver step. State holds the current
 * job and timer, while Job carries the callbacks, cancel flag and session shared between threads.
 * Storing the session before testing the cancel flag keeps a cancel from being lost.
 */
#include "Runner/Capture/Export/LetterboxExporter.h"

#include "Frameworks/Foundation/DispatchTimer.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Media/AudioTrackMixer.h"
#include "Frameworks/Media/ExportSession.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Runner/Capture/Cursor/CursorRecordingLoader.h"
#include "Runner/Capture/Export/ExportInput.h"
#include "Runner/Capture/Export/ExportPresets.h"
#include "Runner/Capture/Zoom/ZoomManualStore.h"
#include "Runner/Capture/Zoom/ZoomTimelineBuilder.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Services/AppPaths.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

namespace pelorin {

using foundation::MainQueue;

Error letterboxError(LetterboxError code, const std::string& presetName) {
    switch (code) {
    case LetterboxError::buildComposition: return {"Letterbox", int(code), "Failed to build composition"};
    case LetterboxError::createSession:
        return {"Letterbox", int(code), "Cannot create export session (preset=" + presetName + ")"};
    case LetterboxError::noOutputFileTypes: return {"Letterbox", int(code), "No supported output file types"};
    case LetterboxError::cancelled: return {"Letterbox", int(code), "Export cancelled"};
    // Covers exportFailed and any unlisted value, so the code reported is exportFailed in both
    // cases.
    default: return {"Letterbox", int(LetterboxError::exportFailed), "Export failed"};
    }
}

// ---- State ----

struct LetterboxExporter::Job {
    // Filled in before the worker thread starts and only read by it afterwards, so it needs no
    // lock.
    ExportRequest request;
    ExportProgress progress;
    ExportCompletion completion;
    ExportCutShort cutShort;
    // Set by cancel() and polled by the worker between its steps; the peak analysis also receives
    // its address.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Null until preparation has succeeded, so readers must allow for an export that has no
    // session yet.
    std::shared_ptr<media::ExportSession> session;  // guarded by mutex
    bool delivered = false;                          // main thread only

    std::shared_ptr<media::ExportSession> currentSession() {
        // Returns a shared copy, so the caller can use the session after the lock is released.
        std::lock_guard lock(mutex);
        return session;
    }
};

struct LetterboxExporter::State {
    // The job whose timer is running; isRunning() tests this pointer, so clearing it makes the
    // exporter idle even while the old job winds down.
    std::shared_ptr<Job> current;
    std::unique_ptr<foundation::DispatchTimer> progressTimer;
};

namespace {

// How one export ended, before it reaches the main queue.
struct JobOutcome {
    media::ExportStatus status = media::ExportStatus::failed;
    std::string path;
    std::optional<Error> error;
    std::optional<media::VideoTrackEnd> cutShort;
};

std::string sizeText(double w, double h) {
    // Converting a NaN or infinite double to an integer is undefined, so both print as "nan".
    auto whole = [](double v) { return std::isfinite(v) ? std::to_string(int64_t(v)) : std::string("nan"); };
    return whole(w) + "x" + whole(h);
}

std::string lastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

engine::EncodableValue optionalNumber(const std::optional<double>& v) {
    return v ? engine::EncodableValue(*v) : engine::EncodableValue();
}

struct CursorData {
    std::vector<CursorSprite> sprites;
    std::vector<CursorFrame> frames;
};

// A missing or unreadable cursor recording is not an export error: the caller goes on without a
// cursor overlay and without automatic zoom.
std::optional<CursorData> loadCursorData(const std::string& input) {
    auto recording = CursorRecordingLoader::load(input);
    if (!recording) {
        NativeLogger::info("Export", "Cursor data missing or invalid, proceeding without cursor overlay",
                           {{"expectedPath", lastComponent(CursorSidecar::sidecarPath(input))},
                            {"error", recording.error().description}});
        return std::nullopt;
    }
    NativeLogger::debug("Export", "Loaded cursor data",
                        {{"frames", int64_t(recording->frames.size())}, {"sprites", int64_t(recording->sprites.size())}});
    return CursorData{std::move(recording.value().sprites), std::move(recording.value().frames)};
}

std::optional<double> analyzeAudioPeak(const media::MediaAssetInfo& asset, const std::atomic<bool>& cancelled) {
    // An empty result makes resolveAudioGain fall back to the plain gain and volume.
    if (asset.audioTracks.empty()) return std::nullopt;
    std::optional<Error> partial;
    auto peak = media::measureMixPeak(asset.path, &cancelled, &partial);
    if (!peak) {
        NativeLogger::warning("Export", "Audio peak analysis failed to start", {{"error", peak.error().description}});
        return std::nullopt;
    }
    // A failure partway is only logged; what was measured up to then is still returned.
    if (partial)
        NativeLogger::warning("Export", "Audio peak analysis failed",
                              {{"error", partial->description.empty() ? std::string("unknown") : partial->description}});
    return *peak;
}

}  // namespace

// ---- Zoom segments ----

std::vector<ZoomTimelineSegment> LetterboxExporter::exportZoomSegments(const std::vector<AutoZoomSegment>& automatic,
                                                                       const std::vector<ZoomManualSegment>& manual) {
    // Overrides are taken from all manual segments, including empty ones. A manual segment with
    // baseId "auto_1" and equal start and end therefore removes the second automatic segment and
    // puts nothing in its place.
    std::set<std::string> overrides;
    for (const auto& m : manual)
        if (m.baseId) overrides.insert(*m.baseId);
    std::vector<ZoomTimelineSegment> combined;
    // The id is the position in the automatic list, so the list must come in the same order as
    // when the manual segments were saved, or the wrong segment is replaced.
    for (size_t i = 0; i < automatic.size(); ++i)
        if (!overrides.count("auto_" + std::to_string(i))) combined.push_back({automatic[i].startMs, automatic[i].endMs});
    for (const auto& m : manual)
        if (m.startMs < m.endMs) combined.push_back({m.startMs, m.endMs});
    return mergeSegments(120, std::move(combined));
}

int LetterboxExporter::evenCanvasSide(double side) {
    constexpr double kLargestSide = 16384;  // what the H.264 and HEVC encoders accept
    // Infinity takes this path too and gives 2, not the largest side.
    if (!std::isfinite(side) || side < 2) return 2;
    // Halving, rounding and doubling gives the nearest even number: 1081 goes to 540.5, then 541,
    // then 1082, while 1080.9 goes to 540.45, then 540, then 1080. The cap comes before the
    // rounding so that llround cannot overflow.
    return int(std::max<int64_t>(2, 2 * std::llround(std::min(side, kLargestSide) / 2)));
}

void LetterboxExporter::logExportedFileInfo(const std::string& path) {
    auto info = media::probeMediaAsset(path);
    if (!info || info->videoTracks.empty()) {
        NativeLogger::warning("Export", "No video track", {{"url", path}});
        return;
    }
    const auto& t = info->videoTracks.front();
    std::error_code ec;
    // On failure file_size returns a huge value instead of throwing, so ec has to be checked
    // before the size is used.
    const auto bytes = std::filesystem::file_size(path, ec);
    const double fileBytes = ec ? 0.0 : double(bytes);
    // The floor avoids dividing by zero in the bit rate below; 5,000,000 bytes over 10 s give
    // 4,000,000 bits per second.
    const double duration = std::max(info->duration, 0.001);
    NativeLogger::info("Export", "Exported file info",
                       {{"url", path}, {"w", t.displayWidth()}, {"h", t.displayHeight()}, {"nominalFps", t.frameRate},
                        {"estimatedDataRate_bps", t.estimatedDataRate}, {"file_bytes", int64_t(fileBytes)},
                        {"duration_s", duration}, {"bitrate_from_file_bps", 8 * fileBytes / duration}});
}

// ---- The run ----

namespace {

// The session here is made but not yet started; the caller starts it once cancel() can reach it
// through the job.
struct Prepared {
    std::shared_ptr<media::ExportSession> session;
    std::optional<media::VideoTrackEnd> cutShort;
};

// Steps up to a started session; an Error when the export ends early.
std::variant<Error, JobOutcome, Prepared> prepare(const ExportRequest& r, const CompositionBuilder& builder,
                                                  const std::atomic<bool>& cancelled) {
    // There are three ways out: an Error for a failure, a JobOutcome for a cancel noticed between
    // steps, and Prepared when the session is ready. Keeping the cancel apart from Error lets it
    // be delivered with the cancelled status.
    auto cancelledOutcome = [] { return JobOutcome{media::ExportStatus::cancelled, {}, letterboxError(LetterboxError::cancelled)}; };
    auto input = readExportInput(r.input);
    if (!input) return input.error();
    // This duration is the measured one, so the zoom built below does not reach into time that has
    // no pictures.
    const media::MediaAssetInfo asset = input->asset;

    // The zoom follows the pointer whether or not the cursor is drawn, so the cursor data is
    // read in both cases.
    const auto cursor = loadCursorData(r.input);
    std::vector<ZoomManualSegment> manual;
    if (auto data = ZoomManualStore::read(r.input)) {
        // These overrides are counted for the log only; exportZoomSegments makes the real
        // selection. Empty segments are still copied to manual because their baseId can remove an
        // automatic one.
        std::set<std::string> overrides;
        for (const auto& s : data->segments)
            if (s.baseId) overrides.insert(*s.baseId);
        for (const auto& s : data->segments) manual.push_back(s);
        int64_t kept = 0;
        for (const auto& s : data->segments) kept += s.startMs < s.endMs;
        NativeLogger::debug("Export", "Loaded manual zoom segments", {{"count", kept}, {"overrides", int64_t(overrides.size())}});
    }
    std::vector<AutoZoomSegment> automatic;
    // Automatic zoom comes from the pointer's frames, so without cursor data only manual segments
    // remain.
    if (cursor) {
        automatic = ZoomTimelineBuilder().buildSegments(cursor->frames, asset.duration, 60);
        std::set<std::string> overrides;
        for (const auto& m : manual)
            if (m.baseId) overrides.insert(*m.baseId);
        // Counts for the log how many automatic segments survive, using the same "auto_" index as
        // exportZoomSegments.
        int64_t effective = 0;
        for (size_t i = 0; i < automatic.size(); ++i) effective += !overrides.count("auto_" + std::to_string(i));
        NativeLogger::debug("Export", "Processed auto zoom segments", {{"raw", int64_t(automatic.size())}, {"effective", effective}});
    }
    const auto zoomSegments = LetterboxExporter::exportZoomSegments(automatic, manual);
    // The flag is tested before and after the peak analysis: before, to avoid starting it
    // needlessly, and after, so that a measurement stopped halfway is not used.
    if (cancelled.load()) return cancelledOutcome();

    // The lambda is called only when normalising, so other exports skip the analysis.
    const ResolvedAudioGain audio = resolveAudioGain(r.autoNormalize, r.gainDb, r.volumePercent, r.targetLoudnessDbfs,
                                                     [&] { return analyzeAudioPeak(asset, cancelled); });
    if (cancelled.load()) return cancelledOutcome();

    const auto compatible = compatiblePresets();
    const bool hevc = r.codec == "hevc";
    NativeLogger::info("Export", "Export resolved",
                       {{"input", r.input}, {"output", r.output}, {"target", sizeText(r.targetWidth, r.targetHeight)},
                        {"fpsHint", r.fpsHint}, {"format", r.format}, {"codec", r.codec}});
    // The sides are rounded before the preset is chosen, so the preset tier, the layout and the
    // writer use the same numbers. A width of 1919.5 becomes 1920 and enters the 1920 tier.
    const int width = LetterboxExporter::evenCanvasSide(r.targetWidth);
    const int height = LetterboxExporter::evenCanvasSide(r.targetHeight);
    const std::string preset = choosePreset(presetCandidates(width, height, hevc), compatible);
    // choosePreset can return its fallback although no encoder supports it, for example when H.264
    // is asked for and only HEVC is available. That ends here as a createSession error.
    if (!compatible.count(preset)) return letterboxError(LetterboxError::createSession, preset);

    CompositionParams params;
    params.targetWidth = width;
    params.targetHeight = height;
    params.padding = r.padding;
    params.cornerRadius = r.cornerRadius;
    params.backgroundColor = r.backgroundColor;
    params.backgroundImagePath = r.backgroundImagePath;
    params.cursorSize = r.cursorSize;
    params.showCursor = r.showCursor;
    params.zoomEnabled = r.zoomEnabled;
    params.zoomFactor = r.zoomFactor;
    params.followStrength = r.followStrength;
    params.fpsHint = r.fpsHint;
    params.fitMode = r.fitMode;
    params.audioGainDb = r.gainDb;
    params.audioVolumePercent = r.volumePercent;
    params.zoomSegments = zoomSegments;
    // Without a cursor recording both pointers are null. Otherwise they point into the local
    // cursor object, which lives only until prepare returns.
    auto built = builder.buildPreview(asset, params, cursor ? &cursor->sprites : nullptr,
                                      cursor ? &cursor->frames : nullptr, std::nullopt, true);
    if (!built) return letterboxError(LetterboxError::buildComposition);
    // Shared ownership lets the frame callback below keep the composition alive after prepare has
    // returned.
    auto composition = std::make_shared<const VideoComposition>(std::move(built->composition));

    auto mix = builder.buildAudioMix(int(asset.audioTracks.size()), audio.resolvedVolumePercent, audio.resolvedGainDb);

    const auto types = supportedFileTypes();
    if (types.empty()) return letterboxError(LetterboxError::noOutputFileTypes);
    const auto wanted = outputFileType(r.format);
    const ExportFileType type = wanted && std::find(types.begin(), types.end(), *wanted) != types.end() ? *wanted : types.front();
    // The extension follows the file type and not the requested path: "/out/a.mp4" with format
    // "mov" is written to "/out/a.mov".
    const std::string finalPath = replacingExtension(r.output, fileExtension(type));

    engine::EncodableList typeIds;
    for (auto t : types) typeIds.emplace_back(fileTypeIdentifier(t));
    NativeLogger::info("Export", "Export resolved",
                       {{"input", r.input}, {"output", r.output}, {"target", sizeText(r.targetWidth, r.targetHeight)},
                        {"renderSize", sizeText(composition->renderSize.width, composition->renderSize.height)},
                        {"fpsHint", r.fpsHint}, {"format", r.format}, {"codec", r.codec}, {"bitrate", r.bitrate},
                        {"autoNormalizeOnExport", r.autoNormalize}, {"targetLoudnessDbfs", r.targetLoudnessDbfs},
                        {"resolvedGainDb", audio.resolvedGainDb}, {"resolvedVolumePercent", audio.resolvedVolumePercent},
                        {"sourcePeakDbfs", optionalNumber(audio.sourcePeakDbfs)},
                        {"normalizationGainDb", optionalNumber(audio.normalizationGainDb)}, {"preset", preset},
                        {"supportedTypes", typeIds}, {"finalURL", finalPath}});

    media::ExportSessionConfig config;
    config.inputPath = r.input;
    config.writer.path = finalPath;
    config.writer.container = containerFor(type);
    config.writer.width = width;
    config.writer.height = height;
    const int fps = int(composition->frameRate);
    // GIF output is limited to 30 frames per second, so 60 becomes 30 while 24 stays.
    config.writer.frameRate = type == ExportFileType::gif ? std::min(fps, 30) : fps;
    config.writer.video = encoderForPreset(preset);
    config.duration = composition->duration;
    config.outputRecords = AppPaths::exportRecords();
    // Captures the composition by shared pointer and uses only the time; the frame index is
    // ignored.
    config.frameState = [composition](int64_t, double time) { return composition->frameState(time); };
    // Selects all audio tracks by position, so two tracks give 0 and 1; an input with none turns
    // audio off on the next line.
    for (size_t i = 0; i < asset.audioTracks.size(); ++i) config.audio.tracks.push_back(int(i));
    config.audio.enabled = !config.audio.tracks.empty();
    // The mix is copied into the callback because the local one is gone by the time the session
    // processes samples.
    if (mix) config.audio.process = [mix = *mix](float* s, int frames, int channels) { mix.process(s, frames, channels); };
    // The last test inside prepare; a cancel after this point is caught by the worker once the
    // session is stored.
    if (cancelled.load()) return cancelledOutcome();
    return Prepared{media::ExportSession::make(std::move(config)), input->cutShort};
}

}  // namespace

// State is held by shared pointer so that blocks still queued can check through a weak pointer
// whether the exporter exists.
LetterboxExporter::LetterboxExporter() : state_(std::make_shared<State>()) {}

// The completion of a cancelled job still arrives later, because the job is owned by the worker
// and its callbacks and not by the exporter.
LetterboxExporter::~LetterboxExporter() { cancel(); }

bool LetterboxExporter::isRunning() const { return state_->current != nullptr; }

void LetterboxExporter::cancel() {
    // Taking the job out first makes isRunning() false at once, before the cancelled job has
    // delivered its result.
    auto job = std::move(state_->current);
    state_->current.reset();
    if (state_->progressTimer) {
        state_->progressTimer->cancel();
        state_->progressTimer.reset();
    }
    if (!job) return;
    // The flag must be set before the session is read. If the worker has not stored a session yet,
    // it will see the flag after storing it; if it has, the session is cancelled here.
    job->cancelled = true;
    if (auto session = job->currentSession()) session->cancel();
}

void LetterboxExporter::exportVideo(const ExportRequest& request, ExportProgress progress, ExportCompletion completion,
                                    ExportCutShort cutShort) {
    // The old job reports through the main queue, so its completion runs after this call has
    // returned and may arrive while the new export is already running.
    cancel();
    auto job = std::make_shared<Job>();
    job->request = request;
    job->progress = std::move(progress);
    job->completion = std::move(completion);
    job->cutShort = std::move(cutShort);
    state_->current = job;

    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<Job> weakJob = job;
    state_->progressTimer = std::make_unique<foundation::DispatchTimer>();
    // The timer holds the job weakly and so does not prolong its life. No progress is reported
    // during preparation, as there is no session to ask yet.
    state_->progressTimer->start(std::chrono::milliseconds(100), std::chrono::milliseconds(100), [weakJob] {
        auto j = weakJob.lock();
        if (!j || !j->progress) return;
        if (auto session = j->currentSession()) j->progress(session->progress());
    });

    // Delivered on the main queue, once.
    auto deliver = [weakState, job](JobOutcome outcome) {
        MainQueue::async([weakState, job, outcome = std::move(outcome)] {
            // Needs no lock, since delivered is read and written only in blocks on the main queue.
            if (job->delivered) return;
            job->delivered = true;
            auto state = weakState.lock();
            // A cancelled or replaced job is no longer current, so its late result must not stop
            // the timer of the export that followed it.
            const bool isCurrent = state && state->current == job;
            if (isCurrent && state->progressTimer) {
                state->progressTimer->cancel();
                state->progressTimer.reset();
            }
            switch (outcome.status) {
            case media::ExportStatus::completed:
                // The timer may not have fired since the last frame, so the final 1.0 is sent
                // explicitly, before the completion.
                if (job->progress) job->progress(1.0);
                if (outcome.cutShort && job->cutShort) job->cutShort(*outcome.cutShort);
                if (job->completion) job->completion(outcome.path);
                break;
            case media::ExportStatus::cancelled:
                if (job->completion) job->completion(letterboxError(LetterboxError::cancelled));
                break;
            default:
                // Uses the specific error when there is one, such as those from prepare, and the
                // general "Export failed" otherwise.
                if (job->completion) job->completion(outcome.error ? *outcome.error : letterboxError(LetterboxError::exportFailed));
                break;
            }
            if (isCurrent) state->current.reset();
        });
    };

    // Copied on the calling thread, so the worker is unaffected by later changes to builder or by
    // the exporter's destruction.
    CompositionBuilder builderCopy = builder;
    // The thread is detached and captures no this; what it needs is held by the job, the builder
    // copy and the weak state.
    std::thread([job, deliver, builderCopy, weakState] {
        pthread_setname_np(pthread_self(), "pelorin-exp-prep");
        auto prepared = prepare(job->request, builderCopy, job->cancelled);
        // Failures before the session starts use the same deliver step as the session's own
        // endings, so callbacks run on the main queue in either case.
        if (auto* error = std::get_if<Error>(&prepared)) return deliver(JobOutcome{media::ExportStatus::failed, {}, *error});
        if (auto* early = std::get_if<JobOutcome>(&prepared)) return deliver(*early);
        auto session = std::get<Prepared>(prepared).session;
        const auto cutShort = std::get<Prepared>(prepared).cutShort;
        {
            std::lock_guard lock(job->mutex);
            job->session = session;
        }
        // Catches a cancel() that came before the session was stored and so found nothing to stop.
        // If both sides notice, the session is cancelled twice. It is started even so, because its
        // callback is what delivers the result.
        if (job->cancelled.load()) session->cancel();
        session->start([deliver, weakState, cutShort](const media::ExportOutcome& o) {
            // Read back off the main thread; skipped when the exporter is gone.
            if (o.status == media::ExportStatus::completed && !weakState.expired()) logExportedFileInfo(o.path);
            // Carries the early end of the input along to the main queue, where it is reported
            // only if the export completed.
            JobOutcome outcome{o.status, o.path, o.error, cutShort};
            if (o.status == media::ExportStatus::cancelled) outcome.error = letterboxError(LetterboxError::cancelled);
            deliver(std::move(outcome));
        });
    }).detach();
}

}  // namespace pelorin
