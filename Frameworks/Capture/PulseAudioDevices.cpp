// AudioDevices on PulseAudio: one connection, a subscription on sources, sinks and the
// server, and a snapshot re-read on the loop thread after every relevant event.
#include "Frameworks/Capture/AudioDevices.h"
#include "Frameworks/Capture/PulseConnection.h"
#include "Frameworks/Foundation/MainQueue.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace pelorin::capture {

using namespace std::chrono_literals;

// Keeps a current picture of the sound server's microphones and defaults for callers on any
// thread. A ready context subscribes to events and starts a Fetch; its three answers meet in
// finishFetch(), which publishes the snapshot under `m`, wakes the waiters on `cv` and queues the
// merged change for deliver() on the main thread. Callers go through ensureConnection() first and
// then wait. Lock order: `connMutex` or the loop lock comes before `m`, so neither may be taken
// with `m` held.
struct AudioDevices::Impl : std::enable_shared_from_this<Impl> {
    // Guards everything below except `connection` (connMutex).
    std::mutex m;
    std::condition_variable cv;
    bool haveSnapshot = false;
    bool failed = false;
    Error lastError;
    AudioDeviceSnapshot snap;
    // Running counts, not reset by a reconnect. refresh() notes the number of the fetch it needs
    // and waits until `fetchesDone` reaches it.
    uint64_t fetchesStarted = 0;
    uint64_t fetchesDone = 0;

    // Main-thread delivery of coalesced changes.
    AudioDeviceChange queuedChange;
    bool deliveryQueued = false;
    uint64_t nextObserverID = 1;
    // Shared pointers, so that a handler removed during a delivery stays alive until its call
    // returns.
    std::map<uint64_t, std::shared_ptr<ChangeHandler>> observers;

    // One re-read of the snapshot: its three queries' answers, gathered on the loop thread.
    struct Fetch {
        Impl* impl;
        pa_context* ctx;
        AudioDeviceChange events;
        int outstanding = 3;
        bool failed = false;
        std::string defaultSource, defaultSink;
        std::map<std::string, std::string> sinkMonitors;  // sink name -> monitor source name
        std::vector<AudioDevice> microphones;
    };

    // Loop-thread state (touched only on the loop thread or with the loop locked). The fetch in
    // flight is owned here: a connection that goes first never answers it.
    std::unique_ptr<Fetch> fetchInFlight;
    // However many events arrive during a fetch, they lead to one more fetch after it.
    bool refetchNeeded = false;
    AudioDeviceChange pendingEvents;

    std::mutex connMutex;
    std::unique_ptr<pulse::PulseConnection> connection;

    // The loop thread calls back into this object, so the connection ends here, while the other
    // members still exist.
    ~Impl() {
        std::lock_guard cl(connMutex);
        connection.reset();
    }

    // Starts a connection when there is none or the last one died. Never waits.
    pulse::PulseConnection* ensureConnection() {
        std::lock_guard cl(connMutex);
        if (connection) {
            if (!connection->failed()) return connection.get();
            connection.reset();  // stops and joins the old loop thread
        }
        {
            // Must come before the new connection, whose callbacks may set this state right away.
            // A leftover `failed` would give new waiters the old error, and a leftover fetch would
            // make startFetch() wait for answers that never come.
            std::lock_guard l(m);
            haveSnapshot = false;
            failed = false;
            fetchInFlight.reset();
            refetchNeeded = false;
            pendingEvents = {};
        }
        connection = std::make_unique<pulse::PulseConnection>(
            "Pelorin device list", [this](pa_context* c, pa_context_state_t st) { onContextState(c, st); });
        // With no start there may be no state callback either: the error is recorded here, so
        // waiters need not sleep through their timeout.
        if (!connection->started()) {
            Error e = connection->waitReady(0ms).error();
            std::lock_guard l(m);
            failed = true;
            lastError = e;
            cv.notify_all();
        }
        return connection.get();
    }

    // ---- loop thread ----

    void onContextState(pa_context* ctx, pa_context_state_t st) {
        if (st == PA_CONTEXT_READY && ctx) {
            pa_context_set_subscribe_callback(ctx, &Impl::subscribeCallback, this);
            auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                            PA_SUBSCRIPTION_MASK_SERVER);
            // Subscribing goes before the first fetch: a device that changes while the fetch runs
            // then raises an event and causes another one. Unref only gives up our handle; the
            // request goes on.
            if (pa_operation* op = pa_context_subscribe(ctx, mask, nullptr, nullptr)) pa_operation_unref(op);
            startFetch(ctx);
        } else if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
            Error e = pulse::contextError(ctx, pulse::serverUnavailable, "Lost the sound server");
            std::lock_guard l(m);
            haveSnapshot = false;
            failed = true;
            lastError = e;
            fetchesDone = fetchesStarted;  // nothing in flight will finish
            cv.notify_all();
        }
    }

    static void subscribeCallback(pa_context* ctx, pa_subscription_event_type_t t, uint32_t, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Facility and type are numbers under a mask, not single flags (a new sink is 0), so they
        // are compared for equality. Example: 0x21 is source (1) and remove (0x20), which sets
        // `sources`.
        const bool addOrRemove = type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && addOrRemove) self->pendingEvents.sources = true;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && addOrRemove) self->pendingEvents.sinks = true;
        // Property changes (volume, defaults) re-read the snapshot; a change is reported only
        // when the snapshot differs (see finishFetch).
        self->startFetch(ctx);
    }

    // Runs on the loop thread or with the loop locked. One fetch is in flight at a time; events
    // that come meanwhile gather in `pendingEvents` and go to the next one.
    void startFetch(pa_context* ctx) {
        if (fetchInFlight) {
            refetchNeeded = true;
            return;
        }
        fetchInFlight.reset(new Fetch{this, ctx, pendingEvents});
        Fetch* f = fetchInFlight.get();
        pendingEvents = {};
        pa_operation* ops[3] = {
            pa_context_get_server_info(ctx, &Impl::serverInfoCallback, f),
            pa_context_get_sink_info_list(ctx, &Impl::sinkInfoCallback, f),
            pa_context_get_source_info_list(ctx, &Impl::sourceInfoCallback, f),
        };
        int issued = 0;
        for (pa_operation* op : ops) {
            if (op) {
                ++issued;
                pa_operation_unref(op);
            }
        }
        {
            // Counted before finishFetch() can run below, so `fetchesDone` never gets ahead of
            // `fetchesStarted`.
            std::lock_guard l(m);
            ++fetchesStarted;
        }
        // A query that was not issued never answers, so only issued ones are awaited. With two of
        // three issued, the second answer finishes the fetch, marked failed. No answer can come
        // before this line, as the loop is held.
        f->outstanding = issued;
        if (issued < 3) f->failed = true;
        if (issued == 0) finishFetch(f);
    }

    static void serverInfoCallback(pa_context*, const pa_server_info* info, void* userdata) {
        auto* f = static_cast<Fetch*>(userdata);
        if (info) {
            f->defaultSource = info->default_source_name ? info->default_source_name : "";
            f->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        } else {
            f->failed = true;
        }
        f->impl->partDone(f);
    }

    static void sinkInfoCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* f = static_cast<Fetch*>(userdata);
        // Called once per sink with `eol` 0, then a last time with a positive `eol` at the end of
        // the list or a negative one on error. Only that last call counts as the answer.
        if (eol == 0 && info) {
            f->sinkMonitors[info->name ? info->name : ""] = info->monitor_source_name ? info->monitor_source_name : "";
            return;
        }
        if (eol < 0) f->failed = true;
        f->impl->partDone(f);
    }

    static void sourceInfoCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* f = static_cast<Fetch*>(userdata);
        if (eol == 0 && info) {
            // A source that monitors a sink carries that sink's index; those without one are real
            // inputs and are listed.
            if (info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                f->microphones.push_back({info->name, info->description ? info->description : info->name});
            return;
        }
        if (eol < 0) f->failed = true;
        f->impl->partDone(f);
    }

    void partDone(Fetch* f) {
        if (--f->outstanding == 0) finishFetch(f);
    }

    void finishFetch(Fetch* f) {
        // Emptying `fetchInFlight` lets startFetch() below begin anew, while `owned` keeps `f`
        // valid to the end of this function.
        const std::unique_ptr<Fetch> owned = std::move(fetchInFlight);
        AudioDeviceChange change = f->events;
        {
            std::lock_guard l(m);
            // Failed fetches count too, so refresh() does not wait out its deadline for them; the
            // previous snapshot then stays.
            ++fetchesDone;
            if (!f->failed) {
                AudioDeviceSnapshot next;
                next.microphones = std::move(f->microphones);
                next.defaultSourceName = f->defaultSource;
                next.defaultSinkName = f->defaultSink;
                // System audio is recorded from the default sink's monitor. If that sink is not in
                // the list, the name stays empty.
                if (auto it = f->sinkMonitors.find(f->defaultSink); it != f->sinkMonitors.end())
                    next.systemAudioSourceName = it->second;
                if (haveSnapshot) {
                    // Example: a volume change sets no event flag and leaves both snapshots equal,
                    // so nothing is reported; a new default microphone sets only `server`.
                    if (next.microphones != snap.microphones) change.sources = true;
                    if (next.defaultSourceName != snap.defaultSourceName ||
                        next.defaultSinkName != snap.defaultSinkName ||
                        next.systemAudioSourceName != snap.systemAudioSourceName)
                        change.server = true;
                } else {
                    change = {};  // the first snapshot is no change
                }
                snap = std::move(next);
                haveSnapshot = true;
                failed = false;
            }
            cv.notify_all();
            if ((change.sources || change.sinks || change.server) && !observers.empty()) {
                queuedChange.sources |= change.sources;
                queuedChange.sinks |= change.sinks;
                queuedChange.server |= change.server;
                // One delivery is queued at a time: a source change and then a sink change before
                // the main thread gets to it make one call with both flags.
                if (!deliveryQueued) {
                    deliveryQueued = true;
                    // The weak pointer lets the object go away while a delivery is still queued.
                    foundation::MainQueue::async([weak = weak_from_this()] {
                        if (auto self = weak.lock()) self->deliver();
                    });
                }
            }
        }
        // Outside the block above, because startFetch() locks `m` itself.
        if (refetchNeeded) {
            refetchNeeded = false;
            startFetch(f->ctx);
        }
    }

    // ---- main thread ----

    void deliver() {
        AudioDeviceChange change;
        std::vector<std::pair<uint64_t, std::shared_ptr<ChangeHandler>>> handlers;
        {
            std::lock_guard l(m);
            change = queuedChange;
            queuedChange = {};
            // Cleared before the handlers run, so a change that arrives during them queues another
            // delivery.
            deliveryQueued = false;
            handlers.assign(observers.begin(), observers.end());
        }
        for (auto& [id, handler] : handlers) {
            // Checked again before each call, since an earlier handler may have removed this one.
            // Handlers run without `m`, so they may observe, stop observing or ask for a snapshot.
            bool stillRegistered;
            {
                std::lock_guard l(m);
                stillRegistered = observers.count(id) != 0;
            }
            if (stillRegistered && *handler) (*handler)(change);
        }
    }

    // ---- any thread ----

    Result<AudioDeviceSnapshot> waitSnapshot(std::chrono::milliseconds timeout) {
        ensureConnection();
        std::unique_lock l(m);
        // Either outcome ends the wait; a snapshot already held is returned without waiting for a
        // new fetch.
        cv.wait_for(l, timeout, [&] { return haveSnapshot || failed; });
        if (haveSnapshot) return snap;
        if (failed) return lastError;
        return pulse::makeError(pulse::timedOut, "The sound server did not answer in time");
    }
};

std::shared_ptr<AudioDevices> AudioDevices::shared() {
    static std::shared_ptr<AudioDevices> instance = std::make_shared<AudioDevices>();
    return instance;
}

AudioDevices::AudioDevices() : impl_(std::make_shared<Impl>()) { impl_->ensureConnection(); }

AudioDevices::~AudioDevices() = default;

void AudioDevices::warmUp() { impl_->ensureConnection(); }

Result<AudioDeviceSnapshot> AudioDevices::snapshot(std::chrono::milliseconds timeout) {
    return impl_->waitSnapshot(timeout);
}

Result<AudioDeviceSnapshot> AudioDevices::refresh(std::chrono::milliseconds timeout) {
    // Both waits share one deadline: with 2000 ms given and 300 ms spent on the first snapshot,
    // 1700 ms remain for the new one.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto first = impl_->waitSnapshot(timeout);
    if (!first) return first;
    pulse::PulseConnection* conn = impl_->ensureConnection();
    uint64_t target;
    {
        pulse::PulseLock lock(conn->loop());
        // Waiting on the loop thread would block the very thread that has to deliver the answers.
        if (conn->inLoopThread())
            return pulse::makeError(pulse::invalidState, "A waiting PulseAudio call on the loop thread");
        if (pa_context_get_state(conn->context()) != PA_CONTEXT_READY)
            return pulse::makeError(pulse::serverUnavailable, "Not connected to the sound server");
        // Example with 5 fetches started: if all are done, this starts the 6th and the target is
        // 6. If the 5th is still running, it may hold older answers, so the target is again 6, the
        // repeat.
        impl_->startFetch(conn->context());
        std::lock_guard l(impl_->m);
        // A fetch already in flight was asked to run again; ours is the next one to start.
        target = impl_->fetchesStarted + (impl_->refetchNeeded ? 1 : 0);
    }
    std::unique_lock l(impl_->m);
    impl_->cv.wait_until(l, deadline, [&] { return impl_->fetchesDone >= target || impl_->failed; });
    if (impl_->failed) return impl_->lastError;
    if (impl_->fetchesDone < target) return pulse::makeError(pulse::timedOut, "The sound server did not answer in time");
    return impl_->snap;
}

std::vector<AudioDevice> AudioDevices::microphones(std::chrono::milliseconds timeout) {
    auto s = snapshot(timeout);
    // An error gives an empty list, the same as having no microphones.
    return s ? s->microphones : std::vector<AudioDevice>{};
}

std::optional<AudioDevice> AudioDevices::microphone(const std::string& uniqueID, std::chrono::milliseconds timeout) {
    auto s = snapshot(timeout);
    if (!s) return std::nullopt;
    for (const auto& d : s->microphones)
        if (d.uniqueID == uniqueID) return d;
    return std::nullopt;
}

std::optional<AudioDevice> AudioDevices::defaultMicrophone(std::chrono::milliseconds timeout) {
    auto s = snapshot(timeout);
    if (!s || s->defaultSourceName.empty()) return std::nullopt;
    // The default source may be a sink's monitor, which is not among the microphones; the answer
    // is then none.
    for (const auto& d : s->microphones)
        if (d.uniqueID == s->defaultSourceName) return d;
    return std::nullopt;
}

std::optional<std::string> AudioDevices::systemAudioSourceName(std::chrono::milliseconds timeout) {
    auto s = snapshot(timeout);
    if (!s || s->systemAudioSourceName.empty()) return std::nullopt;
    return s->systemAudioSourceName;
}

std::shared_ptr<void> AudioDevices::observe(ChangeHandler handler) {
    uint64_t id;
    {
        std::lock_guard l(impl_->m);
        id = impl_->nextObserverID++;
        impl_->observers[id] = std::make_shared<ChangeHandler>(std::move(handler));
    }
    // Called after `m` is released, because ensureConnection() may lock it.
    impl_->ensureConnection();
    std::weak_ptr<Impl> weak = impl_;
    // The int only gives the handle something to own; its deleter removes the observer. A caller
    // that drops the handle at once gets no calls, and one that outlives this object does no harm.
    // Dropping it does not wait for a handler already running.
    return std::shared_ptr<void>(new int(0), [weak, id](void* p) {
        delete static_cast<int*>(p);
        if (auto impl = weak.lock()) {
            std::lock_guard l(impl->m);
            impl->observers.erase(id);
        }
    });
}

}  // namespace pelorin::capture
