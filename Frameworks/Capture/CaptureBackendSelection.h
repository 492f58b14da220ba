#pragma once
// Which of the two capture engines a recording uses. The full engine (window following,
// excluded windows, system audio) needs XComposite, XFixes and MIT-SHM on the X server; the
// display engine needs none of them. A process-wide setting can force either; when it is not
// set, the environment variable PELORIN_CAPTURE_BACKEND ("full" or "display") is read, else the
// X server decides. Thread-safe; the probe opens its own short-lived X connection.
#include <optional>
#include <string>

namespace pelorin::capture {

enum class CaptureBackendKind { full, display };

struct CaptureBackendSelection {
    // XComposite, XFixes and MIT-SHM are all present on the X server.
    static bool fullCaptureSupported();
    // The forcing setting; nullopt lets the X server decide.
    static void setForcedBackend(std::optional<CaptureBackendKind> kind);
    static std::optional<CaptureBackendKind> forcedBackend();
    // The forced kind, else full when supported, else display.
    static CaptureBackendKind choose();
    static std::optional<CaptureBackendKind> kindFromText(const std::string& text);
};

}  // namespace pelorin::capture
