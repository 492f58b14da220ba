#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xlib.h>
#undef Status  // Xlib's macro; pelorin::Status is meant below

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>

namespace pelorin::gfx {
namespace {

std::atomic<uint64_t> gUntrapped{0};

// The traps of the current thread, innermost last.
std::vector<XErrorTrap*>& trapStack() {
    thread_local std::vector<XErrorTrap*> stack;
    return stack;
}

// Waits for the server to answer every request sent so far, so that their errors have arrived.
// Nothing to wait for when the last request sent was already answered (a reply read after it):
// a round trip the X server would otherwise pay on every trapped grab.
void syncUnlessAnswered(Display* dpy) {
    if (LastKnownRequestProcessed(dpy) != NextRequest(dpy) - 1) XSync(dpy, False);
}

int trappingErrorHandler(Display* dpy, XErrorEvent* ev) {
    auto& stack = trapStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->display() == dpy) {
            XErrorRecord r;
            r.errorCode = ev->error_code;
            r.requestCode = ev->request_code;
            r.minorCode = ev->minor_code;
            r.resourceID = ev->resourceid;
            r.serial = ev->serial;
            char buf[256] = {0};
            XGetErrorText(dpy, ev->error_code, buf, sizeof buf - 1);
            r.text = buf;
            (*it)->record(std::move(r));
            return 0;
        }
    }
    gUntrapped.fetch_add(1);
    return 0;  // ignored: an X error never ends the process
}

int quietIOErrorHandler(Display*) { return 0; }

// Installs the handler; re-installs it when someone (Qt's xcb plugin, for one) replaced it.
void ensureErrorHandler() {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    XErrorHandler previous = XSetErrorHandler(trappingErrorHandler);
    (void)previous;
}

}  // namespace

Result<std::unique_ptr<XConnection>> XConnection::open(const std::string& name) {
    static std::once_flag ioOnce;
    std::call_once(ioOnce, [] {
        // Xlib's default I/O error function only prints; the exit happens in the per-display exit
        // handler, which we replace below. Keep the global one quiet but harmless.
        if (std::getenv("PELORIN_X_IO_VERBOSE") == nullptr) XSetIOErrorHandler(quietIOErrorHandler);
    });
    ensureErrorHandler();
    const char* n = name.empty() ? nullptr : name.c_str();
    Display* dpy = XOpenDisplay(n);
    if (!dpy) {
        const char* env = std::getenv("DISPLAY");
        std::string shown = n ? name : (env ? env : "(unset)");
        return Error{"X11", 1, "Cannot open X display " + shown};
    }
    std::unique_ptr<XConnection> c(new XConnection());
    c->dpy_ = dpy;
    c->screen_ = DefaultScreen(dpy);
    c->root_ = RootWindow(dpy, c->screen_);
    c->name_ = DisplayString(dpy);
    XSetIOErrorExitHandler(dpy, &XConnection::onIOErrorExit, c.get());
    return c;
}

void XConnection::onIOErrorExit(_XDisplay*, void* self) {
    // Returning from here keeps the process alive; Xlib marks the display dead and fails calls.
    static_cast<XConnection*>(self)->lost_.store(true);
}

XConnection* XConnection::forCurrentThread() {
    thread_local std::unique_ptr<XConnection> conn;
    if (conn && conn->isLost()) conn.reset();
    if (!conn) {
        auto opened = open();
        if (!opened) return nullptr;
        conn = std::move(opened).value();
    }
    return conn.get();
}

XConnection::~XConnection() {
    if (dpy_) XCloseDisplay(dpy_);
}

Error XConnection::lostError() { return Error{"X11", -1, "The X connection was lost"}; }

Status XConnection::sync() {
    if (isLost()) return lostError();
    XSync(dpy_, False);
    if (isLost()) return lostError();
    return okStatus();
}

void XConnection::flush() {
    if (!isLost()) XFlush(dpy_);
}

uint64_t XConnection::untrappedErrorCount() { return gUntrapped.load(); }

void XConnection::breakConnectionForTesting() {
    if (dpy_) ::shutdown(ConnectionNumber(dpy_), SHUT_RDWR);
}

XErrorTrap::XErrorTrap(XConnection& connection) : conn_(connection) {
    ensureErrorHandler();
    trapStack().push_back(this);
}

XErrorTrap::~XErrorTrap() {
    if (!conn_.isLost()) syncUnlessAnswered(conn_.raw());  // errors of our requests land in this trap
    auto& stack = trapStack();
    auto it = std::find(stack.begin(), stack.end(), this);
    if (it != stack.end()) stack.erase(it);
}

bool XErrorTrap::failed() {
    if (!conn_.isLost()) syncUnlessAnswered(conn_.raw());
    return conn_.isLost() || !errors_.empty();
}

const std::vector<XErrorRecord>& XErrorTrap::errors() {
    if (!conn_.isLost()) syncUnlessAnswered(conn_.raw());
    return errors_;
}

Error XErrorTrap::error(const std::string& what) {
    if (conn_.isLost()) {
        Error e = XConnection::lostError();
        e.description = what + ": " + e.description;
        return e;
    }
    if (errors_.empty()) return Error{"X11", 0, what};
    const auto& r = errors_.front();
    return Error{"X11", r.errorCode,
                 what + ": " + r.text + " (request " + std::to_string(r.requestCode) + "." +
                     std::to_string(r.minorCode) + ", resource " + std::to_string(r.resourceID) + ")"};
}

}  // namespace pelorin::gfx
