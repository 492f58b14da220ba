#include "Frameworks/Privacy/PrivacyAccess.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Frameworks/Privacy/CameraDevices.h"

#include <pulse/pulseaudio.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace pelorin::privacy {
namespace {

struct Overrides {
    std::mutex m;
    std::function<AuthorizationStatus()> audio, video;
    std::function<bool()> screen, accessibility;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

template <class F>
F overrideOf(F Overrides::*member) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    return o.*member;
}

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
    return "unknown";
}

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
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            // Wait at most 20 ms for the next event so the deadline holds.
            if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
        }
        pa_context_disconnect(ctx);
    }
    if (ctx) pa_context_unref(ctx);
    pa_mainloop_free(loop);
    return ready;
}

bool PrivacyAccess::screenCaptureAccess() {
    if (auto f = overrideOf(&Overrides::screen)) return f();
    return readRootPixel();
}

AuthorizationStatus PrivacyAccess::mediaAuthorizationStatus(MediaType type) {
    if (auto f = overrideOf(type == MediaType::audio ? &Overrides::audio : &Overrides::video)) return f();
    if (type == MediaType::video) return CameraDevices::status();
    return soundServerAnswers(kSoundServerTimeout) ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

void PrivacyAccess::requestMediaAccess(MediaType type, std::function<void(bool)> completion) {
    const bool granted = mediaAuthorizationStatus(type) == AuthorizationStatus::authorized;
    foundation::MainQueue::async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

bool PrivacyAccess::accessibilityTrusted() {
    if (auto f = overrideOf(&Overrides::accessibility)) return f();
    return inputExtensionsPresent();
}

void PrivacyAccess::overrideStatusForTesting(MediaType type, std::function<AuthorizationStatus()> status) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    (type == MediaType::audio ? o.audio : o.video) = std::move(status);
}

void PrivacyAccess::overrideScreenCaptureForTesting(std::function<bool()> check) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    o.screen = std::move(check);
}

void PrivacyAccess::overrideAccessibilityForTesting(std::function<bool()> check) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    o.accessibility = std::move(check);
}

}  // namespace pelorin::privacy
