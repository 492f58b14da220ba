#pragma once
// Internal to Frameworks/Capture (includes the PulseAudio headers; never include it from
// Runner/ or from a public header): one connection to the sound server on its own
// pa_threaded_mainloop thread.
//
// Construction never blocks: it starts the loop thread and begins connecting. Waiting calls
// (waitReady, runOperation) are bounded by a timeout and fail at once when the server is
// absent (no autospawn). Every PulseAudio call on context or streams is made with the loop
// locked (PulseLock), or from the loop thread inside a PulseAudio callback.
#include "Frameworks/Foundation/Result.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace pelorin::capture::pulse {

inline constexpr const char* kErrorDomain = "PulseAudio";

// Error codes of the domain "PulseAudio" (Error::code).
enum ErrorCode : int {
    serverUnavailable = 1,  // no server, connection refused or lost
    timedOut = 2,           // the server did not answer within the timeout
    unknownSource = 3,      // no source with that name
    streamFailed = 4,       // the record stream failed or was killed
    invalidState = 5,       // e.g. start() on a running stream
};

Error makeError(int code, std::string description);
// "<what>: <pa_strerror(pa_context_errno(ctx))>" as an error of the given code.
Error contextError(pa_context* ctx, int code, const std::string& what);

// Locks the threaded main loop for the scope; does nothing on the loop thread itself
// (PulseAudio callbacks already hold the lock).
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* loop);
    ~PulseLock();
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
    bool locked_;
};

class PulseConnection {
public:
    // Called on the loop thread (loop locked) for every context state change.
    using StateHandler = std::function<void(pa_context*, pa_context_state_t)>;

    // Starts the loop thread and begins connecting; see ok() / waitReady().
    PulseConnection(const std::string& clientName, StateHandler onState = {});
    // Disconnects, stops and joins the loop thread. Must not run on the loop thread.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // False when the loop or the context could not even be created or connecting failed at once.
    bool started() const { return startError_.description.empty(); }
    // Waits (bounded) until the context is ready; an error when it failed, or timed out.
    Status waitReady(std::chrono::milliseconds timeout);
    // The context state now; PA_CONTEXT_FAILED when it could not be started.
    pa_context_state_t state() const;
    bool failed() const {
        const auto st = state();
        return st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
    }
    bool inLoopThread() const;

    // Issues one operation and waits (bounded) until `finished` is called from one of its
    // callbacks. `issue` runs with the loop locked and returns the pa_operation (or nullptr
    // when it could not be issued); it gets a `finished` function to call when done. On a
    // timeout the operation is cancelled, so its callbacks never run after this returns.
    using Finish = std::function<void()>;
    Status runOperation(const std::function<pa_operation*(const Finish& finished)>& issue,
                        std::chrono::milliseconds timeout);

private:
    static void contextStateCallback(pa_context* c, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    StateHandler onState_;
    Error startError_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    pa_context_state_t lastState_ = PA_CONTEXT_CONNECTING;  // connecting starts in the constructor
};

}  // namespace pelorin::capture::pulse
