/*
 * Samples the pointer about 60 times a second and saves the positions, relative to the captured
 * rectangle, with the cursor images as a sidecar. start() creates a Session and a timer; each tick
 * runs sample() on the serial queue, which sets the session up if needed, stores a stamped frame
 * and, through spriteFor(), a sprite for each new cursor image. Frames and sprites are shared with
 * the calling threads under lock_, while the layout and the journal belong to the queue alone.
 * stop() copies the samples and queues the save, where applyTimeZero() turns stamps into movie
 * times. journalTo() has to come before the start() it is meant for.
 */
#include "Runner/Capture/Cursor/CursorRecorder.h"

#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Logging/LogFormat.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

namespace pelorin {
namespace {

constexpr const char* kCategory = "CursorRecorder";
constexpr std::chrono::nanoseconds kInterval{16'666'667};  // 1/60 s

std::string pair(double a, double b) { return logDecimal(a) + ", " + logDecimal(b); }

// Spreads the keys over the buckets; width and height are mixed in on top of the content hash.
struct SpriteKeyHash {
    size_t operator()(const CursorRecorder::SpriteKey& k) const {
        uint64_t h = k.hash;
        h ^= uint64_t(k.width) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= uint64_t(k.height) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

}  // namespace

// Everything that belongs to one recording. It is held by shared_ptr, so a tick or a queued save
// keeps its own session while start() puts a new one in place. Fields of the queue-only group need
// no lock but must not be touched from another thread.
struct CursorRecorder::Session {
    // Set at start, read-only afterwards.
    DisplayID displayID = 0;
    // No value means the whole display.
    std::optional<gfx::Rect> requestedRect;
    RectSpace rectSpace = RectSpace::global;
    double rasterScale = 1.0;
    int64_t startNanos = 0;

    // Queue-only state.
    bool configured = false;
    gfx::Rect baseRect;
    gfx::CoordinateSpace space;
    bool didLogRasterShape = false;
    std::unordered_map<uint64_t, int64_t> spriteBySerial;  // XFixes serial -> sprite id
    int64_t lastSpriteID = -1;                              // sprite of the last image read
    std::optional<std::string> journalPath;
    std::optional<CursorJournal> journal;                   // opened at the first tick
    // Keeps the z record to one per journal, since sample() sees the time zero again on each later
    // tick.
    bool zeroJournaled = false;

    // Guarded by CursorRecorder::lock_.
    std::optional<int64_t> timeZeroNanos;
    std::optional<gfx::Rect> movedRect;  // a followed window's new frame, taken by the next sample
    std::vector<std::pair<int64_t, CursorFrame>> frames;  // (monotonic nanos, frame with t unset)
    std::vector<CursorSprite> sprites;
    std::unordered_map<SpriteKey, int64_t, SpriteKeyHash> spriteIndexByKey;
};

// A null source selects the X one. Instances have to live in a shared_ptr, because start() takes a
// weak pointer to itself.
std::shared_ptr<CursorRecorder> CursorRecorder::create(std::shared_ptr<CursorSource> source) {
    if (!source) source = makeXCursorSource();
    return std::shared_ptr<CursorRecorder>(new CursorRecorder(std::move(source)));
}

CursorRecorder::CursorRecorder(std::shared_ptr<CursorSource> source)
    : source_(std::move(source)), queue_(std::make_unique<foundation::SerialQueue>("com.pelorin.cursor")) {}

// The timer goes before the queue it fires on, so no new tick is posted while the queue drains.
CursorRecorder::~CursorRecorder() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (timer_) timer_->cancel();
    }
    timer_.reset();
    // The queue drains pending work (a save still runs) and joins its thread. The source is
    // released after that, so the queue never sees it gone.
    queue_.reset();
}

// Limits the scale to 0.1..8: 0 becomes 0.1 and 20 becomes 8. The negated test is what catches
// NaN, for which each ordinary comparison is false.
double CursorRecorder::clampRasterScale(double scale) {
    if (!(scale >= 0.1)) scale = 0.1;  // NaN too
    return std::min(scale, 8.0);
}

bool CursorRecorder::isRecording() const {
    std::lock_guard<std::mutex> g(lock_);
    return running_;
}

// Area rectangles are relative to their display, the other modes' rectangles are global, so the
// mode decides how the rectangle is read.
void CursorRecorder::start(const CaptureTarget& target, double rasterScale, std::optional<int64_t> timeZeroNanos) {
    RectSpace space = target.mode == DisplayTargetMode::areaRecording ? RectSpace::displayLocal : RectSpace::global;
    start(target.displayID, target.cropRect, rasterScale, space, timeZeroNanos);
}

// Can be called while a recording runs: the old timer is cancelled and the old session dropped
// without being saved. The display layout is not read here but at the first tick, on the queue.
void CursorRecorder::start(DisplayID displayID, std::optional<gfx::Rect> captureRect, double rasterScale,
                           RectSpace space, std::optional<int64_t> timeZeroNanos) {
    auto s = std::make_shared<Session>();
    s->displayID = displayID;
    s->requestedRect = captureRect;
    s->rectSpace = space;
    s->rasterScale = clampRasterScale(rasterScale);
    s->timeZeroNanos = timeZeroNanos;
    s->startNanos = foundation::Clock::monotonicNanos();

    std::lock_guard<std::mutex> g(lock_);
    // Taking the path out makes it count for this start only; the next recording needs its own
    // journalTo() call.
    s->journalPath = std::exchange(nextJournalPath_, std::nullopt);
    if (timer_) timer_->cancel();
    session_ = s;  // empties frames, sprites and keys: the new session starts with none
    running_ = true;
    timer_ = std::make_unique<foundation::DispatchTimer>(*queue_);
    // A strong pointer here would form a cycle, with the recorder owning the timer and the timer's
    // function owning the recorder.
    std::weak_ptr<CursorRecorder> weak = weak_from_this();
    timer_->start(std::chrono::nanoseconds::zero(), kInterval, [weak] {
        if (auto self = weak.lock()) self->sample();
    });
}

void CursorRecorder::journalTo(const std::string& journalPath) {
    std::lock_guard<std::mutex> g(lock_);
    nextJournalPath_ = journalPath;
}

// The first value wins: a time zero given to start() or set earlier is kept. Calls before start()
// or after stop() are ignored.
void CursorRecorder::setTimeZero(int64_t monotonicNanos) {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_ || !session_ || session_->timeZeroNanos) return;
    session_->timeZeroNanos = monotonicNanos;
}

// Only leaves the rectangle for the queue to pick up. Several moves between two ticks leave just
// the latest one.
void CursorRecorder::updateCaptureRect(const gfx::Rect& globalRect) {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_ || !session_) return;
    session_->movedRect = globalRect;
}

// Gives the captured rectangle in global space. An unknown display falls back to the main one, and
// displayFound tells about the first lookup, not the fallback. With no displays at all the frame
// is an empty rectangle. A global rectangle is returned as it is, whichever display was found.
gfx::Rect CursorRecorder::resolveCaptureRect(DisplayID displayID, const std::optional<gfx::Rect>& rect,
                                             RectSpace space, const CursorSource::Layout& layout,
                                             bool* displayFound) {
    auto display = gfx::displayWithID(layout.displays, displayID);
    if (displayFound) *displayFound = display.has_value();
    if (!display) display = gfx::mainDisplay(layout.displays);
    gfx::Rect frameRoot = display ? display->frame : gfx::Rect{};
    if (!rect) return layout.space.rootToGlobal(frameRoot);
    if (space == RectSpace::global) return *rect;
    return layout.space.localToGlobal(*rect, frameRoot);
}

// Runs on the queue from sample(), tick after tick until the layout can be read. Until then no
// frames are recorded and no journal exists.
void CursorRecorder::configure(Session& s) {
    auto layout = source_->readLayout();
    if (!layout) return;  // try again at the next tick
    bool found = false;
    s.baseRect = resolveCaptureRect(s.displayID, s.requestedRect, s.rectSpace, *layout, &found);
    s.space = layout->space;
    s.configured = true;
    if (s.journalPath) {
        // The journal gets the time of start(), not of this tick, so read() falls back to the same
        // zero as stop() does. If it cannot be created, the recording goes on without one.
        s.journal = CursorJournal::create(*s.journalPath, s.startNanos);
        if (!s.journal) NativeLogger::warning(kCategory, "Cannot write the cursor journal", {{"path", *s.journalPath}});
    }
    // A global rectangle does not depend on the display, so a missing display matters only in the
    // other cases.
    if (!found && (!s.requestedRect || s.rectSpace == RectSpace::displayLocal)) {
        NativeLogger::warning(kCategory, "Display not found; using the main display",
                              {{"displayID", static_cast<unsigned>(s.displayID)}});
    }
    NativeLogger::debug(kCategory, "Started",
                        {{"displayID", static_cast<unsigned>(s.displayID)},
                         {"baseRect", logRectText(s.baseRect)},
                         {"cursorRasterScale", s.rasterScale}});
    NativeLogger::debug(kCategory, "AXIsProcessTrusted check", {{"trusted", source_->accessibilityTrusted()}});
}

// One tick on the queue. The lock is taken in short stretches and never held during calls to the
// source, logging or file writes, so callers of start() and stop() do not wait for those.
void CursorRecorder::sample() {
    std::shared_ptr<Session> s;
    {
        // The copied pointer keeps the session alive for the whole tick, even if start() replaces
        // it meanwhile.
        std::lock_guard<std::mutex> g(lock_);
        if (!running_) return;
        s = session_;
    }
    if (!s) return;
    if (!s->configured) {
        configure(*s);
        if (!s->configured) return;
    }
    {
        // Done after configure(), so a move reported before the first tick replaces the rectangle
        // resolved from the start settings.
        std::lock_guard<std::mutex> g(lock_);
        if (s->movedRect) {
            s->baseRect = *s->movedRect;
            s->movedRect.reset();
        }
    }
    const int64_t now = foundation::Clock::monotonicNanos();
    auto root = source_->pointerRootPixels();
    if (!root) return;
    const gfx::Point loc = s->space.rootToGlobal(*root);
    const gfx::Rect& base = s->baseRect;
    const double relX = loc.x - base.x, relY = loc.y - base.y;
    // Positions are fractions of the captured rectangle: with base.x 100 and width 800, a pointer
    // at 500 gives 400 / 800 = 0.5. A size below 1 counts as 1, which avoids dividing by zero.
    const double x = relX / (base.width < 1 ? 1.0 : base.width);
    const double y = relY / (base.height < 1 ? 1.0 : base.height);

    size_t count;
    {
        std::lock_guard<std::mutex> g(lock_);
        count = s->frames.size();
    }
    // Logs the first sample and then each 60th, about once a second.
    if (count % 60 == 0) {
        char n[64];
        std::snprintf(n, sizeof n, "%.3f, %.3f", x, y);
        NativeLogger::debug(kCategory, "Frame Stats",
                            {{"loc", pair(loc.x, loc.y)},
                             {"rel", pair(relX, relY)},
                             {"n", std::string(n)},
                             {"frameCount", static_cast<long long>(count)}});
    }

    // Both edges count as inside. Outside, the frame is still stored with its real position, such
    // as x = 1.2, but with sprite -1.
    const bool inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;  // NaN is outside
    int64_t spriteID = -1;
    if (inside) {
        // An image that cannot be read (X often refuses it right after a shape change) keeps
        // the sprite of the last one read: the position is recorded on every tick.
        auto image = source_->currentCursor();
        // The size check keeps rasterize() from being handed a buffer that does not match the
        // stated width and height.
        if (image && image->width > 0 && image->height > 0 &&
            image->argb.size() == size_t(image->width) * size_t(image->height))
            s->lastSpriteID = spriteFor(*s, *image);
        spriteID = s->lastSpriteID;
    }
    std::optional<int64_t> zero;
    {
        std::lock_guard<std::mutex> g(lock_);
        // t stays 0 for now: the time zero may still be unknown, so the stamp is kept and
        // applyTimeZero() works out t later.
        s->frames.emplace_back(now, CursorFrame{0, x, y, spriteID});
        zero = s->timeZeroNanos;
    }
    if (s->journal) {
        // The time zero may arrive after many samples. Its record can then follow their lines,
        // because read() applies it only after the whole file has been parsed.
        if (zero && !s->zeroJournaled) {
            s->journal->timeZero(*zero);
            s->zeroJournaled = true;
        }
        s->journal->frame(now, CursorFrame{0, x, y, spriteID});
    }
}

// Returns the sprite id for a cursor image, trying the cheap way first: a known serial needs no
// pixel work. Otherwise the image is scaled and looked up by content, so the same picture under a
// new serial reuses its sprite. Serial 0 is not cached and takes the long way each time.
int64_t CursorRecorder::spriteFor(Session& s, const gfx::CursorImage& image) {
    if (image.serial != 0) {
        if (auto it = s.spriteBySerial.find(image.serial); it != s.spriteBySerial.end()) return it->second;
    }
    // Device pixels become logical size, then raster size: a 48 pixel image at display scale 2 and
    // raster scale 1.5 gives 48 / 2 * 1.5 = 36 pixels, and a hotspot at 10 moves to 7.5. The
    // maximum keeps a tiny cursor from rounding to 0 pixels.
    const double pointScale = s.space.scale > 0 ? s.space.scale : 1.0;
    const double logicalW = image.width / pointScale, logicalH = image.height / pointScale;
    const int64_t w = std::max<int64_t>(1, std::lround(logicalW * s.rasterScale));
    const int64_t h = std::max<int64_t>(1, std::lround(logicalH * s.rasterScale));
    const double hotX = image.hotX / pointScale * s.rasterScale;
    const double hotY = image.hotY / pointScale * s.rasterScale;
    if (!s.didLogRasterShape) {
        s.didLogRasterShape = true;
        NativeLogger::debug(kCategory, "Cursor rasterized",
                            {{"logical_w", logicalW},
                             {"logical_h", logicalH},
                             {"rasterScale", s.rasterScale},
                             {"target_w", static_cast<long long>(w)},
                             {"target_h", static_cast<long long>(h)},
                             {"hotspotX", hotX},
                             {"hotspotY", hotY}});
    }
    // Rasterised outside the lock; the lock is taken to add the sprite and its key.
    std::vector<uint8_t> pixels = rasterize(image, int(w), int(h));
    // Has to be computed before the pixels are moved into the sprite below.
    SpriteKey key = spriteKey(w, h, hotX, hotY, pixels);
    int64_t id;
    std::optional<CursorSprite> added;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (auto it = s.spriteIndexByKey.find(key); it != s.spriteIndexByKey.end()) {
            id = it->second;
        } else {
            // The id is the index in the list, and sprites are not removed during a session, so
            // ids stay valid.
            id = int64_t(s.sprites.size());
            s.sprites.push_back(CursorSprite{id, w, h, hotX, hotY, std::move(pixels)});
            s.spriteIndexByKey.emplace(key, id);
            // The copy lets the slow journal write happen after the lock is released.
            if (s.journal) added = s.sprites.back();
        }
    }
    // Written before sample() writes the frame that names this id, the order read() relies on.
    if (added) s.journal->sprite(*added);
    if (image.serial != 0) s.spriteBySerial[image.serial] = id;
    return id;
}

// Hashes pixels, size and hotspot into one key, so a sprite's pixels need not be compared with
// those of each earlier sprite. The hotspot counts in whole pixels only: 7.2 and 7.9 give the same
// key.
CursorRecorder::SpriteKey CursorRecorder::spriteKey(int64_t width, int64_t height, double hotspotX, double hotspotY,
                                                    const std::vector<uint8_t>& pixels) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a 64
    // Feeds a 64-bit value in as eight bytes, lowest first.
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (i * 8)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (uint8_t b : pixels) {
        h ^= b;
        h *= 1099511628211ull;
    }
    mix(uint64_t(width));
    mix(uint64_t(height));
    mix(uint64_t(int64_t(hotspotX)));
    mix(uint64_t(int64_t(hotspotY)));
    return SpriteKey{width, height, h};
}

// Scales premultiplied ARGB words to width x height as RGBA bytes. The result has width * height *
// 4 bytes for positive sizes; if the source is empty or its buffer does not match its size, these
// are all zero, which is fully transparent.
std::vector<uint8_t> CursorRecorder::rasterize(const gfx::CursorImage& image, int width, int height) {
    std::vector<uint8_t> out(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4, 0);
    const int sw = image.width, sh = image.height;
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0 || image.argb.size() != size_t(sw) * size_t(sh)) return out;
    // Channels 0 to 3 are red, green, blue and alpha, the byte order of the output.
    auto channel = [&](int px, int py, int c) -> double {
        uint32_t p = image.argb[size_t(py) * size_t(sw) + size_t(px)];
        switch (c) {
            case 0: return double((p >> 16) & 0xFF);
            case 1: return double((p >> 8) & 0xFF);
            case 2: return double(p & 0xFF);
            default: return double(p >> 24);
        }
    };
    // At equal size the pixels are copied without any filtering, so the cursor stays sharp.
    if (width == sw && height == sh) {
        auto bytes = image.rgbaPremultiplied();
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return out;
    }
    // Source pixels per target pixel: 48 scaled to 36 gives 1.33, 24 scaled to 48 gives 0.5.
    // Shrinking on either axis selects the box filter for both.
    const double fx = double(sw) / width, fy = double(sh) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            if (fx > 1 || fy > 1) {
                // Downscale: average the source pixels the target pixel covers (box filter).
                int x0 = int(std::floor(x * fx)), x1 = std::max(x0 + 1, int(std::ceil((x + 1) * fx)));
                // From 48 to 36, target pixel 1 spans 1.33 to 2.67, so source pixels 1 and 2 are
                // averaged with equal weight. The lower bound of one pixel matters when this axis
                // is not shrinking; the limits below keep a rounded-up end inside the image.
                int y0 = int(std::floor(y * fy)), y1 = std::max(y0 + 1, int(std::ceil((y + 1) * fy)));
                x1 = std::min(x1, sw);
                y1 = std::min(y1, sh);
                int n = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx, ++n)
                        for (int c = 0; c < 4; ++c) acc[c] += channel(xx, yy, c);
                for (double& a : acc) a /= std::max(n, 1);
            } else {
                // Upscale: bilinear on premultiplied values.
                double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, double(sw - 1));
                // Pixel centres are lined up, hence the halves: from 2 to 4 pixels, target 1 maps
                // to 1.5 * 0.5 - 0.5 = 0.25. Target 0 would give -0.25 and is clamped to the edge.
                double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(sh - 1));
                int x0 = int(sx), y0 = int(sy);
                // On the last row or column the neighbour is the pixel itself, so nothing is read
                // past the end.
                int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                double ax = sx - x0, ay = sy - y0;
                for (int c = 0; c < 4; ++c) {
                    double top = channel(x0, y0, c) * (1 - ax) + channel(x1, y0, c) * ax;
                    double bottom = channel(x0, y1, c) * (1 - ax) + channel(x1, y1, c) * ax;
                    acc[c] = top * (1 - ay) + bottom * ay;
                }
            }
            uint8_t* o = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Alpha comes first because it is the upper limit for the three colours.
            uint8_t a = uint8_t(std::clamp(std::lround(acc[3]), 0l, 255l));
            o[3] = a;
            for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::clamp(std::lround(acc[c]), 0l, long(a)));  // stay premultiplied
        }
    }
    return out;
}

// Turns stamps into seconds from zeroNanos and expects them in time order. Of the frames before
// zero only the last is kept, as the position at time 0. With zero at 100 ms, stamps 90, 95 and
// 110 ms give the 95 ms position at t = 0 and the 110 ms one at t = 0.01. No frames in, none out.
std::vector<CursorFrame> CursorRecorder::applyTimeZero(const std::vector<std::pair<int64_t, CursorFrame>>& stamped,
                                                       int64_t zeroNanos) {
    std::vector<CursorFrame> out;
    out.reserve(stamped.size());
    std::optional<CursorFrame> lastBefore;
    for (const auto& [nanos, frame] : stamped) {
        CursorFrame f = frame;
        if (nanos < zeroNanos) {
            f.t = 0;
            lastBefore = f;
            continue;
        }
        if (lastBefore) {
            out.push_back(*lastBefore);
            lastBefore.reset();
        }
        f.t = double(nanos - zeroNanos) / 1e9;
        out.push_back(f);
    }
    // Reached with a value only if no frame came at or after zero; the pointer's last position is
    // then the whole result.
    if (lastBefore) out.push_back(*lastBefore);
    // Sampling began after the first video frame: the first position known stands for time 0
    // too, so the pointer is known from the movie's first frame on.
    if (!out.empty() && out.front().t > 0) {
        CursorFrame first = out.front();
        first.t = 0;
        out.insert(out.begin(), first);
    }
    return out;
}

// Stops the ticks and saves in the background; the call returns before the file is written. The
// samples are copied under the lock, so a tick still under way cannot change what is saved.
void CursorRecorder::stop(const std::string& sidecarPath, std::function<void()> completion) {
    std::vector<std::pair<int64_t, CursorFrame>> frames;
    std::vector<CursorSprite> sprites;
    int64_t zero = 0;
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (timer_) timer_->cancel();
        timer_.reset();
        running_ = false;
        if (session_) {
            frames = session_->frames;
            sprites = session_->sprites;
            // Without a first video frame's time, times count from start().
            zero = session_->timeZeroNanos.value_or(session_->startNanos);
            session = session_;
        }
    }
    NativeLogger::debug(kCategory, "Stopping",
                        {{"frames", static_cast<long long>(frames.size())},
                         {"sprites", static_cast<long long>(sprites.size())}});
    // The save runs on the queue, behind ticks already there, because the journal may only be used
    // there. It holds the session and its own copies, so a new start() does not disturb it.
    queue_->async([frames = std::move(frames), sprites = std::move(sprites), zero, sidecarPath, session,
                   completion = std::move(completion)]() mutable {
        CursorRecording recording;
        recording.sprites = std::move(sprites);
        recording.frames = applyTimeZero(frames, zero);
        auto written = CursorSidecar::write(sidecarPath, recording);
        if (written) {
            NativeLogger::info(kCategory, "Saved cursor recording", {{"path", sidecarPath}});
            // Deleted only after the sidecar is written, so the samples are in at least one of the
            // two files.
            if (session && session->journal) session->journal->discard();
        } else if (session && session->journal) {
            // Not lost: the journal keeps the samples and becomes the sidecar later, also in
            // another process, so it is no longer held open and marked.
            NativeLogger::warning(kCategory, "Failed to save cursor recording; its journal keeps the samples",
                                  {{"error", written.error().description}});
            session->journal->close();
        } else {
            NativeLogger::log("ERROR", kCategory, "Failed to save cursor recording",
                              {{"error", written.error().description}});
        }
        // Called on the main thread after success and failure alike; it is not told which.
        if (completion) foundation::MainQueue::async(std::move(completion));
    });
}

}  // namespace pelorin
