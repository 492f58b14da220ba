#pragma once
// MicrophoneLevelMonitor: the idle microphone level meter. It records the chosen microphone
// through its own capture stream, takes the peak of every buffer, smooths it (0.35 rising,
// 0.18 falling) and reports a MicrophoneLevelSample on the main thread at most fifteen times a
// second. Logs with the category "MicMonitor".
//
// Threads: `sessionQueue` (serial, "com.pelorin.mic.monitor.session") builds and tears down
// the capture stream, so starts and stops take effect in call order; the capture stream's
// delivery thread plays the output queue: it receives the buffers and owns the smoothing
// state, which is reset on the session queue only while no stream runs (before a stream is
// started, after it was stopped and joined). Levels and silence reach `onLevel` on the main
// thread. Queued work and level reports hold the monitor weakly; a queued report of silence
// holds it until it has run. The monitor must be owned by a std::shared_ptr (create()).
//
// "Microphone access" on Linux is whether the sound server answers (the device list could be
// read); a server that does not answer is logged as the missing permission.
#include "Frameworks/Capture/AudioBuffer.h"
#include "Runner/Capture/CaptureTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelorin::foundation { class SerialQueue; }
namespace pelorin::capture { class AudioCaptureStream; }

namespace pelorin {

class MicrophoneLevelMonitor : public std::enable_shared_from_this<MicrophoneLevelMonitor> {
public:
    using LevelCallback = std::function<void(const MicrophoneLevelSample&)>;

    static constexpr double kEmitIntervalSeconds = 1.0 / 15.0;
    static constexpr double kRisingCoefficient = 0.35;
    static constexpr double kFallingCoefficient = 0.18;
    static constexpr double kSilenceDbfs = -160;

    static std::shared_ptr<MicrophoneLevelMonitor> create();
    // Prefer create(); a monitor not owned by a shared_ptr reports nothing.
    MicrophoneLevelMonitor();
    ~MicrophoneLevelMonitor();
    MicrophoneLevelMonitor(const MicrophoneLevelMonitor&) = delete;
    MicrophoneLevelMonitor& operator=(const MicrophoneLevelMonitor&) = delete;

    // Replaces onLevel at once. An absent or blank id (after trimming white space and line
    // breaks) behaves as stop(true); otherwise (re)builds the stream on the session queue for
    // the trimmed id (a source name, AudioDevice::uniqueID).
    void start(const std::optional<std::string>& deviceID, LevelCallback onLevel);
    // On the session queue: tears the stream down, then, when emitSilence, reports silence
    // (linear 0, -160 dBFS, not measured) on the main thread.
    void stop(bool emitSilence);

    // Peak of one buffer: (linear 0..1, 20*log10(max(1e-9, linear))), or absent for a buffer
    // whose data is not ready or whose format is not float32/float64/int16/int32. Stateless,
    // any thread.
    static std::optional<MicrophoneLevelSample> peakLevel(const capture::AudioBufferView& buffer);
    // A chunk of a new stream's start fill gives nothing: a healthy microphone is never
    // metered as silent because of it.
    static std::optional<MicrophoneLevelSample> peakLevel(const capture::AudioChunk& chunk);

    // One buffer through peak, smoothing and throttling (what the capture stream's buffers go
    // through). Runs on the output thread; exposed for tests, which call it while no stream runs.
    void processSampleBuffer(const capture::AudioBufferView& buffer);
    // The smoothing state (output thread only; for tests).
    double smoothedLinear() const { return smoothedLinear_; }
    // The clock (seconds) the report throttle reads; tests set it before any buffer arrives.
    void setClockForTesting(std::function<double()> clock) { clock_ = std::move(clock); }

    // The device being monitored, read on the session queue and waited for (bounded); for
    // tests and diagnostics, not for the main thread's hot path.
    std::optional<std::string> currentDeviceIDForTesting();

private:
    void configureSession(const std::string& deviceID);
    void teardownSession();
    void resetSmoothing();
    void meter(const MicrophoneLevelSample& peak);  // smoothing and throttling of one peak
    void deliver(const MicrophoneLevelSample& sample);
    void emitSilence();
    static void postSilence(const std::shared_ptr<MicrophoneLevelMonitor>& self);

    std::unique_ptr<foundation::SerialQueue> sessionQueue_;
    // Session queue only.
    std::unique_ptr<capture::AudioCaptureStream> stream_;
    std::optional<std::string> currentDeviceID_;
    // Output thread only (see above).
    double smoothedLinear_ = 0;
    double lastEmitAt_ = 0;
    std::function<double()> clock_;  // absent: the monotonic clock

    mutable std::mutex callbackMutex_;
    LevelCallback onLevel_;
};

}  // namespace pelorin
