// Player: one playback session per item, with a video, a compose and an audio thread.
#include "Frameworks/Media/Player.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Media/AudioOutput.h"
#include "Frameworks/Media/AudioTrackMixer.h"
#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Media/CanvasGeometry.h"
#include "Frameworks/Media/VideoFrameReader.h"
#include "Frameworks/Media/VideoTrackEnd.h"

#include <QPainter>
#include <QtGlobal>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelorin::media {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr size_t kVideoQueueFrames = 8;
// Paused, only the picture after the shown one is decoded ahead: the rest would compete with a
// seek's picture for the cores and be thrown away by the next seek of a scrub.
constexpr size_t kPausedQueueFrames = 1;
constexpr int kAudioBlockFrames = 2400;  // 50 ms at 48 kHz

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

// Pictures no larger than the content's render size, decoded by frame threads, one per
// available core: a seek decodes every picture from the keyframe before its target.
VideoReaderOptions previewReading(int maxLongEdge) { return {.maxLongEdge = maxLongEdge, .decoderThreads = 0}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// One item's playback

struct Session {
    std::string path;

    // Set once by the loader before the threads start.
    MediaAssetInfo asset;
    std::unique_ptr<VideoFrameReader> video;
    std::unique_ptr<AudioOutput> audio;
    double frameDuration = 1.0 / 30.0;

    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    bool playing = false;
    double pausedAt = 0;                 // the time while paused
    double anchorMedia = 0;              // wall clock: media time at anchorWall
    SteadyClock::time_point anchorWall = SteadyClock::now();
    bool audioDone = true;               // no sound (left), the wall clock runs
    uint64_t seekSerial = 0;
    double seekTarget = 0;
    uint64_t audioGeneration = 0;
    int maxLongEdge = 0;
    int openedLongEdge = 0;              // the limit the video reader was opened with
    double composeRate = 0;              // pictures composed a second; 0: every picture
    bool presentNext = true;             // show the next decoded picture at once (start, seek)
    std::deque<DecodedVideoFrame> frames;
    bool videoEnded = false;
    bool pictured = false;               // a picture was decoded since the item was loaded
    bool endReported = false;
    CanvasFrameState canvas;
    uint64_t canvasSerial = 0;
    PlayerAudioMix mix;
    std::optional<DecodedVideoFrame> shownSource;
    uint64_t shownCanvasSerial = 0;

    std::atomic<int64_t> late{0};
    std::atomic<int64_t> shown{0};
    std::atomic<int64_t> decoded{0}, converted{0};  // by the video reader
    std::atomic<uint64_t> latestSeek{0};              // seekSerial, read by the reader's cancel check
    std::thread videoThread, composeThread, audioThread;

    // A composed picture with its painter-format copy, shown on the main thread.
    struct Composed {
        SharedImage image;
        QImage display;
        bool opaque = false;
    };
    // Composed pictures and their painter-format copies, reused once the main thread has let
    // go of them (compose thread only). Each remembers the canvas state it holds.
    struct ComposeSlot {
        std::shared_ptr<RgbaImage> image = std::make_shared<RgbaImage>();
        QImage display;
        CanvasFrameState drawn;
        bool holds = false;
    };
    std::vector<ComposeSlot> composeSlots;
    ComposeSlot* freeComposeSlot();
    // Presents a composed picture on the main thread.
    std::function<void(Composed, double)> present;
    // Reports the end of playback on the main thread.
    std::function<void()> reachedEnd;
    // Reports on the main thread that not one picture of the movie can be decoded.
    std::function<void(std::string)> unreadable;

    // The sound clock, carried on by the wall clock between its readings' steps.
    mutable double soundReading = std::numeric_limits<double>::quiet_NaN();
    mutable SteadyClock::time_point soundReadAt;
    mutable bool soundMoving = false;  // the reading moved since the last restart
    mutable double soundClock = 0;     // its last answer; it never runs backwards while playing

    double clockLocked() const {
        if (!playing) return pausedAt;
        if (audio && !audioDone) return soundClockLocked();
        return anchorMedia + secondsSince(anchorWall);
    }
    // The sound server's clock can move in steps of a written block (50-70 ms for a second or
    // two after a start), which makes two pictures due at once and one of them late. Once the
    // reading moves, the time since its last step is added, at most kClockCarry, so the clock
    // runs smoothly and still stops soon when the sound does.
    double soundClockLocked() const {
        constexpr double kClockCarry = 0.1;
        const double reading = audio->position();
        const auto now = SteadyClock::now();
        if (reading != soundReading) {
            soundMoving = !std::isnan(soundReading);
            soundReading = reading;
            soundReadAt = now;
        }
        const double carried = soundMoving ? std::min(kClockCarry, secondsSince(soundReadAt)) : 0.0;
        soundClock = std::max(soundClock, reading + carried);
        return soundClock;
    }
    // After a seek, play or pause: the next reading starts the clock again.
    void restartClockLocked(double at) {
        soundReading = std::numeric_limits<double>::quiet_NaN();
        soundMoving = false;
        soundClock = at;
    }
    double duration() const { return asset.duration; }

    void start();
    void stop();
    void runVideo();
    void runCompose();
    void runAudio();
    Composed compose(const DecodedVideoFrame& frame, const CanvasFrameState& state);
};

void Session::start() {
    videoThread = std::thread([this] { runVideo(); });
    composeThread = std::thread([this] { runCompose(); });
    if (audio) audioThread = std::thread([this] { runAudio(); });
}

void Session::stop() {
    {
        std::lock_guard lock(m);
        stopping = true;
    }
    cv.notify_all();
    if (audio) audio->close();
    for (auto* t : {&videoThread, &composeThread, &audioThread})
        if (t->joinable()) t->join();
    audio.reset();
    video.reset();
    if (late > 0)
        qWarning("player: %lld of %lld pictures of %s were late and skipped", (long long)late.load(),
                 (long long)(late.load() + shown.load()), path.c_str());
}

void Session::runVideo() {
    uint64_t serial = 0;
    int readerEdge = openedLongEdge;
    double readerRate = -1;
    // A newer seek gives up the decoding toward the one in progress.
    auto superseded = [this, &serial] { return latestSeek.load() != serial; };
    video->setCancelCheck(superseded);
    for (;;) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] {
            return stopping || serial != seekSerial ||
                   (!videoEnded && frames.size() < (playing ? kVideoQueueFrames : kPausedQueueFrames));
        });
        if (stopping) return;
        if (composeRate != readerRate) {
            readerRate = composeRate;
            video->setOutputFrameRate(readerRate);
        }
        if (serial != seekSerial) {
            serial = seekSerial;
            const double target = seekTarget;
            const int edge = maxLongEdge;
            lock.unlock();
            if (edge != readerEdge) {
                if (auto reopened = VideoFrameReader::open(path, previewReading(edge))) {
                    video = std::move(reopened).value();
                    video->setCancelCheck(superseded);
                    video->setOutputFrameRate(readerRate);
                    readerEdge = edge;
                }
            }
            video->seek(std::max(0.0, target));
            continue;
        }
        lock.unlock();
        const int64_t decodedBefore = video->decodedPictures(), convertedBefore = video->convertedPictures();
        auto next = video->next();
        decoded += video->decodedPictures() - decodedBefore;
        converted += video->convertedPictures() - convertedBefore;
        lock.lock();
        if (serial != seekSerial) continue;  // a seek came in meanwhile: this picture is stale
        if (!next) {
            qWarning("player: reading %s stopped: %s", path.c_str(), next.error().description.c_str());
            videoEnded = true;
        } else if (!next.value()) {
            videoEnded = true;
        } else {
            frames.push_back(std::move(*next.value()));
            pictured = true;
        }
        cv.notify_all();
        if (videoEnded && !pictured) {
            // Nothing to show, ever: the item fails instead of waiting for its first picture.
            const std::string why = next ? "The movie holds no pictures that can be decoded." : next.error().description;
            lock.unlock();
            unreadable(why);
            return;
        }
    }
}

Session::ComposeSlot* Session::freeComposeSlot() {
    constexpr size_t kMaxSlots = 3;  // one shown, one on its way to the main thread, one drawn
    for (auto& slot : composeSlots)
        if (slot.image.use_count() == 1 && (slot.display.isNull() || slot.display.isDetached())) return &slot;
    if (composeSlots.size() >= kMaxSlots) return nullptr;
    return &composeSlots.emplace_back();
}

namespace {

// RGBA to the painter's 0xAARRGGBB words (B, G, R, A in memory).
void toPainterFormat(const RgbaImage& from, QImage& to) {
    if (to.width() != from.width || to.height() != from.height || to.format() != QImage::Format_ARGB32_Premultiplied)
        to = QImage(from.width, from.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < from.height; ++y)
        canvas::swapRedBlue(reinterpret_cast<const uint32_t*>(from.row(y)), reinterpret_cast<uint32_t*>(to.scanLine(y)),
                            size_t(from.width));
}

}  // namespace

Session::Composed Session::compose(const DecodedVideoFrame& frame, const CanvasFrameState& state) {
    if (state.canvasWidth <= 0 || state.canvasHeight <= 0 || !frame.image) return {};
    // The colour background is drawn over black; an image background may let things through.
    const bool opaque = !state.backgroundImage;
    ComposeSlot* slot = freeComposeSlot();
    if (!slot) {  // every buffer still on screen or on its way there
        auto out = std::make_shared<RgbaImage>();
        composeCanvasFrame(state, *frame.image, *out);
        QImage display;
        toPainterFormat(*out, display);
        return {out, display, opaque};
    }
    // Only what changed since the slot's last picture is drawn again.
    if (slot->holds) composeCanvasFrameOver(state, slot->drawn, *frame.image, *slot->image);
    else composeCanvasFrame(state, *frame.image, *slot->image);
    slot->drawn = state;
    slot->holds = true;
    toPainterFormat(*slot->image, slot->display);
    return {slot->image, slot->display, opaque};
}

void Session::runCompose() {
    for (;;) {
        std::unique_lock lock(m);
        // Not while a seek to another picture is on its way: it comes with the latest canvas (the
        // old picture drawn with the new position's zoom would only be wrong and cost the seek
        // time). A seek to the shown picture's own time (a rebuilt composition) draws it at once.
        const auto seekShowsOther = [&] {
            return presentNext && !videoEnded &&
                   !(seekTarget >= shownSource->time && seekTarget < shownSource->time + frameDuration);
        };
        const auto redraw = [&] {
            return shownSource && canvasSerial != shownCanvasSerial && (!playing || frames.empty()) && !seekShowsOther();
        };
        // Sleeps until the next picture is due (the clock cannot wake us), or 4 ms while there is
        // none; a seek, play or pause, a canvas change to draw or a stop wakes it earlier.
        // Paused, nothing changes until play, a seek or a canvas change wakes it.
        double wait = playing ? 0.004 : 0.5;
        if (playing && !frames.empty()) wait = std::clamp(frames.front().time - clockLocked(), 0.0, 0.02);
        const bool wasPlaying = playing;
        if (wait > 0)
            cv.wait_for(lock, std::chrono::duration<double>(wait), [&] {
                return stopping || playing != wasPlaying || (presentNext && !frames.empty()) || redraw();
            });
        if (stopping) return;

        // After a start or a seek: the first picture at once, playing or not.
        if (presentNext && !frames.empty()) {
            auto frame = std::move(frames.front());
            frames.pop_front();
            presentNext = false;
            const auto state = canvas;
            const auto serial = canvasSerial;
            shownSource = frame;
            shownCanvasSerial = serial;
            cv.notify_all();
            lock.unlock();
            present(compose(frame, state), frame.time);
            ++shown;
            continue;
        }
        // The canvas changed: draw the shown picture again (paused, or between pictures).
        if (redraw()) {
            const auto frame = *shownSource;
            const auto state = canvas;
            shownCanvasSerial = canvasSerial;
            lock.unlock();
            present(compose(frame, state), frame.time);
            continue;
        }
        if (!playing) continue;

        const double now = clockLocked();
        if (frames.empty()) {
            if (videoEnded && !endReported && now >= duration() - 0.0005 && (!audio || audioDone)) {
                endReported = true;
                lock.unlock();
                reachedEnd();
            }
            continue;
        }
        // Late pictures are skipped when a newer one is already due.
        while (frames.size() > 1 && frames[1].time <= now) {
            frames.pop_front();
            ++late;
        }
        auto& front = frames.front();
        if (front.time > now) continue;  // not due yet: the wait above sleeps until it is
        auto frame = std::move(front);
        frames.pop_front();
        const auto state = canvas;
        shownSource = frame;
        shownCanvasSerial = canvasSerial;
        cv.notify_all();
        lock.unlock();
        present(compose(frame, state), frame.time);
        ++shown;
    }
}

void Session::runAudio() {
    uint64_t serial = ~uint64_t(0);
    uint64_t generation = 0;
    AudioTrackMixer mixer;
    bool opened = false, mixerReady = false;
    bool ended = true;
    std::vector<int> tracks;
    for (size_t i = 0; i < asset.audioTracks.size(); ++i) tracks.push_back(int(i));
    std::vector<float> block;
    for (;;) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return stopping || serial != seekSerial || !ended; });
        if (stopping) return;
        if (serial != seekSerial) {
            serial = seekSerial;
            generation = audioGeneration;
            const double target = std::max(0.0, seekTarget);
            lock.unlock();
            // The readers move to the target; they are opened once, at the first seek.
            if (!opened) {
                opened = true;
                if (auto ok = mixer.open(path, tracks); !ok)
                    qWarning("player: the sound of %s cannot be read: %s", path.c_str(), ok.error().description.c_str());
                else
                    mixerReady = true;
            }
            ended = !mixerReady;
            if (mixerReady) {
                if (auto ok = mixer.seek(target); !ok) {
                    qWarning("player: cannot seek the sound of %s: %s", path.c_str(), ok.error().description.c_str());
                    ended = true;
                }
            }
            if (ended) {
                // Nothing to hear from here on (no sound there, or past its end): the wall clock runs.
                std::lock_guard done(m);
                if (serial == seekSerial) audioDone = true;
            }
            continue;
        }
        const PlayerAudioMix mix = this->mix;
        lock.unlock();
        const bool mixed = bool(mixer.mix(block, kAudioBlockFrames));
        if (mixed) {
            const float k = mix.volume * mix.gainLinear;
            if (k != 1.0f)
                for (float& s : block) s *= k;
            audio->write(block, generation);
        }
        if (!mixed || mixer.ended()) {
            ended = true;
            audio->finishWriting(generation);
            // Hand the clock over to the wall once everything written has been heard.
            for (;;) {
                std::unique_lock wait(m);
                if (stopping || serial != seekSerial) break;
                const bool drained = audio->drained();
                if (drained) {
                    anchorMedia = audio->position();
                    anchorWall = SteadyClock::now();
                    audioDone = true;
                    break;
                }
                cv.wait_for(wait, std::chrono::milliseconds(10));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The player

struct Player::Impl : std::enable_shared_from_this<Player::Impl> {
    // Held by its own work as well: a player destroyed meanwhile never waits for a session to
    // stop or an item to load (the queue finishes that work by itself).
    std::shared_ptr<foundation::SerialQueue> sessions = std::make_shared<foundation::SerialQueue>("com.pelorin.player.session");
    std::shared_ptr<Session> session;
    std::string path;
    PlayerItemStatus status = PlayerItemStatus::unknown;
    std::optional<std::string> error;
    std::optional<MediaAssetInfo> asset;
    bool wantPlaying = false;
    bool readyForDisplay = false;
    CanvasFrameState canvas;
    PlayerAudioMix mix;
    int maxLongEdge = 0;
    double frameRate = 0;
    QPointer<PlayerVideoWidget> widget;
    Handler onStatus, onDuration, onReadyForDisplay, onPlayedToEnd;
    std::map<int, TimeHandler> observers;
    int nextObserver = 1;
    std::unique_ptr<QTimer> ticker;
    double displayedTime = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> pendingSeek;

    void retire(std::shared_ptr<Session> s) {
        if (!s) return;
        {
            std::lock_guard lock(s->m);
            s->stopping = true;
        }
        s->cv.notify_all();
        sessions->async([s, queue = sessions]() mutable {
            s->stop();
            s.reset();
            foundation::returnFreedMemory();  // the session's decoders and pictures
        });
    }
    void load(const std::shared_ptr<Session>& s);
    void resume(Session& s);
    void seekTo(Session& s, double seconds);
    void hold(Session& s);
    void loaded(const std::shared_ptr<Session>& s, Result<Unit> result);
    void startTicker() {
        if (observers.empty() || !session || !wantPlaying || status != PlayerItemStatus::readyToPlay) {
            ticker->stop();
            return;
        }
        if (!ticker->isActive()) ticker->start();
    }
    void fireObservers(double t) {
        auto copy = observers;
        for (auto& [id, h] : copy)
            if (observers.count(id) && h) h(t);
    }
    double now() const {
        if (!session || status != PlayerItemStatus::readyToPlay) return 0;
        std::lock_guard lock(session->m);
        double t = session->clockLocked();
        if (std::isfinite(session->duration())) t = std::min(t, session->duration());
        return std::max(0.0, t);
    }
};

void Player::Impl::load(const std::shared_ptr<Session>& s) {
    std::weak_ptr<Impl> weak = weak_from_this();
    const int edge = maxLongEdge;
    sessions->async([weak, s, edge, queue = sessions] {
        auto result = [&]() -> Result<Unit> {
            auto probed = probeMediaAsset(s->path);
            if (!probed) return probed.error();
            s->asset = std::move(probed).value();
            if (s->asset.videoTracks.empty()) return Error{"Player", 1, "The movie has no video track."};
            // A movie cut off mid-write declares more than it holds: it plays to its last picture.
            auto end = measureVideoTrackEnd(s->path);
            if (!end) return end.error();
            if (end->end < s->asset.duration) s->asset.duration = end->end;
            auto reader = VideoFrameReader::open(s->path, previewReading(edge));
            if (!reader) return reader.error();
            s->video = std::move(reader).value();
            s->openedLongEdge = edge;
            if (s->video->frameRate() > 0) s->frameDuration = 1.0 / s->video->frameRate();
            if (!s->asset.audioTracks.empty()) {
                if (auto out = AudioOutput::open({PcmReader::kSampleRate, 2})) {
                    s->audio = std::move(out).value();
                } else {
                    qWarning("player: %s plays without sound: %s", s->path.c_str(), out.error().description.c_str());
                }
            }
            return okStatus();
        }();
        foundation::MainQueue::async([weak, s, result = std::move(result)]() mutable {
            if (auto impl = weak.lock()) impl->loaded(s, std::move(result));
        });
    });
}

void Player::Impl::loaded(const std::shared_ptr<Session>& s, Result<Unit> result) {
    if (session != s) return;  // replaced meanwhile; its retirement stops it
    if (!result) {
        status = PlayerItemStatus::failed;
        error = result.error().description;
        if (onStatus) onStatus();
        return;
    }
    asset = s->asset;
    {
        std::lock_guard lock(s->m);
        s->canvas = canvas;
        s->mix = mix;
        s->maxLongEdge = maxLongEdge;
        s->composeRate = frameRate;
        s->audioDone = !s->audio;
        s->playing = false;
        if (s->audio) s->audioGeneration = s->audio->flush(0);
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    std::weak_ptr<Session> weakSession = s;
    s->present = [weak, weakSession](Session::Composed composed, double time) {
        foundation::MainQueue::async([weak, weakSession, composed = std::move(composed), time] {
            auto impl = weak.lock();
            auto current = weakSession.lock();
            if (!impl || !current || impl->session != current) return;
            if (impl->widget) impl->widget->setFrame(composed.image, composed.display, composed.opaque);
            impl->displayedTime = time;
            if (!impl->readyForDisplay) {
                impl->readyForDisplay = true;
                if (impl->onReadyForDisplay) impl->onReadyForDisplay();
            }
        });
    };
    s->reachedEnd = [weak, weakSession] {
        foundation::MainQueue::async([weak, weakSession] {
            auto impl = weak.lock();
            auto current = weakSession.lock();
            if (!impl || !current || impl->session != current || !impl->wantPlaying) return;
            impl->wantPlaying = false;
            {
                std::lock_guard lock(current->m);
                current->pausedAt = current->duration();
                current->playing = false;
            }
            if (current->audio) current->audio->pause();
            impl->startTicker();
            if (impl->onPlayedToEnd) impl->onPlayedToEnd();
        });
    };
    s->unreadable = [weak, weakSession](std::string why) {
        foundation::MainQueue::async([weak, weakSession, why = std::move(why)] {
            auto impl = weak.lock();
            auto current = weakSession.lock();
            if (!impl || !current || impl->session != current || impl->readyForDisplay) return;
            impl->status = PlayerItemStatus::failed;
            impl->error = why;
            impl->wantPlaying = false;
            impl->startTicker();
            if (impl->onStatus) impl->onStatus();
        });
    };
    s->start();
    status = PlayerItemStatus::readyToPlay;
    // Each handler may replace the item; then this session is no longer ours to touch.
    if (onStatus) onStatus();
    if (session != s) return;
    if (onDuration) onDuration();
    if (session != s) return;
    if (pendingSeek) seekTo(*s, *std::exchange(pendingSeek, std::nullopt));
    if (wantPlaying) resume(*s);
    startTicker();
}

void Player::Impl::seekTo(Session& s, double seconds) {
    double t = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    if (std::isfinite(s.duration())) t = std::min(t, s.duration());
    {
        std::lock_guard lock(s.m);
        s.latestSeek = ++s.seekSerial;
        s.seekTarget = t;
        s.pausedAt = t;
        s.anchorMedia = t;
        s.anchorWall = SteadyClock::now();
        s.restartClockLocked(t);
        s.frames.clear();
        s.videoEnded = false;
        s.endReported = false;
        s.presentNext = true;
        s.maxLongEdge = maxLongEdge;
        if (s.audio) {
            s.audioGeneration = s.audio->flush(t);
            s.audioDone = false;
        }
    }
    s.cv.notify_all();
}

void Player::Impl::resume(Session& s) {
    {
        std::lock_guard lock(s.m);
        if (!s.playing) {
            s.playing = true;
            s.anchorMedia = s.pausedAt;
            s.anchorWall = SteadyClock::now();
            s.restartClockLocked(s.pausedAt);
        }
    }
    if (s.audio) s.audio->play();
    s.cv.notify_all();
}

void Player::Impl::hold(Session& s) {
    {
        std::lock_guard lock(s.m);
        if (s.playing) {
            s.pausedAt = std::max(0.0, s.clockLocked());
            s.playing = false;
        }
    }
    if (s.audio) s.audio->pause();
    s.cv.notify_all();
}

Player::Player() : impl_(std::make_shared<Impl>()) {
    impl_->widget = new PlayerVideoWidget();
    impl_->ticker = std::make_unique<QTimer>();
    impl_->ticker->setInterval(16);
    std::weak_ptr<Impl> weak = impl_;
    QObject::connect(impl_->ticker.get(), &QTimer::timeout, [weak] {
        if (auto impl = weak.lock()) impl->fireObservers(impl->now());
    });
}

Player::~Player() {
    impl_->ticker->stop();
    impl_->retire(std::move(impl_->session));
    delete impl_->widget.data();
}

void Player::replaceItem(const std::string& path) {
    auto& d = *impl_;
    d.retire(std::move(d.session));
    d.session = std::make_shared<Session>();
    d.session->path = path;
    d.path = path;
    d.status = PlayerItemStatus::unknown;
    d.error.reset();
    d.asset.reset();
    d.readyForDisplay = false;
    d.displayedTime = std::numeric_limits<double>::quiet_NaN();
    d.pendingSeek.reset();
    if (d.widget) d.widget->setFrame(nullptr);
    d.load(d.session);
    d.startTicker();
}

void Player::clearItem() {
    auto& d = *impl_;
    d.retire(std::move(d.session));
    d.session.reset();
    d.path.clear();
    d.status = PlayerItemStatus::unknown;
    d.error.reset();
    d.asset.reset();
    d.readyForDisplay = false;
    d.wantPlaying = false;
    d.pendingSeek.reset();
    if (d.widget) d.widget->setFrame(nullptr);
    d.startTicker();
}

bool Player::hasItem() const { return bool(impl_->session); }
const std::string& Player::itemPath() const { return impl_->path; }
PlayerItemStatus Player::itemStatus() const { return impl_->status; }
std::optional<std::string> Player::itemError() const { return impl_->error; }
const std::optional<MediaAssetInfo>& Player::asset() const { return impl_->asset; }

double Player::duration() const {
    if (!impl_->asset) return std::numeric_limits<double>::quiet_NaN();
    return impl_->asset->duration;
}

double Player::currentTime() const { return impl_->now(); }

void Player::play() {
    auto& d = *impl_;
    d.wantPlaying = true;
    if (d.session && d.status == PlayerItemStatus::readyToPlay) d.resume(*d.session);
    d.startTicker();
}

void Player::pause() {
    auto& d = *impl_;
    d.wantPlaying = false;
    if (d.session && d.status == PlayerItemStatus::readyToPlay) d.hold(*d.session);
    d.startTicker();
}

double Player::rate() const { return impl_->wantPlaying && impl_->session ? 1.0 : 0.0; }

void Player::seek(double seconds, double /*toleranceBefore*/, double /*toleranceAfter*/) {
    // Seeks are always exact: the picture shown at that time.
    auto& d = *impl_;
    if (!d.session) return;
    if (d.status == PlayerItemStatus::readyToPlay) d.seekTo(*d.session, seconds);
    else if (d.status == PlayerItemStatus::unknown) d.pendingSeek = seconds;  // applied once loaded
}

void Player::setCanvasState(const CanvasFrameState& state) {
    auto& d = *impl_;
    d.canvas = state;
    if (!d.session) return;
    {
        std::lock_guard lock(d.session->m);
        if (d.session->canvas == state) return;  // set on every tick, mostly unchanged
        d.session->canvas = state;
        ++d.session->canvasSerial;
    }
    d.session->cv.notify_all();
}

void Player::setFrameRate(double fps) {
    auto& d = *impl_;
    d.frameRate = std::isfinite(fps) && fps > 0 ? fps : 0;
    if (!d.session) return;
    {
        std::lock_guard lock(d.session->m);
        d.session->composeRate = d.frameRate;
    }
    d.session->cv.notify_all();
}

void Player::setPreferredMaximumResolution(int width, int height) {
    impl_->maxLongEdge = std::max(0, std::max(width, height));
}

void Player::setAudioMix(const PlayerAudioMix& mix) {
    auto& d = *impl_;
    d.mix = mix;
    if (!d.session) return;
    std::lock_guard lock(d.session->m);
    d.session->mix = mix;
}

PlayerVideoWidget* Player::videoWidget() const { return impl_->widget.data(); }
bool Player::isReadyForDisplay() const { return impl_->readyForDisplay; }

void Player::setStatusHandler(Handler h) { impl_->onStatus = std::move(h); }
void Player::setDurationHandler(Handler h) { impl_->onDuration = std::move(h); }
void Player::setReadyForDisplayHandler(Handler h) { impl_->onReadyForDisplay = std::move(h); }
void Player::setPlayedToEndHandler(Handler h) { impl_->onPlayedToEnd = std::move(h); }

int Player::addPeriodicTimeObserver(double intervalSeconds, TimeHandler h) {
    auto& d = *impl_;
    const int id = d.nextObserver++;
    d.observers[id] = std::move(h);
    d.ticker->setInterval(std::max(1, int(intervalSeconds * 1000)));
    d.startTicker();
    return id;
}

void Player::removeTimeObserver(int id) {
    impl_->observers.erase(id);
    impl_->startTicker();
}

double Player::displayedFrameTime() const { return impl_->displayedTime; }
int64_t Player::lateFrames() const { return impl_->session ? impl_->session->late.load() : 0; }
int64_t Player::shownFrames() const { return impl_->session ? impl_->session->shown.load() : 0; }
int64_t Player::decodedPictures() const { return impl_->session ? impl_->session->decoded.load() : 0; }
int64_t Player::convertedPictures() const { return impl_->session ? impl_->session->converted.load() : 0; }

// ---------------------------------------------------------------------------------------------
// The video widget

PlayerVideoWidget::PlayerVideoWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PlayerVideoWidget::setFrame(SharedImage frame, QImage display, bool opaque) {
    frame_ = std::move(frame);
    display_ = frame_ ? std::move(display) : QImage();
    opaque_ = frame_ && !frame_->isEmpty() && opaque;
    // An opaque picture needs nothing under it painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
    update();
}

void PlayerVideoWidget::paintEvent(QPaintEvent*) {
    if (!frame_ || frame_->isEmpty()) return;
    QPainter p(this);
    if (opaque_) p.setCompositionMode(QPainter::CompositionMode_Source);
    const QImage image = !display_.isNull() ? display_
                                            : QImage(frame_->pixels.data(), frame_->width, frame_->height, frame_->stride,
                                                     QImage::Format_RGBA8888_Premultiplied);
    if (image.size() == size()) {
        p.drawImage(0, 0, image);  // a plain copy
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), image);
}

}  // namespace pelorin::media
