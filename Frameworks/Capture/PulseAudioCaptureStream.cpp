// AudioCaptureStream on a PulseAudio record stream.
#include "Frameworks/Capture/AudioCaptureStream.h"
#include "Frameworks/Capture/PulseConnection.h"
#include "Frameworks/Foundation/Clock.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcCaptureAudio, "pelorin.capture.audio")

namespace pelorin::capture {

namespace {

constexpr int64_t kDropLogIntervalNanos = 1'000'000'000;

// The bounded buffer between the loop thread and the consumer, and the delivery thread.
struct Delivery {
    std::mutex m;
    std::condition_variable cv;
    std::deque<AudioChunk> queue;
    size_t queuedFrames = 0;
    size_t capacityFrames = 0;
    bool stopping = false;
    std::optional<Error> error;
    AudioCaptureStream::Stats stats;
    int64_t lastDropLog = 0;
    uint64_t droppedSinceLog = 0;
    std::string sourceName;
    std::thread thread;

    void push(AudioChunk&& chunk) {
        const size_t frames = chunk.frameCount();
        std::unique_lock l(m);
        if (queuedFrames + frames > capacityFrames) {
            stats.droppedFrames += frames;
            stats.droppedChunks += 1;
            droppedSinceLog += frames;
            const int64_t now = foundation::Clock::monotonicNanos();
            if (lastDropLog == 0 || now - lastDropLog >= kDropLogIntervalNanos) {
                qCWarning(lcCaptureAudio, "Audio capture of %s: consumer too slow, dropped %llu frames (%llu in total)",
                          sourceName.c_str(), static_cast<unsigned long long>(droppedSinceLog),
                          static_cast<unsigned long long>(stats.droppedFrames));
                lastDropLog = now;
                droppedSinceLog = 0;
            }
            return;
        }
        queuedFrames += frames;
        queue.push_back(std::move(chunk));
        l.unlock();
        cv.notify_one();
    }

    void fail(Error e) {
        {
            std::lock_guard l(m);
            if (!error) error = std::move(e);
        }
        cv.notify_one();
    }

    void run(AudioCaptureStream::ChunkHandler onChunk, AudioCaptureStream::ErrorHandler onError) {
        bool errorDelivered = false;
        std::unique_lock l(m);
        for (;;) {
            cv.wait(l, [&] { return !queue.empty() || stopping || (error && !errorDelivered); });
            if (!queue.empty()) {
                AudioChunk chunk = std::move(queue.front());
                queue.pop_front();
                queuedFrames -= chunk.frameCount();
                stats.deliveredFrames += chunk.frameCount();
                l.unlock();
                if (onChunk) onChunk(chunk);
                l.lock();
                continue;
            }
            if (error && !errorDelivered) {
                errorDelivered = true;
                Error e = *error;
                l.unlock();
                if (onError) onError(e);
                l.lock();
                continue;
            }
            if (stopping) break;
        }
    }
};

}  // namespace

struct AudioCaptureStream::Impl {
    Options opt;
    std::atomic<bool> running{false};
    std::mutex lifecycle;  // start and stop, whichever thread calls them

    std::unique_ptr<pulse::PulseConnection> conn;
    pa_stream* stream = nullptr;
    size_t frameBytes = 0;
    std::shared_ptr<Delivery> delivery;  // replaced only in start(), guarded for readers by dm
    mutable std::mutex dm;
    // Delivery threads stopped from inside their own callback and then replaced by a start
    // there: the next stop on another thread joins them.
    std::vector<std::thread> stoppedDeliveries;

    std::shared_ptr<Delivery> currentDelivery() const {
        std::lock_guard l(dm);
        return delivery;
    }

    // Stream state as seen by the loop thread.
    std::mutex sm;
    std::condition_variable scv;
    pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
    bool wasReady = false;
    bool stopRequested = false;

    // Time line (loop thread only).
    bool anchored = false;
    bool reanchor = false;
    int64_t anchorNanos = 0;
    uint64_t anchorFrame = 0;
    uint64_t nextFrame = 0;
    int64_t lastEnd = 0;
    // The server hands over pieces of any length, down to a frame: they are gathered into
    // chunks of at least a fragment, so a consumer never measures a few stray frames alone.
    AudioChunk gathering;
    bool inStartFill = true;  // no sample other than an exact zero yet, within the limit

    explicit Impl(Options o) : opt(std::move(o)) {
        if (opt.channels != 1) opt.channels = 2;
    }

    // After the last stop. Only a delivery thread that destroys its own stream from a callback
    // is still running here: nothing can join it, so it ends by itself once the callback
    // returns, delivering nothing more to an owner that is gone.
    ~Impl() {
        for (auto& t : stoppedDeliveries)
            if (t.joinable()) t.detach();
        if (!delivery || !delivery->thread.joinable()) return;
        {
            std::lock_guard l(delivery->m);
            delivery->queue.clear();
            delivery->error.reset();
        }
        delivery->thread.detach();
    }

    int64_t frameTime(uint64_t frame) const {
        return anchorNanos +
               static_cast<int64_t>((frame - anchorFrame) * 1'000'000'000ULL / static_cast<uint64_t>(kCaptureSampleRate));
    }

    // ---- loop thread ----

    static void streamStateCallback(pa_stream* s, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const pa_stream_state_t st = pa_stream_get_state(s);
        bool failedWhileRunning = false;
        {
            std::lock_guard l(self->sm);
            self->streamState = st;
            if (st == PA_STREAM_READY) self->wasReady = true;
            failedWhileRunning = self->wasReady && !self->stopRequested && !PA_STREAM_IS_GOOD(st);
        }
        self->scv.notify_all();
        if (failedWhileRunning) {
            self->running = false;
            qCWarning(lcCaptureAudio, "Audio capture stream ended: %s",
                      pa_strerror(pa_context_errno(pa_stream_get_context(s))));
            self->delivery->fail(pulse::contextError(pa_stream_get_context(s), pulse::streamFailed,
                                                     "The audio capture stream ended"));
        }
    }

    void contextState(pa_context* ctx, pa_context_state_t st) {
        if (st != PA_CONTEXT_FAILED && st != PA_CONTEXT_TERMINATED) return;
        bool failedWhileRunning;
        {
            std::lock_guard l(sm);
            failedWhileRunning = wasReady && !stopRequested;
        }
        scv.notify_all();
        if (failedWhileRunning && delivery) {
            running = false;
            delivery->fail(pulse::contextError(ctx, pulse::serverUnavailable, "Lost the sound server"));
        }
    }

    static void overflowCallback(pa_stream*, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        self->reanchor = true;
        std::lock_guard l(self->delivery->m);
        self->delivery->stats.serverOverruns += 1;
    }

    static void readCallback(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        while (pa_stream_readable_size(s) > 0) {
            pa_usec_t latency = 0;
            int negative = 0;
            const bool haveLatency = pa_stream_get_latency(s, &latency, &negative) == 0;
            const size_t readable = pa_stream_readable_size(s);
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            const uint64_t frames = bytes / self->frameBytes;
            if (!data) {  // a hole in the server's buffer: skip its frames
                self->handOverGathered();
                self->nextFrame += frames;
                self->reanchor = true;
                pa_stream_drop(s);
                continue;
            }
            const int64_t now = foundation::Clock::monotonicNanos();

            // Contiguous samples stay contiguous: each chunk follows the previous one on the
            // sample count. The time line is anchored once, from the server's own clock of the
            // stream, and again only after samples were really lost (an overrun or a hole).
            if (!self->anchored || self->reanchor) {
                self->handOverGathered();
                const int64_t measured = self->captureTimeOfFrame(s, self->nextFrame, now, readable, haveLatency, latency, negative);
                self->anchorNanos = std::max(measured, self->lastEnd);
                self->anchorFrame = self->nextFrame;
                self->anchored = true;
                self->reanchor = false;
            }
            const auto* samples = static_cast<const float*>(data);
            const uint64_t fill = self->startFillFrames(samples, frames);
            if (fill > 0) self->gather(samples, fill, true);
            if (fill < frames || self->nextFrame >= kStartFillLimitFrames) self->endStartFill();
            if (fill < frames) self->gather(samples + fill * static_cast<uint64_t>(self->opt.channels), frames - fill, false);
            pa_stream_drop(s);
        }
    }

    // How many frames at the start of `samples` are still the new stream's fill: exact zeros
    // before any other sample, within the limit.
    uint64_t startFillFrames(const float* samples, uint64_t frames) const {
        if (!inStartFill || nextFrame >= kStartFillLimitFrames) return 0;
        const uint64_t limit = std::min(frames, kStartFillLimitFrames - nextFrame);
        const size_t channels = static_cast<size_t>(opt.channels);
        uint64_t n = 0;
        while (n < limit && std::all_of(samples + n * channels, samples + (n + 1) * channels, [](float v) { return v == 0.0f; })) ++n;
        return n;
    }

    void endStartFill() {
        if (!inStartFill) return;
        inStartFill = false;
        if (gathering.startFill) handOverGathered();
    }

    // Adds `frames` frames to the chunk being gathered, handing it over once it holds a fragment.
    void gather(const float* samples, uint64_t frames, bool startFill) {
        AudioChunk& chunk = gathering;
        if (chunk.samples.empty()) {
            chunk.channels = opt.channels;
            chunk.sampleRate = kCaptureSampleRate;
            chunk.firstFrameIndex = nextFrame;
            chunk.firstFrameNanos = std::max(frameTime(nextFrame), lastEnd);
            chunk.startFill = startFill;
        }
        const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(opt.channels);
        chunk.samples.insert(chunk.samples.end(), samples, samples + values);
        nextFrame += frames;
        lastEnd = chunk.firstFrameNanos + chunk.durationNanos();
        if (chunk.frameCount() >= fragmentFrames()) handOverGathered();
    }

    size_t fragmentFrames() const {
        return static_cast<size_t>(std::max<int64_t>(1, opt.fragment.count()) * kCaptureSampleRate / 1000);
    }

    // Passes the gathered samples on (loop thread, or the caller's with the loop stopped).
    void handOverGathered() {
        if (gathering.samples.empty()) return;
        delivery->push(std::move(gathering));
        gathering = AudioChunk{};
    }

    // When frame `frame` (counted from the stream's first) was captured, on the monotonic
    // clock. The server's stream clock says which frame is being captured now (its position
    // includes the source's and the transport's latency); without it, the latency of what is
    // buffered ahead stands in.
    int64_t captureTimeOfFrame(pa_stream* s, uint64_t frame, int64_t now, size_t readable, bool haveLatency,
                               pa_usec_t latency, int negative) const {
        pa_usec_t position = 0;
        if (pa_stream_get_time(s, &position) == 0 && position > 0) {
            const int64_t framePosNanos = static_cast<int64_t>(frame * 1'000'000'000ULL / kCaptureSampleRate);
            const int64_t positionNanos = static_cast<int64_t>(position) * 1000;
            if (positionNanos >= framePosNanos) return now - (positionNanos - framePosNanos);
        }
        const int64_t bufferedNanos = static_cast<int64_t>(readable / frameBytes) * 1'000'000'000 / kCaptureSampleRate;
        int64_t latencyNanos = haveLatency && !negative ? static_cast<int64_t>(latency) * 1000 : 0;
        return now - std::max(latencyNanos, bufferedNanos);
    }

    // ---- caller's thread ----

    void teardownStream() {
        if (!conn) return;
        {
            pulse::PulseLock lock(conn->loop());
            {
                std::lock_guard l(sm);
                stopRequested = true;
            }
            if (stream) {
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_set_overflow_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
                stream = nullptr;
            }
            if (delivery) handOverGathered();  // the last samples, shorter than a fragment
        }
        conn.reset();  // stops and joins the loop thread
    }

    // Tells the delivery thread to drain and end, and hands back the delivery threads to join.
    // Called on a delivery thread itself (a callback stops), that thread stays where it is: it
    // drains once the callback returns, and the owner's stop (or the destructor) joins it, so
    // no callback runs after the owner's stop returned.
    std::vector<std::thread> releaseDelivery() {
        std::vector<std::thread> toJoin;
        const auto self = std::this_thread::get_id();
        for (auto it = stoppedDeliveries.begin(); it != stoppedDeliveries.end();) {
            if (it->get_id() == self) {
                ++it;
                continue;
            }
            toJoin.push_back(std::move(*it));
            it = stoppedDeliveries.erase(it);
        }
        if (!delivery) return toJoin;
        {
            std::lock_guard l(delivery->m);
            delivery->stopping = true;
        }
        delivery->cv.notify_one();
        if (delivery->thread.joinable() && delivery->thread.get_id() != self)
            toJoin.push_back(std::move(delivery->thread));
        return toJoin;
    }

    // With `lifecycle` held: stops recording; the delivery threads are left to the caller to join.
    std::vector<std::thread> stopLocked() {
        running = false;
        teardownStream();
        return releaseDelivery();
    }

    Status start() {
        if (running) return pulse::makeError(pulse::invalidState, "The audio capture stream is already running");
        stop();
        std::vector<std::thread> failedDelivery;
        Status started = okStatus();
        {
            std::lock_guard l(lifecycle);
            started = startLocked(failedDelivery);
        }
        for (auto& t : failedDelivery) t.join();
        return started;
    }

    Status startLocked(std::vector<std::thread>& failedDelivery) {
        {
            std::lock_guard l(sm);
            streamState = PA_STREAM_UNCONNECTED;
            wasReady = false;
            stopRequested = false;
        }
        anchored = reanchor = false;
        anchorNanos = 0;
        anchorFrame = nextFrame = 0;
        lastEnd = 0;
        gathering = AudioChunk{};
        inStartFill = true;

        pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(kCaptureSampleRate),
                            static_cast<uint8_t>(opt.channels)};
        frameBytes = pa_frame_size(&sampleSpec);

        if (delivery && delivery->thread.joinable())  // started again from its own callback
            stoppedDeliveries.push_back(std::move(delivery->thread));
        {
            std::lock_guard l(dm);
            delivery = std::make_shared<Delivery>();
        }
        delivery->capacityFrames = static_cast<size_t>(
            std::max<int64_t>(1, opt.maxBuffered.count()) * kCaptureSampleRate / 1000);
        delivery->sourceName = opt.sourceName;
        delivery->thread = std::thread([d = delivery, onChunk = opt.onChunk, onError = opt.onError] {
            d->run(onChunk, onError);
        });

        auto fail = [&](Error e) -> Status {
            failedDelivery = stopLocked();
            return e;
        };

        conn = std::make_unique<pulse::PulseConnection>(
            "Pelorin capture", [this](pa_context* c, pa_context_state_t st) { contextState(c, st); });
        if (auto ready = conn->waitReady(opt.startTimeout); !ready) return fail(ready.error());

        {
            pulse::PulseLock lock(conn->loop());
            pa_channel_map map;
            pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
            stream = pa_stream_new(conn->context(), opt.streamName.c_str(), &sampleSpec, &map);
            if (!stream)
                return fail(pulse::contextError(conn->context(), pulse::streamFailed, "Cannot create a record stream"));
            pa_stream_set_state_callback(stream, &Impl::streamStateCallback, this);
            pa_stream_set_read_callback(stream, &Impl::readCallback, this);
            pa_stream_set_overflow_callback(stream, &Impl::overflowCallback, this);
            pa_buffer_attr attr;
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(
                pa_usec_to_bytes(static_cast<pa_usec_t>(std::max<int64_t>(1, opt.fragment.count())) * 1000, &sampleSpec));
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
            const char* device = opt.sourceName.empty() ? nullptr : opt.sourceName.c_str();
            if (pa_stream_connect_record(stream, device, &attr, flags) < 0)
                return fail(pulse::contextError(conn->context(), pulse::streamFailed, "Cannot connect the record stream"));
        }

        pa_stream_state_t st;
        {
            std::unique_lock l(sm);
            scv.wait_for(l, opt.startTimeout, [&] { return streamState == PA_STREAM_READY || !PA_STREAM_IS_GOOD(streamState); });
            st = streamState;
        }
        if (st != PA_STREAM_READY) {
            if (PA_STREAM_IS_GOOD(st))
                return fail(pulse::makeError(pulse::timedOut, "The sound server did not start the record stream in time"));
            int err;
            {
                pulse::PulseLock lock(conn->loop());
                err = pa_context_errno(conn->context());
            }
            if (err == PA_ERR_NOENTITY)
                return fail(pulse::makeError(pulse::unknownSource, "No sound source named \"" + opt.sourceName + "\""));
            return fail(pulse::makeError(pulse::streamFailed, std::string("The record stream failed: ") + pa_strerror(err)));
        }
        {
            pulse::PulseLock lock(conn->loop());
            const char* name = pa_stream_get_device_name(stream);
            std::lock_guard l(delivery->m);
            delivery->sourceName = name ? name : opt.sourceName;
        }
        running = true;
        return okStatus();
    }

    // The owner and a callback on the delivery thread may stop at the same time: the stream
    // and its connection are torn down once, under `lifecycle`, and the delivery thread is
    // joined outside it, so a callback that stops never waits on the thread joining it.
    void stop() {
        std::vector<std::thread> deliveryThreads;
        {
            std::lock_guard l(lifecycle);
            deliveryThreads = stopLocked();
        }
        for (auto& t : deliveryThreads) t.join();
    }
};

AudioCaptureStream::AudioCaptureStream(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

AudioCaptureStream::~AudioCaptureStream() { impl_->stop(); }

Status AudioCaptureStream::start() { return impl_->start(); }

void AudioCaptureStream::stop() { impl_->stop(); }

bool AudioCaptureStream::isRunning() const { return impl_->running; }

std::string AudioCaptureStream::sourceName() const {
    auto d = impl_->currentDelivery();
    if (!d) return {};
    std::lock_guard l(d->m);
    return d->sourceName;
}

const AudioCaptureStream::Options& AudioCaptureStream::options() const { return impl_->opt; }

AudioCaptureStream::Stats AudioCaptureStream::stats() const {
    auto d = impl_->currentDelivery();
    if (!d) return {};
    std::lock_guard l(d->m);
    return d->stats;
}

}  // namespace pelorin::capture
