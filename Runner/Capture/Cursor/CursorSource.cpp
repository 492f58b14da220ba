/*
 * Reads displays, pointer and cursor image from an X connection that is opened on first use. Each
 * reading method goes through connect first, which replaces a lost connection and reports whether
 * one is available. When it is not, the caller gets an empty result and may simply ask again. The
 * connection, the change watcher and the cached image are shared by these calls without a lock, so
 * they must not overlap.
 */
#include "Runner/Capture/Cursor/CursorSource.h"

#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"

#include <chrono>
#include <optional>

namespace pelorin {
namespace {

class XCursorSource final : public CursorSource {
public:
    // The watcher was built on the connection, so it goes first; connect keeps the same order when
    // it drops a lost one.
    ~XCursorSource() override {
        watcher_.reset();
        conn_.reset();
    }

    std::optional<Layout> readLayout() override {
        if (!connect()) return std::nullopt;
        auto displays = gfx::queryDisplays(*conn_);
        if (!displays) return std::nullopt;
        Layout l;
        l.displays = std::move(displays).value();
        l.space = gfx::coordinateSpaceFor(l.displays);
        return l;
    }

    std::optional<gfx::Point> pointerRootPixels() override {
        if (!connect()) return std::nullopt;
        auto p = gfx::queryPointer(*conn_);
        if (!p) return std::nullopt;
        return p.value();
    }

    std::shared_ptr<const gfx::CursorImage> currentCursor() override {
        if (!connect()) return nullptr;
        // Without a watcher nothing reports changes, so the image is fetched on each call.
        if (!cached_ || !watcher_ || watcher_->poll()) {
            auto img = gfx::currentCursorImage(*conn_);
            if (!img) {
                // An empty cache forces a new fetch next time, even if poll then reports no
                // change.
                cached_.reset();
                return nullptr;
            }
            cached_ = std::make_shared<const gfx::CursorImage>(std::move(img).value());
        }
        return cached_;
    }

    bool accessibilityTrusted() override { return connect() && gfx::hasXTest(*conn_); }

private:
    bool connect() {
        if (conn_ && conn_->isLost()) {
            watcher_.reset();
            conn_.reset();
            cached_.reset();
        }
        if (!conn_) {
            // At most one attempt a second while X cannot be reached (the sampler ticks at 60 Hz).
            auto now = std::chrono::steady_clock::now();
            if (lastAttempt_ && now - *lastAttempt_ < std::chrono::seconds(1)) return false;
            lastAttempt_ = now;
            auto c = gfx::XConnection::open();
            if (!c) return false;
            // Clearing the time after a success lets a later loss be followed by an immediate
            // first attempt.
            lastAttempt_.reset();
            conn_ = std::move(c).value();
            watcher_ = std::make_unique<gfx::CursorChangeWatcher>(*conn_);
            if (!watcher_->isActive()) watcher_.reset();
        }
        return true;
    }

    std::unique_ptr<gfx::XConnection> conn_;
    std::unique_ptr<gfx::CursorChangeWatcher> watcher_;
    std::shared_ptr<const gfx::CursorImage> cached_;
    std::optional<std::chrono::steady_clock::time_point> lastAttempt_;
};

}  // namespace

std::shared_ptr<CursorSource> makeXCursorSource() { return std::make_shared<XCursorSource>(); }

}  // namespace pelorin
