/*
 * Records a screen area, with optional system audio and microphone, into one movie. Start, stop
 * and updates are posted to queue_ and rely on running there one after another; their completions
 * are delivered on the main queue. A start opens the picture, starts the audio, begins the movie
 * and only then publishes running_, which the other jobs check to see whether a capture exists.
 * mutex_ guards running_, its stopped flag and compositor_, while the lock inside Running guards
 * the pipeline pointer that the audio callbacks read. The movie path must be set before the start.
 */
#include "Frameworks/Capture/ScreenCaptureStream.h"

#include "Frameworks/Capture/AudioCaptureStream.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"

#include <climits>

namespace pelorin::capture {
namespace {

// The picture a plain root grab already is: a display with nothing left out.
bool showsWholeScreen(const CompositeFilter& f) {
    return f.kind == CompositeFilter::Kind::display && f.excludedWindows.empty() && !f.includedWindows;
}

}  // namespace

// One started capture. Member order: the audio streams (whose threads push into `video`) go
// before `video`.
struct ScreenCaptureStream::Running {
    std::mutex m;
    std::unique_ptr<AudioCaptureStream> system;
    std::unique_ptr<AudioCaptureStream> mic;
    std::shared_ptr<VideoRecordingPipeline> video;  // set once it began (guarded by m)
    bool stopped = false;
};

std::shared_ptr<ScreenCaptureStream> ScreenCaptureStream::create(const CompositeFilter& filter, bool useCompositor,
                                                                 const ScreenStreamConfiguration& configuration) {
    return std::shared_ptr<ScreenCaptureStream>(new ScreenCaptureStream(filter, useCompositor, configuration));
}

ScreenCaptureStream::ScreenCaptureStream(const CompositeFilter& filter, bool useCompositor, const ScreenStreamConfiguration& c)
    : filter_(filter), useCompositor_(useCompositor), config_(c),
      queue_(std::make_unique<foundation::SerialQueue>("com.pelorin.screen-stream")) {}

ScreenCaptureStream::~ScreenCaptureStream() {
    queue_.reset();  // drains what was posted (a stop finishes its movie), then joins
}

void ScreenCaptureStream::addRecordingOutput(const std::string& moviePath) { moviePath_ = moviePath; }

void ScreenCaptureStream::startCapture(Completion completion) {
    // The queued job holds only a weak reference, so it does not keep the stream alive. If the
    // stream is gone when the job runs, nothing starts and completion is not called.
    std::weak_ptr<ScreenCaptureStream> weak = weak_from_this();
    queue_->async([weak, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->startOnQueue(std::move(completion));
    });
}

// Runs on queue_. Failure of the picture, the system audio or the movie ends the start with an
// error, while a microphone failure only gives a warning. running_ is set at the very end, so
// after a failed first start stopCapture reports that the stream is not running.
void ScreenCaptureStream::startOnQueue(Completion completion) {
    auto fail = [completion](const Error& e) { foundation::MainQueue::async([completion, e] { completion(e); }); };
    auto run = std::make_shared<Running>();

    // The picture.
    VideoRecordingSettings settings;
    settings.rect = config_.sourceRect;
    settings.frameRate = config_.frameRate;
    settings.outputWidth = config_.width;
    settings.outputHeight = config_.height;
    settings.codec = config_.codec;
    settings.preset = config_.preset;
    settings.crf = config_.crf;
    settings.keyframeInterval = config_.frameRate;  // one a second: a seek in the preview decodes at most a second
    settings.fragmentSeconds = config_.fragmentSeconds;
    // updateConfiguration changes the rectangle of a running recording through setGrabRect, so the
    // pipeline is opened with changes allowed.
    settings.allowRectChanges = true;
    CompositeFrameSource* compositor = nullptr;
    if (useCompositor_) {
        // The lambda writes the local compositor through a reference, so it may only be called
        // before startOnQueue returns. Ownership of the source goes to the caller; compositor is
        // just a borrowed pointer for later filter changes, and it stays null for a plain grab.
        settings.makeSource = [this, &compositor]() -> Result<std::unique_ptr<FrameSource>> {
            auto src = CompositeFrameSource::open(config_.sourceRect, filter_);
            if (!src) return src.error();
            compositor = src.value().get();
            return std::unique_ptr<FrameSource>(std::move(src).value());
        };
    }
    auto opened = VideoRecordingPipeline::open(settings);
    if (!opened) return fail(opened.error());
    std::shared_ptr<VideoRecordingPipeline> video = std::move(opened).value();

    // Audio: system audio first, then the microphone.
    std::vector<MovieAudioTrackSettings> tracks;
    std::weak_ptr<ScreenCaptureStream> weak = weak_from_this();
    // A raw pointer, because the audio streams belong to run and their callbacks would otherwise
    // own run in turn, a cycle that never frees itself.
    Running* r = run.get();
    auto pushTo = [r](int track) {
        return [r, track](const AudioChunk& chunk) {
            // The pointer is copied under the lock and used after it is released, so a slow push
            // does not hold up others needing the lock. Chunks that arrive before the movie has
            // begun find it null and are dropped.
            std::shared_ptr<VideoRecordingPipeline> v;
            {
                std::lock_guard lock(r->m);
                v = r->video;
            }
            if (v) v->pushAudio(track, chunk);
        };
    };
    if (config_.capturesAudio) {
        AudioCaptureStream::Options o;
        o.sourceName = AudioCaptureStream::kSystemAudioSource;
        o.streamName = "Pelorin system audio";
        o.onChunk = pushTo(0);
        o.onError = [weak](const Error& e) {
            foundation::MainQueue::async([weak, e] {
                auto self = weak.lock();
                if (self && self->onWarning) self->onWarning("System audio stream ended; recording goes on without it", e);
            });
        };
        run->system = std::make_unique<AudioCaptureStream>(std::move(o));
        // System audio was asked for, so a failed start ends the whole capture here. That also
        // means track 0 is sure to be the system track whenever the code below is reached with it
        // enabled.
        if (auto st = run->system->start(); !st) return fail(st.error());
        tracks.push_back({"System Audio", 2, 128000});
    }
    if (config_.capturesMicrophone) {
        // The microphone takes the next free index: 1 when system audio is recorded, 0 when it is
        // not. The index must match the position at which the track is added to tracks below.
        const int track = static_cast<int>(tracks.size());
        AudioCaptureStream::Options o;
        o.sourceName = config_.microphoneSource.empty() ? AudioCaptureStream::kDefaultMicrophoneSource : config_.microphoneSource;
        o.streamName = "Pelorin microphone";
        auto push = pushTo(track);
        // Each chunk goes to the movie first and then to onMicrophoneChunk, on the thread that
        // called onChunk and not on the main queue. The handler can get chunks before the movie
        // has begun.
        o.onChunk = [weak, push](const AudioChunk& chunk) {
            push(chunk);
            if (auto self = weak.lock(); self && self->onMicrophoneChunk) self->onMicrophoneChunk(chunk);
        };
        o.onError = [weak](const Error& e) {
            foundation::MainQueue::async([weak, e] {
                auto self = weak.lock();
                if (self && self->onWarning) self->onWarning("Microphone stream ended; its track goes on with silence", e);
            });
        };
        run->mic = std::make_unique<AudioCaptureStream>(std::move(o));
        if (auto st = run->mic->start(); !st) {
            // The track is added only after a successful start, so a microphone that failed leaves
            // no empty track in the movie.
            run->mic.reset();
            foundation::MainQueue::async([weak, e = st.error()] {
                auto self = weak.lock();
                if (self && self->onWarning) self->onWarning("Microphone could not be added; recording without it", e);
            });
        } else {
            tracks.push_back({"Microphone", 2, 128000});
        }
    }
    video->setAudioTracks(tracks);

    // The recording output.
    auto firstFrame = onFirstFrame;
    auto onError = [weak](const Error& e) {
        foundation::MainQueue::async([weak, e] {
            if (auto self = weak.lock()) self->reportRuntimeError(e);
        });
    };
    // The audio streams are already running here, so a failed begin has to stop them. run->video
    // is still null, so whatever they deliver while stopping is dropped.
    if (auto began = video->begin(moviePath_, firstFrame, onError); !began) {
        if (run->mic) run->mic->stop();
        if (run->system) run->system->stop();
        return fail(began.error());
    }
    if (auto unmarked = video->movieMarkFailure()) {
        foundation::MainQueue::async([weak, e = *unmarked] {
            auto self = weak.lock();
            if (self && self->onWarning) self->onWarning("The movie could not be marked in use", e);
        });
    }
    {
        // From here on the audio callbacks find the pipeline and their chunks reach the movie.
        std::lock_guard lock(run->m);
        run->video = video;
    }
    {
        // Publishes the finished start. run->video is set before this, so a job that sees running_
        // can count on a pipeline being there.
        std::lock_guard lock(mutex_);
        running_ = run;
        compositor_ = compositor;
    }
    foundation::MainQueue::async([completion] { completion(std::nullopt); });
}

// Passes an error on only while a capture is running and no stop has begun; after that,
// stopCapture hands over the outcome itself. running_ is left set, so the owner still has to call
// stopCapture to finish the movie. The handler is called with mutex_ released, so it may call back
// into the stream.
void ScreenCaptureStream::reportRuntimeError(const Error& error) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || running_->stopped) return;
    }
    if (onStopWithError) onStopWithError(error);
}

void ScreenCaptureStream::simulateFailure(const Error& error) {
    std::weak_ptr<ScreenCaptureStream> weak = weak_from_this();
    foundation::MainQueue::async([weak, error] {
        if (auto self = weak.lock()) self->reportRuntimeError(error);
    });
}

void ScreenCaptureStream::stopCapture(StopCompletion completion) {
    auto self = shared_from_this();  // lives until the movie is finished
    queue_->async([self, completion = std::move(completion)] {
        std::shared_ptr<Running> run;
        {
            std::lock_guard lock(self->mutex_);
            run = self->running_;
            // Set before the slow work below, so that runtime errors arriving during the stop are
            // no longer passed to onStopWithError. compositor_ is cleared under the same lock
            // because the source it points to goes away with the pipeline.
            if (run) run->stopped = true;
            self->compositor_ = nullptr;
        }
        // Reached when no start succeeded or an earlier stop has already finished; the caller gets
        // error 1 with default statistics.
        if (!run) {
            foundation::MainQueue::async([completion] {
                completion(Error{"ScreenCaptureStream", 1, "The stream is not running."}, VideoRecordingStats{});
            });
            return;
        }
        if (run->mic) run->mic->stop();  // delivers what it buffered into the movie first
        if (run->system) run->system->stop();
        std::shared_ptr<VideoRecordingPipeline> video;
        {
            std::lock_guard lock(run->m);
            video = run->video;
        }
        // The pipeline stops after both audio streams, since their last chunks still have to go
        // into the movie.
        const VideoRecordingOutcome outcome = video->stop();
        {
            std::lock_guard lock(self->mutex_);
            self->running_.reset();
        }
        foundation::MainQueue::async([self, completion, outcome] { completion(outcome.error, outcome.stats); });
    });
}

// Changes only the grabbed rectangle of a running capture; config_ keeps the old one, so a later
// start uses that again. Both sides must be at least 2: a 1 by 600 rectangle gives error 2, and 2
// by 2 is accepted. Error 2 also covers a stream that is not running, told apart by its message.
void ScreenCaptureStream::updateConfiguration(const ScreenRect& sourceRect, Completion completion) {
    std::weak_ptr<ScreenCaptureStream> weak = weak_from_this();
    queue_->async([weak, sourceRect, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<VideoRecordingPipeline> video;
        {
            std::lock_guard lock(self->mutex_);
            if (self->running_) {
                // Lock order is mutex_ first, then the lock in Running. Both are released before
                // setGrabRect is called.
                std::lock_guard l(self->running_->m);
                video = self->running_->video;
            }
        }
        std::optional<Error> error;
        if (!video || sourceRect.width < 2 || sourceRect.height < 2)
            error = Error{"ScreenCaptureStream", 2, video ? "The source rectangle is too small." : "The stream is not running."};
        else
            video->setGrabRect(sourceRect);
        foundation::MainQueue::async([completion, error] { completion(error); });
    });
}

// With a compositor the new filter takes effect on the running source. A plain grab can only show
// the whole screen, so a display filter with one excluded window gives error 3, while one with
// nothing left out succeeds without any change.
void ScreenCaptureStream::updateContentFilter(const CompositeFilter& filter, Completion completion) {
    std::weak_ptr<ScreenCaptureStream> weak = weak_from_this();
    queue_->async([weak, filter, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<Error> error;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->running_)
                error = Error{"ScreenCaptureStream", 1, "The stream is not running."};
            else if (self->compositor_)
                self->compositor_->setFilter(filter);
            else if (!showsWholeScreen(filter))
                error = Error{"ScreenCaptureStream", 3, "This stream shows the plain screen; its filter cannot change."};
            // Stored in each case, even with an error, so a filter given while idle is the one the
            // next start with a compositor opens with.
            self->filter_ = filter;
        }
        foundation::MainQueue::async([completion, error] { completion(error); });
    });
}

}  // namespace pelorin::capture
