#pragma once
// One X connection per thread, and scoped error traps.
//
// - XConnection opens a Display (by $DISPLAY or a given name) and closes it in its destructor.
//   Each thread that talks to X uses its own connection (XConnection::forCurrentThread()), never
//   Qt's. A broken connection (server gone, socket closed) never ends the process: the connection
//   is marked lost and every later call through this module answers an error value.
// - XErrorTrap records the X protocol errors that arrive on its connection while it is alive
//   (on the thread that created it). A process-wide handler is installed the first time a trap
//   is made; errors that arrive with no trap in place are counted and ignored: no X error ends
//   the process.
//
// This header does not include Xlib: `_XDisplay*` is Xlib's `Display*`.
#include "Frameworks/Foundation/Result.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace pelorin::gfx {

struct XErrorRecord {
    int errorCode = 0;        // BadWindow, BadMatch, ...
    int requestCode = 0;      // major opcode of the failed request
    int minorCode = 0;
    unsigned long resourceID = 0;
    unsigned long serial = 0;
    std::string text;         // XGetErrorText
};

class XConnection {
public:
    // Opens the display `name`, or $DISPLAY when empty. Error domain "X11".
    static Result<std::unique_ptr<XConnection>> open(const std::string& name = {});
    // The calling thread's own connection, opened on first use and reopened after it was lost.
    // nullptr when no display can be opened. Closed when the thread ends.
    static XConnection* forCurrentThread();

    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    _XDisplay* raw() const { return dpy_; }
    unsigned long rootWindow() const { return root_; }
    int screenNumber() const { return screen_; }
    const std::string& displayName() const { return name_; }

    // True once the connection broke; nothing may be done with it but destroying it.
    bool isLost() const { return lost_.load(); }
    // The error value that stands for a lost connection (domain "X11", code -1).
    static Error lostError();
    // XSync; an error when the connection is (or becomes) lost.
    Status sync();
    // XFlush.
    void flush();

    // Number of X errors that arrived on any connection with no trap in place (diagnostics).
    static uint64_t untrappedErrorCount();

    // Closes the socket under the connection so that the next request fails as a lost
    // connection. For tests of the lost-connection path.
    void breakConnectionForTesting();

private:
    XConnection() = default;
    static void onIOErrorExit(_XDisplay* dpy, void* self);

    _XDisplay* dpy_ = nullptr;
    unsigned long root_ = 0;
    int screen_ = 0;
    std::string name_;
    std::atomic<bool> lost_{false};
};

// RAII: traps X errors of one connection on the current thread. Traps nest.
class XErrorTrap {
public:
    explicit XErrorTrap(XConnection& connection);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Syncs with the server (so that errors of requests already sent arrive; no round trip when
    // the last request sent was already answered) and tells whether any error arrived since the
    // trap was made or last cleared, or the connection was lost.
    bool failed();
    // The recorded errors (after a sync).
    const std::vector<XErrorRecord>& errors();
    void clear() { errors_.clear(); }
    // An Error value describing the first recorded error (or the lost connection), prefixed by `what`.
    Error error(const std::string& what);

    // Called by the process-wide handler.
    void record(XErrorRecord r) { errors_.push_back(std::move(r)); }
    _XDisplay* display() const { return conn_.raw(); }

private:
    XConnection& conn_;
    std::vector<XErrorRecord> errors_;
};

}  // namespace pelorin::gfx
