/*
 * Runs one PulseAudio context on its own loop thread and gives other threads waiting calls with a
 * timeout. The state callback copies the context state into lastState_ under mutex_ and wakes
 * waitReady, while runOperation waits on a flag of its own for each call. The loop lock guards the
 * library's objects and mutex_ guards lastState_; where both are needed the loop lock comes first,
 * because callbacks already hold it. A failed construction leaves its reason in startError_, which
 * the waiting calls return at once.
 */
#include "Frameworks/Capture/PulseConnection.h"

#include <memory>

namespace pelorin::capture::pulse {

Error makeError(int code, std::string description) {
    return Error{kErrorDomain, code, std::move(description)};
}

Error contextError(pa_context* ctx, int code, const std::string& what) {
    // A null context has no errno to read, so it is reported as a refused connection.
    const int err = ctx ? pa_context_errno(ctx) : PA_ERR_CONNECTIONREFUSED;
    return makeError(code, what + ": " + pa_strerror(err));
}

// locked_ keeps the choice made here, so the destructor unlocks exactly when the constructor
// locked. A null loop gives false, and neither call is made.
PulseLock::PulseLock(pa_threaded_mainloop* loop)
    : loop_(loop), locked_(loop && !pa_threaded_mainloop_in_thread(loop)) {
    if (locked_) pa_threaded_mainloop_lock(loop_);
}

PulseLock::~PulseLock() {
    if (locked_) pa_threaded_mainloop_unlock(loop_);
}

PulseConnection::PulseConnection(const std::string& clientName, StateHandler onState)
    : onState_(std::move(onState)) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        startError_ = makeError(serverUnavailable, "Cannot create the PulseAudio main loop");
        return;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pelorin");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.vrel.pelorin");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), clientName.c_str(), props);
    pa_proplist_free(props);
    if (!context_) {
        startError_ = makeError(serverUnavailable, "Cannot create the PulseAudio context");
        return;
    }
    // The callback is set before connecting so that no state change is missed. The loop thread
    // starts last, so none of these calls needs the loop lock.
    pa_context_set_state_callback(context_, &PulseConnection::contextStateCallback, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        startError_ = contextError(context_, serverUnavailable, "Cannot connect to the sound server");
        return;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        startError_ = makeError(serverUnavailable, "Cannot start the PulseAudio main loop");
        return;
    }
}

PulseConnection::~PulseConnection() {
    if (loop_) {
        {
            PulseLock lock(loop_);
            if (context_) {
                // Disconnecting changes the context state, so the callbacks are cleared first;
                // otherwise onState_ could be called from inside the destructor.
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_set_subscribe_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
                context_ = nullptr;
            }
        }
        // Stopping joins the loop thread, which needs the loop lock to finish, so the PulseLock
        // scope has to end before this call.
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    } else if (context_) {
        pa_context_unref(context_);
    }
}

void PulseConnection::contextStateCallback(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    const pa_context_state_t st = pa_context_get_state(c);
    {
        std::lock_guard lock(self->mutex_);
        self->lastState_ = st;
    }
    self->cv_.notify_all();
    // mutex_ is released by now, so the handler may call state() without deadlocking. A thread in
    // waitReady can wake before the handler has run.
    if (self->onState_) self->onState_(c, st);
}

pa_context_state_t PulseConnection::state() const {
    if (!started()) return PA_CONTEXT_FAILED;
    std::lock_guard lock(mutex_);
    return lastState_;
}

bool PulseConnection::inLoopThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

Status PulseConnection::waitReady(std::chrono::milliseconds timeout) {
    if (!started()) return startError_;
    std::unique_lock lock(mutex_);
    const bool settled = cv_.wait_for(lock, timeout, [&] {
        return lastState_ == PA_CONTEXT_READY || lastState_ == PA_CONTEXT_FAILED || lastState_ == PA_CONTEXT_TERMINATED;
    });
    if (lastState_ == PA_CONTEXT_READY) return okStatus();
    // contextStateCallback takes mutex_ while the loop lock is held. Taking the loop lock with
    // mutex_ still held would reverse that order and could deadlock.
    lock.unlock();
    if (!settled) return makeError(timedOut, "The sound server did not answer in time");
    PulseLock pl(loop_);
    return contextError(context_, serverUnavailable, "Cannot connect to the sound server");
}

Status PulseConnection::runOperation(const std::function<pa_operation*(const Finish& finished)>& issue,
                                     std::chrono::milliseconds timeout) {
    if (!started()) return startError_;
    // The loop thread delivers the callback awaited below, so waiting on that thread would only
    // block it until the timeout.
    if (inLoopThread()) return makeError(invalidState, "A waiting PulseAudio call on the loop thread");
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Copies of finished share ownership of the waiter, so one that outlives this call still has a
    // valid flag to set.
    auto waiter = std::make_shared<Waiter>();
    Finish finished = [waiter] {
        {
            std::lock_guard l(waiter->m);
            waiter->done = true;
        }
        waiter->cv.notify_all();
    };
    pa_operation* op = nullptr;
    {
        PulseLock pl(loop_);
        if (pa_context_get_state(context_) != PA_CONTEXT_READY)
            return makeError(serverUnavailable, "Not connected to the sound server");
        op = issue(finished);
        if (!op) return contextError(context_, serverUnavailable, "The sound server refused the request");
    }
    bool done;
    {
        std::unique_lock l(waiter->m);
        done = waiter->cv.wait_for(l, timeout, [&] { return waiter->done; });
    }
    {
        // Taking the loop lock waits for a callback that is still running; cancelling under it
        // makes sure none runs later.
        PulseLock pl(loop_);
        // The callback may have finished between the timeout and getting the loop lock. With a 500
        // ms timeout and an answer at 501 ms, done is read again as true and the call succeeds.
        if (!done) {
            std::lock_guard l(waiter->m);
            done = waiter->done;
        }
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!done) return makeError(timedOut, "The sound server did not answer in time");
    return okStatus();
}

}  // namespace pelorin::capture::pulse
