#pragma once
// The cursor image shown on the X screen (XFixes) and notification of its changes.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::gfx {

class XConnection;

struct CursorImage {
    int width = 0, height = 0;    // pixels
    int hotX = 0, hotY = 0;       // hot spot, pixels from the top-left corner
    uint64_t serial = 0;          // XFixes cursor serial: changes whenever the cursor changes
    std::string name;             // cursor name when the server knows one (may be empty)
    // width x height pixels, rows top-down, each 0xAARRGGBB with colour premultiplied by alpha.
    std::vector<uint32_t> argb;

    // The same pixels as bytes R, G, B, A (premultiplied), rows top-down, no padding.
    std::vector<uint8_t> rgbaPremultiplied() const;
};

// Converts XFixes' pixel array (one `unsigned long` per pixel, the 32-bit ARGB value in its low
// 32 bits) to 32-bit ARGB. Exposed for tests.
std::vector<uint32_t> argbFromLongs(const unsigned long* pixels, size_t count);

// True when the XFixes extension (version 2 or later) is present.
bool hasXFixes(XConnection& conn);
// The current cursor image (XFixesGetCursorImage).
Result<CursorImage> currentCursorImage(XConnection& conn);

// Watches cursor changes on one connection (XFixesSelectCursorInput on the root window). Poll it
// from the thread that owns the connection.
class CursorChangeWatcher {
public:
    explicit CursorChangeWatcher(XConnection& conn);
    ~CursorChangeWatcher();
    CursorChangeWatcher(const CursorChangeWatcher&) = delete;
    CursorChangeWatcher& operator=(const CursorChangeWatcher&) = delete;

    bool isActive() const { return active_; }
    // Drains the connection's pending events; true when a cursor change arrived since the last
    // call (always true on the first call, and whenever the watcher is not active).
    bool poll();
    uint64_t lastSerial() const { return lastSerial_; }

private:
    XConnection& conn_;
    bool active_ = false;
    bool first_ = true;
    int eventBase_ = 0;
    uint64_t lastSerial_ = 0;
};

}  // namespace pelorin::gfx
