/*
 * Settles the capture engine in a fixed order: a value stored by setForcedBackend, then the
 * environment variable, then a probe of the X server's extensions. The stored value is one
 * process-wide object behind a mutex, and nothing caches the outcome, so each choose() goes
 * through the order again.
 */
#include "Frameworks/Capture/CaptureBackendSelection.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

namespace pelorin::capture {
namespace {

struct Setting {
    std::mutex m;
    // Tells a stored nullopt from no call at all: after setForcedBackend(nullopt) the environment
    // variable is not read and the X server decides.
    bool set = false;
    std::optional<CaptureBackendKind> kind;
};

Setting& setting() {
    static Setting s;
    return s;
}

}  // namespace

std::optional<CaptureBackendKind> CaptureBackendSelection::kindFromText(const std::string& text) {
    if (text == "full") return CaptureBackendKind::full;
    if (text == "display") return CaptureBackendKind::display;
    return std::nullopt;
}

bool CaptureBackendSelection::fullCaptureSupported() {
    auto conn = gfx::XConnection::open();
    if (!conn) return false;
    Display* dpy = conn.value()->raw();
    int opcode = 0, event = 0, error = 0;
    for (const char* ext : {"Composite", "XFIXES", "MIT-SHM"})
        if (!XQueryExtension(dpy, ext, &opcode, &event, &error)) return false;
    return true;
}

void CaptureBackendSelection::setForcedBackend(std::optional<CaptureBackendKind> kind) {
    auto& s = setting();
    std::lock_guard lock(s.m);
    s.set = true;
    s.kind = kind;
}

std::optional<CaptureBackendKind> CaptureBackendSelection::forcedBackend() {
    auto& s = setting();
    std::lock_guard lock(s.m);
    if (s.set) return s.kind;
    const char* env = std::getenv("PELORIN_CAPTURE_BACKEND");
    // Text other than the two known words gives nullopt, as if the variable were absent.
    return env ? kindFromText(env) : std::nullopt;
}

CaptureBackendKind CaptureBackendSelection::choose() {
    if (auto forced = forcedBackend()) return *forced;
    return fullCaptureSupported() ? CaptureBackendKind::full : CaptureBackendKind::display;
}

}  // namespace pelorin::capture
