/*
 * Runs one screen recording at a time. start queues configureAndStart, which resolves the display
 * and crop, opens the grabber, microphone and movie, and then starts the cursor recorder; stop, or
 * an error raised while recording, queues stopOnQueue, which ends the microphone, then the movie,
 * and passes the result to the main thread. Both a failed start and a stop end in reportFinished.
 * State is split between two mutexes, mutex_ for what the pipeline publishes and the recording's
 * own m for what its capture threads touch, and they are taken one after the other, never nested.
 */
#include "Runner/Capture/Backends/CapturePipeline.h"

#include "Frameworks/Capture/AudioCaptureStream.h"
#include "Frameworks/Capture/AudioDevices.h"
#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Capture/Backends/CaptureDiagnostics.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pelorin {

namespace {
constexpr const char* kCategory = "AVFBackend";

// Gives nullopt when there is no X connection, when the query fails or when the id is unknown. In
// the last case mainOut and spaceOut are already filled, which is what lets captureSourceSize fall
// back to the main display.
std::optional<gfx::DisplayInfo> lookUpDisplay(DisplayID id, std::optional<gfx::DisplayInfo>* mainOut = nullptr,
                                              gfx::CoordinateSpace* spaceOut = nullptr) {
    auto* conn = gfx::XConnection::forCurrentThread();
    if (!conn) return std::nullopt;
    auto displays = gfx::queryDisplays(*conn);
    if (!displays) return std::nullopt;
    if (mainOut) *mainOut = gfx::mainDisplay(displays.value());
    if (spaceOut) *spaceOut = gfx::coordinateSpaceFor(displays.value());
    return gfx::displayWithID(displays.value(), id);
}
}  // namespace

// One recording, from configureAndStart to its reported finish. Member order matters: the
// microphone stream (whose thread pushes into `video`) goes first, then `video` (whose threads
// use the fields above it).
struct CapturePipeline::Recording : std::enable_shared_from_this<CapturePipeline::Recording> {
    uint64_t id = 0;
    std::string url;
    // Guards firstFrame, cursorStarted, startReported, finishReported, stopping and video, which
    // the queue, the main thread and the capture threads share.
    std::mutex m;
    std::optional<int64_t> firstFrame;
    bool cursorStarted = false;
    bool startReported = false;
    bool finishReported = false;
    bool stopping = false;
    bool hasMicrophoneTrack = false;
    bool writing = false;  // the movie is being written (guarded by the pipeline's mutex_)
    // The pipeline lives until this recording has reported its finish, even when its backend
    // is destroyed meanwhile: a queued stop still finishes the movie and writes the sidecar.
    std::shared_ptr<CapturePipeline> owner;
    std::shared_ptr<capture::VideoRecordingPipeline> video;
    std::unique_ptr<capture::AudioCaptureStream> mic;
};

std::shared_ptr<CapturePipeline> CapturePipeline::create() {
    return std::shared_ptr<CapturePipeline>(new CapturePipeline());
}

CapturePipeline::CapturePipeline()
    : queue_(std::make_unique<foundation::SerialQueue>(kQueueLabel)), cursorRecorder_(CursorRecorder::create()) {
    currentDisplayID_ = gfx::mainDisplayID();
}

CapturePipeline::~CapturePipeline() {
    // The queue drains what was posted (a pending stop finishes its movie), then joins.
    queue_.reset();
}

// The task holds the pipeline weakly, so a pipeline released before its turn starts nothing and
// reports nothing.
void CapturePipeline::start(DisplayID displayID, std::optional<gfx::Rect> cropRect, RecordingQuality quality, int frameRate,
                            std::optional<capture::AudioDevice> microphone, std::shared_ptr<MakeOutputURL> makeOutputURL,
                            CropSpace cropSpace) {
    std::weak_ptr<CapturePipeline> weak = weak_from_this();
    queue_->async([weak, displayID, cropRect, quality, frameRate, microphone, makeOutputURL, cropSpace] {
        if (auto self = weak.lock())
            self->configureAndStart(displayID, cropRect, quality, frameRate, microphone, makeOutputURL, cropSpace);
    });
}

// The queue is serial, so a stop issued while a start is still being set up waits for it and then
// finds the complete recording. nullopt marks a requested stop, as against one caused by an error.
void CapturePipeline::stop() {
    std::weak_ptr<CapturePipeline> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->stopOnQueue(std::nullopt);
    });
}

// writing gates the answer: it turns true only after the movie has begun and false as soon as
// stopOnQueue has finished it, although current_ stays set until reportFinished runs.
std::optional<std::string> CapturePipeline::outputFileURL() const {
    std::lock_guard lock(mutex_);
    if (!current_ || !current_->writing || current_->url.empty()) return std::nullopt;
    return current_->url;
}

DisplayID CapturePipeline::currentDisplayID() const {
    std::lock_guard lock(mutex_);
    return currentDisplayID_;
}
std::optional<gfx::Rect> CapturePipeline::currentCaptureRect() const {
    std::lock_guard lock(mutex_);
    return currentCaptureRect_;
}
double CapturePipeline::currentCursorRasterScale() const {
    std::lock_guard lock(mutex_);
    return currentCursorRasterScale_;
}

std::optional<capture::VideoRecordingStats> CapturePipeline::lastRecordingStats() const {
    std::lock_guard lock(mutex_);
    return lastStats_;
}

// ------------------------------------------------------------------ rules

double CapturePipeline::scaleFactorFor(RecordingQuality quality, gfx::Size source) {
    if (quality == RecordingQuality::native) return 1.0;
    const PixelSize target = targetPixelSize(quality);
    // The tighter side decides, so the scaled picture fits the target both ways. For a 1920 x 1080
    // target, a 3840 x 1080 source gives min(0.5, 1) = 0.5; an 800 x 600 source gives 1.8, which
    // the clamp brings to 1 so nothing is enlarged.
    const double f = std::min(target.width / std::max(source.width, 1.0), target.height / std::max(source.height, 1.0));
    return std::clamp(f, 0.1, 1.0);
}

double CapturePipeline::applyScaleFactor(DisplayID displayID, RecordingQuality quality, const std::optional<gfx::Rect>& cropRect) {
    if (quality == RecordingQuality::native) return 1.0;
    return scaleFactorFor(quality, captureSourceSize(cropRect, displayID));
}

gfx::Size CapturePipeline::captureSourceSize(const std::optional<gfx::Rect>& cropRect, DisplayID displayID) {
    if (cropRect) return {cropRect->width, cropRect->height};
    std::optional<gfx::DisplayInfo> main;
    auto d = lookUpDisplay(displayID, &main);
    if (!d) d = main;
    if (!d) return {2.0 * 1920, 2.0 * 1080};
    // DisplayInfo.frame is in X root pixels already: the display's pixel size.
    return {d->frame.width, d->frame.height};
}

double CapturePipeline::displayPointPixelScale(DisplayID displayID) {
    auto d = lookUpDisplay(displayID);
    if (!d) return 1.0;
    return std::max(d->scale, 0.1);
}

double CapturePipeline::cursorRasterScale(double pointPixelScale, double scaleFactor) {
    return std::clamp(pointPixelScale * std::max(scaleFactor, 0.1), 0.1, 8.0);
}

std::optional<gfx::Rect> CapturePipeline::effectiveCropRect(const std::optional<gfx::Rect>& cropRect) {
    // The negated comparisons also turn away NaN sides. Exactly 2 x 2 passes; 1.9 x 500 falls back
    // to the whole display.
    if (!cropRect || !(cropRect->width >= 2.0) || !(cropRect->height >= 2.0)) return std::nullopt;
    return cropRect;
}

// ------------------------------------------------------------------ start

void CapturePipeline::reportStartFailure(const std::shared_ptr<Recording>& rec, const engine::ChannelError& error) {
    // The encoder check, the output location and begin can fail with the microphone already
    // delivering, so it is stopped before the failure is passed on.
    if (rec->mic) rec->mic->stop();
    {
        std::lock_guard lock(mutex_);
        // Freed here on the queue rather than in the report, so the next queued start is not
        // refused while the main thread is busy.
        if (current_ == rec) current_.reset();
    }
    std::weak_ptr<CapturePipeline> weak = weak_from_this();
    // The task holds rec strongly, and rec->owner keeps the pipeline alive, so the failure still
    // reaches onFinished if the outside references are dropped meanwhile. No URL is passed, unlike
    // after a stop.
    foundation::MainQueue::async([weak, rec, error] {
        if (auto self = weak.lock()) self->reportFinished(rec, std::nullopt, error);
    });
}

void CapturePipeline::configureAndStart(DisplayID displayID, std::optional<gfx::Rect> cropRect, RecordingQuality quality,
                                        int frameRate, std::optional<capture::AudioDevice> microphone,
                                        std::shared_ptr<MakeOutputURL> makeOutputURL, CropSpace cropSpace) {
    auto rec = std::make_shared<Recording>();
    {
        std::lock_guard lock(mutex_);
        // An ignored start has no recording of its own, so it produces a log line but no
        // onFinished.
        if (current_) {
            NativeLogger::warning(kCategory, "Start ignored: a recording is already running",
                                  {{"recordingURL", current_->url}});
            return;
        }
        rec->id = nextRecordingID_++;
        // Pipeline and recording now own each other; reportFinished breaks the cycle by moving
        // owner out, so each path from here must reach it.
        rec->owner = shared_from_this();
        current_ = rec;
    }

    // A frame rate below 1 cannot pace a recording.
    if (frameRate < 1) return reportStartFailure(rec, {"RECORDING_ERROR", "Invalid frame rate", {}});

    // The screen input: the display's RandR monitor.
    gfx::CoordinateSpace space;
    std::optional<gfx::DisplayInfo> display = lookUpDisplay(displayID, nullptr, &space);
    if (!display) return reportStartFailure(rec, {"SCREEN_INPUT_ERROR", "Unable to access the selected display.", {}});

    // Crop rectangle: display-local points, top-left origin (a window's global frame is turned
    // into the display area under it); below 2 points either way is the whole display.
    std::optional<gfx::Rect> crop = cropRect;
    if (crop && cropSpace == CropSpace::global) crop = space.globalToLocal(*crop, display->frame);
    crop = effectiveCropRect(crop);
    const double pointPixelScale = std::max(display->scale, 0.1);
    capture::ScreenRect grabRect;
    // Without a crop the display's frame is used directly, as it is already in root pixels.
    // llround takes the nearest pixel, so an edge at 100.6 becomes 101.
    const gfx::Rect root = crop ? space.localToRoot(*crop, display->frame) : display->frame;
    grabRect = {static_cast<int>(std::llround(root.x)), static_cast<int>(std::llround(root.y)),
                static_cast<int>(std::llround(root.width)), static_cast<int>(std::llround(root.height))};

    // Scale factor (only ever down) and the cursor's raster scale.
    const double scaleFactor = applyScaleFactor(displayID, quality, crop);
    const double rasterScale = cursorRasterScale(pointPixelScale, scaleFactor);
    {
        std::lock_guard lock(mutex_);
        // Stored before steps that may still fail, so a failed start can change this value while
        // the display id and capture rectangle keep theirs.
        currentCursorRasterScale_ = rasterScale;
    }
    NativeLogger::debug(kCategory, "Cursor raster scale computed",
                        {{"displayPointPixelScale", pointPixelScale},
                         {"videoDownscaleFactor", std::max(scaleFactor, 0.1)},
                         {"cursorRasterScale", rasterScale}});

    // The settings of the movie; its path is known only at the end.
    capture::VideoRecordingSettings settings;
    settings.rect = grabRect;
    settings.frameRate = frameRate;
    // At factor 1 the output size is left at its default. Otherwise floor drops the fraction: a
    // 1001 x 701 grab at 0.5 asks for 500 x 350.
    if (scaleFactor < 1.0) {
        settings.outputWidth = static_cast<int>(std::floor(grabRect.width * scaleFactor));
        settings.outputHeight = static_cast<int>(std::floor(grabRect.height * scaleFactor));
    }
    settings.codec = capture::VideoCodecKind::h264;
    settings.preset = kEncoderPreset;
    settings.crf = kEncoderCRF;
    settings.encoderThreads = kEncoderThreads;
    settings.keyframeInterval = frameRate;  // one a second: a seek in the preview decodes at most a second
    settings.fragmentSeconds = kMovieFragmentInterval;

    // The screen input.
    auto opened = capture::VideoRecordingPipeline::open(settings);
    if (!opened) {
        const Error& e = opened.error();
        if (e.code == capture::ScreenGrabber::openFailed)
            return reportStartFailure(rec, {"SCREEN_INPUT_ERROR", "Unable to access the selected display.", {}});
        if (e.code == capture::ScreenGrabber::unsupportedScreen)
            return reportStartFailure(rec, {"NO_ACTIVE_VIDEO", "Video connection is disabled.", {}});
        return reportStartFailure(rec, {"SCREEN_INPUT_ERROR", "Cannot add screen input.", {}});
    }
    std::shared_ptr<capture::VideoRecordingPipeline> running = std::move(opened).value();

    // The microphone. No sound server, or a microphone the server does not list ->
    // AUDIO_INPUT_ERROR. A listed one whose stream then fails to start is left out with a
    // warning and the recording goes on without it.
    if (microphone) {
        auto snapshot = capture::AudioDevices::shared()->snapshot();
        if (!snapshot) return reportStartFailure(rec, {"AUDIO_INPUT_ERROR", snapshot.error().description, {}});
        std::optional<capture::AudioDevice> device;
        for (const auto& d : snapshot.value().microphones)
            if (d.uniqueID == microphone->uniqueID) device = d;
        if (!device) return reportStartFailure(rec, {"AUDIO_INPUT_ERROR", "The microphone is not available.", {}});
        capture::AudioCaptureStream::Options o;
        o.sourceName = device->uniqueID;
        o.channels = 2;
        o.streamName = "Pelorin microphone";
        // A raw pointer, since a shared one would make the recording own itself through its
        // microphone's callback. It relies on mic being the last member and so the first
        // destroyed.
        Recording* r = rec.get();
        o.onChunk = [r](const capture::AudioChunk& chunk) {
            std::shared_ptr<capture::VideoRecordingPipeline> video;
            {
                std::lock_guard lock(r->m);
                // The microphone starts before the movie, so chunks that arrive while video is
                // still empty are dropped. The pointer is copied under the lock and used outside
                // it, so pushAudio does not hold up other users of m.
                video = r->video;
            }
            if (video) video->pushAudio(0, chunk);
        };
        o.onError = [id = device->uniqueID](const Error& e) {
            NativeLogger::warning(kCategory, "Microphone stream ended; recording goes on without it",
                                  {{"device", id}, {"error", e.description}});
        };
        rec->mic = std::make_unique<capture::AudioCaptureStream>(std::move(o));
        if (auto st = rec->mic->start(); !st) {
            NativeLogger::warning(kCategory, "Microphone could not be added; recording without it",
                                  {{"device", device->uniqueID}, {"error", st.error().description}});
            rec->mic.reset();
        } else {
            rec->hasMicrophoneTrack = true;
        }
    }

    // The movie output.
    if (!capture::videoEncoderAvailable(capture::VideoCodecKind::h264)) return reportStartFailure(rec, {"OUTPUT_ERROR", "Cannot add movie output.", {}});

    // Where to write: asked only now, so a start that failed above leaves no files behind.
    Result<std::string> url = makeOutputLocation(makeOutputURL);
    if (!url) return reportStartFailure(rec, {"OUTPUT_URL_ERROR", url.error().description, {}});

    {
        std::lock_guard lock(mutex_);
        rec->url = url.value();  // known before the first frame can report the start
    }
    if (rec->hasMicrophoneTrack) running->setAudioTracks({{"Microphone", 2, 128000}});

    auto cursor = cursorRecorder_;
    Recording* r = rec.get();
    std::weak_ptr<Recording> weakRec = rec;
    std::weak_ptr<CapturePipeline> weakSelf = weak_from_this();
    auto onFirstFrame = [cursor, r, weakRec, weakSelf](int64_t t) {
        {
            std::lock_guard lock(r->m);
            // The first frame may come before or after the cursor recorder starts. If before, the
            // time is kept here and handed over at its start; if after, setTimeZero delivers it.
            // Both sides hold m, so neither order loses the time.
            r->firstFrame = t;
            if (r->cursorStarted) cursor->setTimeZero(t);
        }
        foundation::MainQueue::async([weakSelf, weakRec] {
            auto self = weakSelf.lock();
            auto rr = weakRec.lock();
            if (self && rr) self->handleRecordingStarted(rr);
        });
    };
    // The error handler posts through the queue's core, so it needs neither queue_ nor a live
    // pipeline. Its stop cannot run before this function returns, by which time a movie that began
    // has rec->video set.
    auto queueCore = queue_->core();
    auto onError = [queueCore, weakSelf](const Error& e) {
        foundation::detail::postToCore(queueCore, std::chrono::steady_clock::now(), [weakSelf, e] {
            if (auto self = weakSelf.lock()) self->stopOnQueue(e);
        });
    };

    if (auto began = running->begin(url.value(), onFirstFrame, onError); !began)
        return reportStartFailure(rec, startFailure(began.error(), {"OUTPUT_ERROR", "Cannot add movie output.", {}}));
    if (auto unmarked = running->movieMarkFailure())
        NativeLogger::warning(kCategory, "The movie could not be marked in use", {{"path", url.value()}, {"error", unmarked->description}});

    // The grabber keeps the rectangle on the screen (a window partly off the screen): the
    // picture is the part that is on it, and the cursor is placed relative to that part.
    if (const auto g = running->grabRect(); !(g == grabRect)) {
        // A window 800 wide that starts 100 pixels left of the screen leaves a grab 700 wide, and
        // crop is rebuilt from that in display-local points.
        crop = space.rootToLocal(gfx::Rect{double(g.x), double(g.y), double(g.width), double(g.height)}, display->frame);
    }
    {
        std::lock_guard lock(mutex_);
        currentDisplayID_ = displayID;
        currentCaptureRect_ = crop;
        rec->writing = true;
    }
    {
        // One lock spans publishing the video, starting the cursor recorder and setting
        // cursorStarted. Were it released in between, a first frame could arrive after firstFrame
        // was read but before the flag was set, and the cursor would never get its time zero.
        std::lock_guard lock(rec->m);
        rec->video = running;
        // The cursor recorder starts with the movie; its time zero is the first video frame.
        cursorRecorder_->journalTo(CursorJournal::journalPath(rec->url));
        cursorRecorder_->start(displayID, crop, rasterScale, CursorRecorder::RectSpace::displayLocal, rec->firstFrame);
        rec->cursorStarted = true;
    }
    const auto g = running->grabRect();
    NativeLogger::debug(kCategory, "Capture started",
                        {{"url", rec->url},
                         {"displayID", static_cast<int64_t>(displayID)},
                         {"grabRect", std::to_string(g.x) + ", " + std::to_string(g.y) + ", " + std::to_string(g.width) + ", " +
                                          std::to_string(g.height)},
                         {"outputW", running->outputWidth()},
                         {"outputH", running->outputHeight()},
                         {"frameRate", frameRate},
                         {"microphone", rec->hasMicrophoneTrack}});
}

void CapturePipeline::handleRecordingStarted(const std::shared_ptr<Recording>& rec) {
    std::string url;
    {
        std::lock_guard lock(rec->m);
        // A start report that arrives after the finish is dropped, so onStarted never follows
        // onFinished. Both locks are released before the callback, which may therefore call back
        // into the pipeline.
        if (rec->startReported || rec->finishReported) return;
        rec->startReported = true;
    }
    {
        std::lock_guard lock(mutex_);
        url = rec->url;
    }
    if (onStarted) onStarted(url);
}

// ------------------------------------------------------------------ stop

void CapturePipeline::stopOnQueue(std::optional<Error> failure) {
    std::shared_ptr<Recording> rec;
    {
        std::lock_guard lock(mutex_);
        rec = current_;
    }
    if (!rec) return;
    std::shared_ptr<capture::VideoRecordingPipeline> video;
    {
        std::lock_guard lock(rec->m);
        // The first stop wins: current_ stays set until the main thread reports, so a requested
        // stop and an error can both find this recording, and the later one returns here.
        if (rec->stopping || !rec->video) return;
        rec->stopping = true;
        video = rec->video;
    }
    // Called with rec->m released, because chunks delivered during this call take that mutex in
    // onChunk.
    if (rec->mic) rec->mic->stop();  // delivers what it buffered into the movie first
    const capture::VideoRecordingOutcome outcome = video->stop();
    const auto& s = outcome.stats;
    {
        std::lock_guard lock(mutex_);
        lastStats_ = s;
        rec->writing = false;  // the movie is finished: recordingURL is absent from now on
    }
    engine::EncodableMap stats{{"url", rec->url}};
    for (auto& field : captureStatisticsContext(s)) stats.push_back(std::move(field));
    if (!s.audioSilenceFrames.empty()) {
        stats.emplace_back("micSilenceFrames", s.audioSilenceFrames[0]);
        stats.emplace_back("micSkippedFrames", s.audioSkippedFrames[0]);
    }
    if (rec->mic) {
        const auto ms = rec->mic->stats();
        stats.emplace_back("micDroppedFrames", static_cast<int64_t>(ms.droppedFrames));
        stats.emplace_back("micServerOverruns", static_cast<int64_t>(ms.serverOverruns));
    }
    NativeLogger::info(kCategory, "Capture statistics", std::move(stats));

    std::optional<engine::ChannelError> error;
    // An error that caused the stop outranks one from finishing the movie; a requested stop with
    // neither reports success.
    const std::optional<Error> cause = failure ? failure : outcome.error;
    if (cause) error = recordingFailure(*cause);
    handleRecordingFinished(rec, error);
}

void CapturePipeline::handleRecordingFinished(const std::shared_ptr<Recording>& rec, std::optional<engine::ChannelError> error) {
    // A failed movie is left unread: the facade cuts it back and reads it, once.
    if (!error) logFinalTrackInfo(kCategory, rec->url);
    std::weak_ptr<CapturePipeline> weak = weak_from_this();
    const std::string url = rec->url;
    bool cursorStarted;
    {
        std::lock_guard lock(rec->m);
        cursorStarted = rec->cursorStarted;
    }
    auto finish = [weak, rec, url, error] {
        if (auto self = weak.lock()) self->reportFinished(rec, url, error);
    };
    if (cursorStarted) {
        // The report is posted from the recorder's completion callback, so onFinished waits until
        // the recorder has stopped, and the extra hop puts it on the main thread.
        cursorRecorder_->stop(CursorSidecar::sidecarPath(url), [finish] { foundation::MainQueue::async(finish); });
    } else {
        foundation::MainQueue::async(finish);
    }
}

// Last step of both a failed start and a stop; finishReported lets only the first call through.
void CapturePipeline::reportFinished(const std::shared_ptr<Recording>& rec, const std::optional<std::string>& url,
                                     const std::optional<engine::ChannelError>& error) {
    {
        std::lock_guard lock(rec->m);
        if (rec->finishReported) return;
        rec->finishReported = true;
    }
    {
        std::lock_guard lock(mutex_);
        // Compared first because a failed start has already cleared current_, and a newer
        // recording may be in its place. After a stop it is cleared only here, so a start that
        // runs before this report is refused as already running.
        if (current_ == rec) current_.reset();
    }
    // The local holds the pipeline through onFinished, which may drop the last outside reference
    // to it.
    auto keepAlive = std::move(rec->owner);  // released after the callback, on the main thread
    if (onFinished) onFinished(url, error);
}

}  // namespace pelorin
