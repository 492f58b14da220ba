/*
 * Meters one microphone: it opens a capture stream on the device and turns its buffers into
 * smoothed peak levels for a callback. start() and stop() queue their stream work on the serial
 * session queue, where configureSession() and teardownSession() swap the stream. Buffers then pass
 * through peakLevel() and meter() on the stream's delivery thread, and deliver() calls the
 * callback on the main thread. The smoothing state has no lock, so the session queue may reset it
 * only between stopping one stream and starting the next.
 */
#include "Runner/Capture/MicrophoneLevelMonitor.h"

#include "Frameworks/Capture/AudioCaptureStream.h"
#include "Frameworks/Capture/AudioDevices.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>

namespace pelorin {

namespace {

constexpr const char* kCategory = "MicMonitor";

std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Full scale gives 0 and 0.5 about -6.02. The floor keeps log10 away from zero: a linear 0 gives
// -180, which is below the -160 of kSilenceDbfs.
double dbfsOf(double linear) { return 20.0 * std::log10(std::max(1e-9, linear)); }

template <class T>
void raisePeak(const void* data, size_t count, double& peak) {
    for (size_t i = 0; i < count; ++i) {
        T s;
        // Copied out because the buffer need not be aligned for T.
        std::memcpy(&s, static_cast<const unsigned char*>(data) + i * sizeof(T), sizeof(T));
        const double a = std::fabs(static_cast<double>(s));
        // A NaN sample compares false and is passed over; an infinite one is brought down to 1 by
        // the clamp in peakLevel().
        if (a > peak) peak = a;
    }
}

template <class T>
void raiseIntegerPeak(const void* data, size_t count, double& peak) {
    constexpr T lowest = std::numeric_limits<T>::min();
    constexpr double full = static_cast<double>(std::numeric_limits<T>::max());
    for (size_t i = 0; i < count; ++i) {
        T s;
        std::memcpy(&s, static_cast<const unsigned char*>(data) + i * sizeof(T), sizeof(T));
        // The lowest value has no positive counterpart: for int16_t, 32768 / 32767 would come out
        // just above 1, so it is set to exactly 1.
        const double v = s == lowest ? 1.0 : std::fabs(static_cast<double>(s)) / full;
        if (v > peak) peak = v;
    }
}

}  // namespace

std::shared_ptr<MicrophoneLevelMonitor> MicrophoneLevelMonitor::create() {
    return std::make_shared<MicrophoneLevelMonitor>();
}

MicrophoneLevelMonitor::MicrophoneLevelMonitor()
    : sessionQueue_(std::make_unique<foundation::SerialQueue>("com.pelorin.mic.monitor.session")) {}

MicrophoneLevelMonitor::~MicrophoneLevelMonitor() {
    // Nothing else runs on the session queue now: its work holds the monitor while it runs.
    if (stream_) stream_->stop();
    stream_.reset();
}

void MicrophoneLevelMonitor::start(const std::optional<std::string>& deviceID, LevelCallback onLevel) {
    {
        // Takes effect before the queued work does: a level of the previous stream that is still
        // on its way to the main thread goes to the new callback.
        std::lock_guard l(callbackMutex_);
        onLevel_ = std::move(onLevel);
    }
    const std::string id = deviceID ? trimmed(*deviceID) : std::string();
    if (id.empty()) {
        stop(true);
        return;
    }
    sessionQueue_->async([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->configureSession(id);
    });
}

void MicrophoneLevelMonitor::stop(bool emitSilence) {
    if (emitSilence) {
        // Held strongly so that silence is still reported when the owner lets go of the monitor
        // right after this call.
        auto self = weak_from_this().lock();
        if (!self) return;
        sessionQueue_->async([self] {
            self->teardownSession();
            postSilence(self);
        });
    } else {
        // A weak hold is enough here, as the destructor stops the stream itself if the monitor
        // goes first.
        sessionQueue_->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->teardownSession();
        });
    }
}

void MicrophoneLevelMonitor::postSilence(const std::shared_ptr<MicrophoneLevelMonitor>& self) {
    foundation::MainQueue::async([self] { self->emitSilence(); });
}

void MicrophoneLevelMonitor::configureSession(const std::string& deviceID) {
    // The same device on a live stream keeps its stream and smoothing; a stream that stopped
    // running is rebuilt even for the same id.
    if (currentDeviceID_ == deviceID && stream_ && stream_->isRunning()) return;
    // Goes before the checks, so each early return below leaves no stream and no current device,
    // and a later start() with the same id tries again.
    teardownSession();

    auto snapshot = capture::AudioDevices::shared()->snapshot();
    if (!snapshot) {
        NativeLogger::warning(kCategory, "Microphone permission not granted; level monitor disabled");
        postSilence(shared_from_this());
        return;
    }
    const auto& mics = snapshot->microphones;
    const bool known =
        std::any_of(mics.begin(), mics.end(), [&](const capture::AudioDevice& d) { return d.uniqueID == deviceID; });
    if (!known) {
        NativeLogger::warning(kCategory, "Selected microphone not found for monitor", {{"deviceID", deviceID}});
        postSilence(shared_from_this());
        return;
    }

    capture::AudioCaptureStream::Options options;
    options.sourceName = deviceID;
    options.channels = 2;
    options.maxBuffered = std::chrono::milliseconds(500);
    options.streamName = "Pelorin microphone level";
    // The monitor owns the stream and the stream owns this function; a strong hold would be a
    // cycle that keeps both alive.
    options.onChunk = [weak = weak_from_this()](const capture::AudioChunk& chunk) {
        auto self = weak.lock();
        if (!self) return;
        if (auto peak = peakLevel(chunk)) self->meter(*peak);
    };
    auto stream = std::make_unique<capture::AudioCaptureStream>(std::move(options));
    resetSmoothing();  // no stream delivers now: the old one is joined, the new one not started
    if (auto started = stream->start(); !started) {
        NativeLogger::log("ERROR", kCategory, "Failed to create monitor audio input",
                          {{"error", started.error().description}});
        return;
    }
    // Stored only after a successful start, so the two fields are filled and cleared together.
    // Buffers may already be arriving, which is fine because meter() reads neither.
    stream_ = std::move(stream);
    currentDeviceID_ = deviceID;
    NativeLogger::debug(kCategory, "Microphone level monitor started", {{"deviceID", deviceID}});
}

void MicrophoneLevelMonitor::teardownSession() {
    if (stream_) {
        stream_->stop();  // joins the delivery thread: no buffer arrives after this
        stream_.reset();
    }
    currentDeviceID_.reset();
    resetSmoothing();
}

void MicrophoneLevelMonitor::resetSmoothing() {
    smoothedLinear_ = 0;
    // Zero lets the first buffer of a new stream be reported at once, given a clock that is past
    // one report interval.
    lastEmitAt_ = 0;
}

void MicrophoneLevelMonitor::processSampleBuffer(const capture::AudioBufferView& buffer) {
    if (auto peak = peakLevel(buffer)) meter(*peak);
}

void MicrophoneLevelMonitor::meter(const MicrophoneLevelSample& peak) {
    // Rises faster than it falls. From 0, two peaks of 1.0 give 0.35 and then 0.5775; a peak of 0
    // after that gives 0.82 * 0.5775, about 0.474. The step is taken per buffer, not per second,
    // so the buffer length sets how quickly the level moves.
    const double coefficient = peak.linear >= smoothedLinear_ ? kRisingCoefficient : kFallingCoefficient;
    smoothedLinear_ = coefficient * peak.linear + (1.0 - coefficient) * smoothedLinear_;
    const double now = clock_ ? clock_() : foundation::Clock::monotonicSeconds();
    // Comes after the smoothing, so a peak that is not reported still shapes the next level that
    // is.
    if (now - lastEmitAt_ < kEmitIntervalSeconds) return;
    lastEmitAt_ = now;
    const MicrophoneLevelSample sample{std::clamp(smoothedLinear_, 0.0, 1.0), dbfsOf(smoothedLinear_)};
    foundation::MainQueue::async([weak = weak_from_this(), sample] {
        if (auto self = weak.lock()) self->deliver(sample);
    });
}

void MicrophoneLevelMonitor::deliver(const MicrophoneLevelSample& sample) {
    LevelCallback callback;
    {
        std::lock_guard l(callbackMutex_);
        // Copied under the lock and called outside it: a callback that calls start() would
        // otherwise lock the same mutex twice.
        callback = onLevel_;
    }
    if (callback) callback(sample);
}

void MicrophoneLevelMonitor::emitSilence() { deliver(MicrophoneLevelSample{0, kSilenceDbfs, /*measured=*/false}); }

std::optional<MicrophoneLevelSample> MicrophoneLevelMonitor::peakLevel(const capture::AudioBufferView& buffer) {
    using Kind = capture::AudioBufferView::SampleKind;
    if (!buffer.dataReady) return std::nullopt;
    size_t sampleBytes = 0;
    void (*scan)(const void*, size_t, double&) = nullptr;
    if (buffer.kind == Kind::float_ && buffer.bitsPerChannel == 64) {
        sampleBytes = 8, scan = &raisePeak<double>;
    } else if (buffer.kind == Kind::float_ && buffer.bitsPerChannel == 32) {
        sampleBytes = 4, scan = &raisePeak<float>;
    } else if (buffer.kind == Kind::signedInteger && buffer.bitsPerChannel == 32) {
        sampleBytes = 4, scan = &raiseIntegerPeak<int32_t>;
    } else if (buffer.kind == Kind::signedInteger && buffer.bitsPerChannel == 16) {
        sampleBytes = 2, scan = &raiseIntegerPeak<int16_t>;
    } else {
        // An unknown format gives no sample rather than a zero, so it does not pull the smoothed
        // level down.
        return std::nullopt;
    }
    double peak = 0;
    // Samples are scanned without telling channels apart, so the loudest channel decides. The
    // division drops a partial sample at the end: 7 bytes of 16-bit data are 3 samples. A null or
    // empty buffer in a known format counts as a peak of 0.
    if (buffer.data && buffer.byteCount >= sampleBytes) scan(buffer.data, buffer.byteCount / sampleBytes, peak);
    const double linear = std::clamp(peak, 0.0, 1.0);
    return MicrophoneLevelSample{linear, dbfsOf(linear)};
}

std::optional<MicrophoneLevelSample> MicrophoneLevelMonitor::peakLevel(const capture::AudioChunk& chunk) {
    if (chunk.startFill) return std::nullopt;  // the server's, not the microphone's
    return peakLevel(capture::AudioBufferView::of(chunk));
}

std::optional<std::string> MicrophoneLevelMonitor::currentDeviceIDForTesting() {
    // Shared with the queued task, which may run after the wait below has given up and must still
    // find the promise alive.
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    sessionQueue_->async([weak = weak_from_this(), promise] {
        auto self = weak.lock();
        promise->set_value(self ? self->currentDeviceID_ : std::nullopt);
    });
    // A timeout looks the same as no device. Called on the session queue itself, this would wait
    // out the full five seconds, since its own task could not run.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace pelorin
