// AudioOutput on a PulseAudio playback stream (threaded main loop, asynchronous API).
#include "Frameworks/Media/AudioOutput.h"

#include "Frameworks/Capture/PulseConnection.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace pelorin::media {

namespace pulse = capture::pulse;

// State shared by the calling threads and the loop thread. The loop thread holds the loop lock
// while it runs the callbacks, so plain fields suffice as long as each method takes the lock
// first. The stream keeps a raw pointer to this object as callback data.
struct AudioOutput::Impl {
    AudioOutputFormat format;
    std::unique_ptr<pulse::PulseConnection> conn;
    pa_stream* stream = nullptr;

    // Guarded by the loop lock.
    uint64_t generation = 1;
    double writtenEnd = 0;    // media seconds at the end of the data written to the server
    double floor = 0;         // the clock never goes back behind the last flush or pause point
    bool timingStale = false; // after a flush, until the server's timing caught up
    mutable double lastReported = 0;  // the clock's last answer since the last flush
    // Must start true to match PA_STREAM_START_CORKED in open(): play() does nothing unless this
    // is set.
    bool corked = true;
    bool finished = false;
    bool isDrained = false;
    bool closed = false;

    pa_threaded_mainloop* loop() const { return conn->loop(); }

    static void onWrite(pa_stream*, size_t, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop(), 0);
    }
    // A failing stream asks for no more data, so the state change itself must wake a waiting
    // write(), which then sees that the stream is unusable.
    static void onState(pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop(), 0); }
    static void onTimingUpdated(pa_stream*, int, void* self) {
        auto* impl = static_cast<Impl*>(self);
        impl->timingStale = false;
    }
    // A drain that was cut short reports success 0 and leaves the flag as it was.
    static void onDrained(pa_stream*, int success, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (success) impl->isDrained = true;
    }
    static void onOperationDone(pa_stream*, int, void*) {}

    // Dropping our reference does not cancel the operation; its callback still runs on the loop
    // thread.
    void requestTimingUpdate() {
        if (pa_operation* op = pa_stream_update_timing_info(stream, &Impl::onTimingUpdated, this))
            pa_operation_unref(op);
    }
    void issue(pa_operation* op) {
        if (op) pa_operation_unref(op);
    }
    bool streamUsable() const { return stream && pa_stream_get_state(stream) == PA_STREAM_READY; }
    // Corked, the clock stands where it stopped; playing, it is the end of the written data
    // less what is still buffered on the way to the speakers.
    double livePosition() const {
        if (corked || !streamUsable() || timingStale) return floor;
        pa_usec_t latency = 0;
        int negative = 0;
        // No timing has arrived yet: repeat the last answer rather than fail or jump.
        if (pa_stream_get_latency(stream, &latency, &negative) < 0) return std::max(floor, lastReported);
        // Microseconds to seconds. With writtenEnd 10.0 and a latency of 150000 the result is
        // 9.85; had 9.87 been reported before, 9.87 is repeated.
        const double lat = double(latency) / 1e6;
        // The interpolated latency may step back a little when fresh timing arrives; the clock does not.
        lastReported = std::max({floor, lastReported, negative ? writtenEnd + lat : writtenEnd - lat});
        return lastReported;
    }
    // For stereo at 48 kHz a frame is 8 bytes, so 4096 bytes are 512 frames, about 0.0107 s.
    double bytesToSeconds(size_t bytes) const {
        return double(bytes) / double(sizeof(float) * format.channels) / double(format.sampleRate);
    }
};

Result<std::unique_ptr<AudioOutput>> AudioOutput::open(AudioOutputFormat format, std::chrono::milliseconds timeout) {
    auto impl = std::make_unique<Impl>();
    impl->format = format;
    impl->conn = std::make_unique<pulse::PulseConnection>("Pelorin preview");
    if (auto ready = impl->conn->waitReady(timeout); !ready) return ready.error();

    {
        pulse::PulseLock lock(impl->loop());
        pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, uint32_t(format.sampleRate), uint8_t(format.channels)};
        if (!pa_sample_spec_valid(&sampleFormat))
            return pulse::makeError(pulse::invalidState, "Unsupported audio output format");
        impl->stream = pa_stream_new(impl->conn->context(), "Preview", &sampleFormat, nullptr);
        if (!impl->stream)
            return pulse::contextError(impl->conn->context(), pulse::streamFailed, "Cannot create a playback stream");
        // Set before connecting, so that no state change or request for data is missed.
        pa_stream_set_write_callback(impl->stream, &Impl::onWrite, impl.get());
        pa_stream_set_state_callback(impl->stream, &Impl::onState, impl.get());
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // Aims at 150 ms of buffered sound: 7200 frames or 57600 bytes for 48 kHz stereo. A larger
        // value delays what is heard after new writes, a smaller one risks gaps. The fields set to
        // -1 are left to the server.
        attr.tlength = uint32_t(pa_usec_to_bytes(150 * 1000, &sampleFormat));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // The two timing flags keep latency data fresh in the client, so livePosition() can
        // compute the clock without a round trip to the server.
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(impl->stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return pulse::contextError(impl->conn->context(), pulse::streamFailed, "Cannot connect the playback stream");
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The lock is taken anew on each pass and released before the sleep; the loop thread
            // needs it to move the stream towards READY.
            pulse::PulseLock lock(impl->loop());
            const auto st = pa_stream_get_state(impl->stream);
            if (st == PA_STREAM_READY) break;
            if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
                return pulse::contextError(impl->conn->context(), pulse::streamFailed, "The playback stream failed");
        }
        if (std::chrono::steady_clock::now() > deadline)
            return pulse::makeError(pulse::timedOut, "The sound server did not start the playback stream in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(impl)));
}

AudioOutput::AudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioOutput::~AudioOutput() {
    close();
    {
        pulse::PulseLock lock(impl_->loop());
        if (impl_->stream) {
            // Cleared before disconnecting, because the disconnect changes the stream's state and
            // would otherwise call back into an object being destroyed.
            pa_stream_set_write_callback(impl_->stream, nullptr, nullptr);
            pa_stream_set_state_callback(impl_->stream, nullptr, nullptr);
            pa_stream_disconnect(impl_->stream);
            pa_stream_unref(impl_->stream);
            impl_->stream = nullptr;
        }
    }
    // Done after the lock is released: the loop thread needs that lock to finish, so joining it
    // while holding the lock would deadlock.
    impl_->conn.reset();
}

const AudioOutputFormat& AudioOutput::format() const { return impl_->format; }

bool AudioOutput::write(std::span<const float> samples, uint64_t generation) {
    auto& d = *impl_;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    size_t left = samples.size_bytes();
    pulse::PulseLock lock(d.loop());
    while (left > 0) {
        // Checked on every pass, since the wait below gives up the lock and a flush(), close() or
        // stream failure may come in between. Samples already handed over when this returns false
        // are not taken back here.
        if (d.closed || generation != d.generation || !d.streamUsable()) return false;
        size_t room = pa_stream_writable_size(d.stream);
        if (room == size_t(-1)) return false;
        if (room == 0) {
            // Releases the lock while waiting. onWrite, onState, flush() and close() all signal,
            // and the loop simply looks again whatever the cause.
            pa_threaded_mainloop_wait(d.loop());
            continue;
        }
        const size_t frameBytes = sizeof(float) * d.format.channels;
        size_t n = std::min(room, left);
        // Only whole frames are written, or the channels would shift. With 8-byte frames, room for
        // 20 bytes gives 16; room for 5 gives 0, and one frame is then written anyway so that the
        // loop makes progress.
        n -= n % frameBytes;
        if (n == 0) n = std::min(left, frameBytes);
        // With no free callback the library copies the data, so the caller may reuse `samples` as
        // soon as write() returns.
        if (pa_stream_write(d.stream, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
        bytes += n;
        left -= n;
        // Advanced under the same lock as the write, so position() cannot see the new data without
        // its end time.
        d.writtenEnd += d.bytesToSeconds(n);
        d.isDrained = false;
        if (d.timingStale) d.requestTimingUpdate();
    }
    return true;
}

void AudioOutput::finishWriting(uint64_t generation) {
    auto& d = *impl_;
    pulse::PulseLock lock(d.loop());
    if (d.closed || generation != d.generation || !d.streamUsable()) return;
    d.finished = true;
    d.isDrained = false;
    // Trigger starts playback even below the prebuffer threshold; without it a short tail might
    // never play and the drain would not complete.
    d.issue(pa_stream_trigger(d.stream, &Impl::onOperationDone, nullptr));
    d.issue(pa_stream_drain(d.stream, &Impl::onDrained, &d));
}

bool AudioOutput::drained() const {
    pulse::PulseLock lock(impl_->loop());
    return impl_->finished && impl_->isDrained;
}

void AudioOutput::play() {
    auto& d = *impl_;
    pulse::PulseLock lock(d.loop());
    if (!d.streamUsable() || !d.corked) return;
    d.corked = false;
    d.issue(pa_stream_cork(d.stream, 0, &Impl::onOperationDone, nullptr));
}

void AudioOutput::pause() {
    auto& d = *impl_;
    pulse::PulseLock lock(d.loop());
    if (!d.streamUsable() || d.corked) return;
    // Read before `corked` is set, because livePosition() answers the old floor once corked.
    d.floor = d.livePosition();
    d.corked = true;
    d.issue(pa_stream_cork(d.stream, 1, &Impl::onOperationDone, nullptr));
}

bool AudioOutput::playing() const {
    pulse::PulseLock lock(impl_->loop());
    return !impl_->corked;
}

uint64_t AudioOutput::flush(double mediaTime) {
    auto& d = *impl_;
    pulse::PulseLock lock(d.loop());
    // Makes a writer of the older generation return false at its next check, so it cannot add old
    // audio behind the flush.
    ++d.generation;
    d.writtenEnd = mediaTime;
    d.floor = mediaTime;
    d.lastReported = mediaTime;
    d.finished = false;
    d.isDrained = false;
    if (d.streamUsable()) {
        // Until new timing arrives the latency still describes the dropped data, so the clock
        // stands at `mediaTime` meanwhile.
        d.timingStale = true;
        d.issue(pa_stream_flush(d.stream, &Impl::onOperationDone, nullptr));
        // Sent after the flush so that the answer describes the emptied buffer.
        d.requestTimingUpdate();
    }
    pa_threaded_mainloop_signal(d.loop(), 0);
    return d.generation;
}

uint64_t AudioOutput::generation() const {
    pulse::PulseLock lock(impl_->loop());
    return impl_->generation;
}

double AudioOutput::position() const {
    pulse::PulseLock lock(impl_->loop());
    return impl_->livePosition();
}

// Only refuses and wakes writers; the stream itself lives until the destructor. The flag is never
// reset.
void AudioOutput::close() {
    auto& d = *impl_;
    pulse::PulseLock lock(d.loop());
    d.closed = true;
    pa_threaded_mainloop_signal(d.loop(), 0);
}

}  // namespace pelorin::media
