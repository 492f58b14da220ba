/*
 * Answers permission questions from a mutex-guarded set of kept states, which a serial worker
 * fills by probing the X server, the sound server and the camera nodes. The first question queues
 * the first read and gets the defaults without waiting for it. Each read stores its four answers
 * together and then posts the callbacks to the main queue. Test replacements live under a separate
 * mutex and move a generation counter, which makes a read already under way start again.
 */
#include "Frameworks/Privacy/PrivacyAccess.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Frameworks/Privacy/CameraDevices.h"

#include <pulse/pulseaudio.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <vector>

namespace pelorin::privacy {
namespace {

// Replacement checks for tests; an empty function means the real check runs.
struct Overrides {
    std::mutex m;
    std::function<AuthorizationStatus()> audio, video;
    std::function<bool()> screen, accessibility;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

// Returns a copy, so the caller runs the check after the lock is released and a replacement made
// meanwhile can't destroy it.
template <class F>
F overrideOf(F Overrides::*member) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    return o.*member;
}

// The kept states and who waits for the first read.
struct States {
    std::mutex m;
    // The defaults are the granted answers given until the first read is stored.
    bool screen = true, accessibility = true;
    AuthorizationStatus audio = AuthorizationStatus::authorized, video = AuthorizationStatus::authorized;
    // `requested` is set once a read has been queued, `known` once one has been stored; between
    // the two, whenStatesKnown() callers collect in `waiting`.
    bool known = false, requested = false;
    uint64_t generation = 0;  // moved by test replacements: a read begun before one is redone
    std::vector<std::function<void()>> waiting;
};

States& states() {
    static States s;
    return s;
}

// A serial queue runs one read at a time, so an older read can't store its answers over those of a
// newer one.
foundation::SerialQueue& worker() {
    static foundation::SerialQueue queue("privacy.states");
    return queue;
}

void postAll(std::vector<std::function<void()>> callbacks) {
    for (auto& f : callbacks)
        if (f) foundation::MainQueue::async(std::move(f));
}

// On the worker: reads everything, keeps it unless a test replacement came in meanwhile.
void readStates(std::function<void()> then) {
    uint64_t generation;
    {
        // The generation is noted before the first check, so a replacement made at any point
        // during the checks shows up as a difference below. The checks run without the lock
        // because the sound server alone may take a second, and status calls must not wait for
        // that.
        std::lock_guard lock(states().m);
        generation = states().generation;
    }
    const bool screen = PrivacyAccess::readScreenCaptureAccess();
    const auto video = PrivacyAccess::readMediaAuthorizationStatus(MediaType::video);
    const auto audio = PrivacyAccess::readMediaAuthorizationStatus(MediaType::audio);
    const bool accessibility = PrivacyAccess::readAccessibilityTrusted();
    std::vector<std::function<void()>> ready;
    {
        auto& s = states();
        std::lock_guard lock(s.m);
        // The answers may mix old and replaced checks, so none are kept. The read is queued again
        // with its callback, and the waiting callers stay in the list until a read is stored.
        if (generation != s.generation) {
            worker().async([then = std::move(then)]() mutable { readStates(std::move(then)); });
            return;
        }
        s.screen = screen, s.video = video, s.audio = audio, s.accessibility = accessibility;
        s.known = true;
        // Taken under the same lock that sets `known`, so a caller of whenStatesKnown() is either
        // in this list or sees the states as known.
        ready.swap(s.waiting);
    }
    // The read's own callback goes behind the waiting ones; postAll() skips it when empty.
    ready.push_back(std::move(then));
    postAll(std::move(ready));
}

// The first status read starts the first refresh.
States& keptStates() {
    auto& s = states();
    bool start = false;
    {
        std::lock_guard lock(s.m);
        // Test and set happen under one lock, so of several threads asking first, just one queues
        // the read.
        start = !s.requested;
        s.requested = true;
    }
    if (start) worker().async([] { readStates({}); });
    return s;
}

// Fetches the single pixel at (0, 0) of the root window, which is enough to show that the root can
// be read. The trap is needed because Xlib's default handler ends the process on a protocol error.
bool readRootPixel() {
    auto conn = gfx::XConnection::open();
    if (!conn) return false;
    auto& c = *conn.value();
    gfx::XErrorTrap trap(c);
    XImage* image = XGetImage(c.raw(), c.rootWindow(), 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool ok = image != nullptr && !trap.failed();
    if (image) XDestroyImage(image);
    return ok;
}

// Asks for XTest first and for the X Input extension only when XTest is absent; either is enough.
// The X Input version is not queried.
bool inputExtensionsPresent() {
    auto conn = gfx::XConnection::open();
    if (!conn) return false;
    Display* dpy = conn.value()->raw();
    int ev = 0, err = 0, major = 0, minor = 0, opcode = 0;
    if (XTestQueryExtension(dpy, &ev, &err, &major, &minor)) return true;
    return XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err);
}

}  // namespace

std::string statusText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::notDetermined: return "notDetermined";
        case AuthorizationStatus::restricted: return "restricted";
        case AuthorizationStatus::denied: return "denied";
        case AuthorizationStatus::authorized: return "authorized";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown";
}

// Connects with a private main loop run on the calling thread, which blocks until the context is
// ready, has failed or the timeout has passed.
bool soundServerAnswers(std::chrono::milliseconds timeout) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Pelorin permission check");
    bool ready = false;
    if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto state = pa_context_get_state(ctx);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            // Connecting, authorizing and setting the name count as good states and keep the loop
            // going; a failed or terminated context ends it before the deadline.
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            // Wait at most 20 ms for the next event so the deadline holds.
            if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
        }
        pa_context_disconnect(ctx);
    }
    // The context uses the loop's API, so it is released before the loop is freed.
    if (ctx) pa_context_unref(ctx);
    pa_mainloop_free(loop);
    return ready;
}

bool PrivacyAccess::readScreenCaptureAccess() {
    if (auto f = overrideOf(&Overrides::screen)) return f();
    return readRootPixel();
}

AuthorizationStatus PrivacyAccess::readMediaAuthorizationStatus(MediaType type) {
    if (auto f = overrideOf(type == MediaType::audio ? &Overrides::audio : &Overrides::video)) return f();
    if (type == MediaType::video) return CameraDevices::status();
    // A refused connection and a server that stays silent for the whole timeout both count as
    // denied.
    return soundServerAnswers(kSoundServerTimeout) ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

bool PrivacyAccess::readAccessibilityTrusted() {
    if (auto f = overrideOf(&Overrides::accessibility)) return f();
    return inputExtensionsPresent();
}

bool PrivacyAccess::screenCaptureAccess() {
    auto& s = keptStates();
    std::lock_guard lock(s.m);
    return s.screen;
}

AuthorizationStatus PrivacyAccess::mediaAuthorizationStatus(MediaType type) {
    auto& s = keptStates();
    std::lock_guard lock(s.m);
    return type == MediaType::audio ? s.audio : s.video;
}

bool PrivacyAccess::accessibilityTrusted() {
    auto& s = keptStates();
    std::lock_guard lock(s.m);
    return s.accessibility;
}

void PrivacyAccess::refreshStates(std::function<void()> then) {
    {
        std::lock_guard lock(states().m);
        // Marks the first read as requested, so a status call right after this one doesn't queue
        // another.
        states().requested = true;
    }
    worker().async([then = std::move(then)]() mutable { readStates(std::move(then)); });
}

void PrivacyAccess::whenStatesKnown(std::function<void()> then) {
    auto& s = keptStates();
    {
        std::lock_guard lock(s.m);
        // The check and the push share one lock with readStates(), so the first read can't finish
        // between them and leave the callback behind.
        if (!s.known) {
            s.waiting.push_back(std::move(then));
            return;
        }
    }
    // Runs on the calling thread with the lock released, since the callback may call the status
    // functions, which take the same non-recursive mutex.
    if (then) then();
}

// The completion reads the kept state when it runs on the main queue, after the fresh read has
// been stored.
void PrivacyAccess::requestMediaAccess(MediaType type, std::function<void(bool)> completion) {
    refreshStates([type, completion = std::move(completion)] {
        const bool granted = mediaAuthorizationStatus(type) == AuthorizationStatus::authorized;
        if (completion) completion(granted);
    });
}

namespace {
// A replacement is kept at once; a restore keeps the granted default until the next read.
template <class T, class F>
void keepForTesting(T States::*field, const F& check, T restored) {
    // The check runs before the lock is taken, so it may itself call PrivacyAccess.
    T value = check ? check() : restored;
    {
        auto& s = states();
        std::lock_guard lock(s.m);
        s.*field = value;
        ++s.generation;
    }
    if (!check) PrivacyAccess::refreshStates();
}
}  // namespace

void PrivacyAccess::overrideStatusForTesting(MediaType type, std::function<AuthorizationStatus()> status) {
    {
        auto& o = overrides();
        std::lock_guard lock(o.m);
        (type == MediaType::audio ? o.audio : o.video) = status;
    }
    // The replacement is installed before the generation moves. In the opposite order, a read
    // starting between the two steps could use the old check, find the generation unchanged and
    // keep the old answer.
    keepForTesting(type == MediaType::audio ? &States::audio : &States::video, status, AuthorizationStatus::authorized);
}

void PrivacyAccess::overrideScreenCaptureForTesting(std::function<bool()> check) {
    {
        auto& o = overrides();
        std::lock_guard lock(o.m);
        o.screen = check;
    }
    keepForTesting(&States::screen, check, true);
}

void PrivacyAccess::overrideAccessibilityForTesting(std::function<bool()> check) {
    {
        auto& o = overrides();
        std::lock_guard lock(o.m);
        o.accessibility = check;
    }
    keepForTesting(&States::accessibility, check, true);
}

}  // namespace pelorin::privacy
