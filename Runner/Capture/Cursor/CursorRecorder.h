#pragma once
// The cursor recorder: samples the pointer sixty times a second on its own serial queue
// "com.pelorin.cursor" while a recording runs and, at stop, writes the cursor sidecar
// beside the movie. Log category "CursorRecorder".
//
// On purpose:
// - Sprites are de-duplicated by their image: the key is the pixel size plus a hash of the
//   rasterised pixels and the hot spot (X has many cursors of one size and hot spot).
// - The capture rectangle may be given display-local (an area target's crop) and is converted to
//   the recorder's global top-left space through Frameworks/Graphics/Coordinates.h, using the
//   display's current frame; start(const CaptureTarget&, ...) picks the right space itself.
// - The sidecar is written atomically (temporary file in the same folder, then rename).
// - Crash-safe: given a journal path (journalTo, before start), every sample and sprite is also
//   appended to that journal as it is taken (CursorJournal); the journal is deleted once the
//   sidecar is written, so one left behind belongs to a recording that never stopped.
// - One clock: samples are stamped with Clock::monotonicNanos(). Time zero is the first video
//   frame's monotonic timestamp, given by the backend (at start or later with setTimeZero); until
//   it is known the recorder's start time stands in, and a recording that never gets one keeps
//   the start time as zero. Samples taken before time zero are dropped at
//   save, except the latest of them, which is kept with t = 0 so the pointer is known from the
//   first video frame on; when sampling began after time zero, the first sample is also
//   written at t = 0.
// - A position is recorded on every tick; a cursor image that cannot be read keeps the sprite of
//   the last image that could be (-1 before any was read).
// - there is no process-activity throttling to hold off on X; the accessibility check logs whether XTest
//   is present.
//
// How a capture backend drives it (any thread; all calls return at once):
//   recorder_ = CursorRecorder::create();                          // once, kept for the backend's life
//   // when the movie starts recording:
//   recorder_->journalTo(CursorJournal::journalPath(movieURL));    // optional, for this recording
//   recorder_->start(config.target, rasterScale, firstFrameNanos); // area crop = display-local,
//                                                                  // window crop = global top-left,
//                                                                  // no crop = whole display
//   //   (or explicitly: start(displayID, crop, rasterScale, RectSpace::displayLocal, firstFrameNanos))
//   // when the first video frame is stamped (if it was not known at start):
//   recorder_->setTimeZero(frame.monotonicNanos);                  // Clock::monotonicNanos() units
//   // when the movie has finished:
//   recorder_->stop(CursorSidecar::sidecarPath(movieURL), [weak] { /* main thread */ });
#include "Frameworks/Foundation/DispatchTimer.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Graphics/CursorImage.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Cursor/CursorSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelorin {

class CursorRecorder : public std::enable_shared_from_this<CursorRecorder> {
public:
    // What the capture rectangle given at start is relative to.
    enum class RectSpace {
        global,        // global top-left points (origin: top-left of the primary display)
        displayLocal,  // points from the top-left corner of the recorded display
    };

    // One recorder per backend, reused for each of its recordings. `source` defaults to X.
    static std::shared_ptr<CursorRecorder> create(std::shared_ptr<CursorSource> source = nullptr);
    ~CursorRecorder();
    CursorRecorder(const CursorRecorder&) = delete;
    CursorRecorder& operator=(const CursorRecorder&) = delete;

    // Starts sampling (returns at once; the first sample is taken at once on the queue).
    // `captureRect` absent: the display's full frame. `rasterScale` is clamped to [0.1, 8].
    // `timeZeroNanos`: the first video frame's monotonic timestamp when already known.
    void start(DisplayID displayID, std::optional<gfx::Rect> captureRect, double rasterScale,
               RectSpace space = RectSpace::global, std::optional<int64_t> timeZeroNanos = std::nullopt);
    // From a capture target: an area target's crop is display-local, a window target's crop is
    // global top-left, no crop is the whole display.
    void start(const CaptureTarget& target, double rasterScale, std::optional<int64_t> timeZeroNanos = std::nullopt);
    // Journals the next recording's samples into `journalPath` as they are taken.
    void journalTo(const std::string& journalPath);
    // The first video frame's monotonic timestamp (Clock::monotonicNanos() units). The first call
    // after a start counts; later calls and calls while not recording are ignored.
    void setTimeZero(int64_t monotonicNanos);

    // Moves the capture rectangle (global top-left points) from the next sample on: a followed
    // window's frame. Ignored while not recording.
    void updateCaptureRect(const gfx::Rect& globalRect);

    // Ends sampling and writes the sidecar to `sidecarPath` on the queue; `completion` runs on the
    // main queue after the write succeeded or failed.
    void stop(const std::string& sidecarPath, std::function<void()> completion);

    bool isRecording() const;

    // --- pure helpers, exposed for tests ---
    static double clampRasterScale(double scale);
    // The capture rectangle in global top-left points; the main display's frame stands in for a
    // display that is not in the layout.
    static gfx::Rect resolveCaptureRect(DisplayID displayID, const std::optional<gfx::Rect>& rect, RectSpace space,
                                        const CursorSource::Layout& layout, bool* displayFound = nullptr);
    // Scales a cursor image (premultiplied ARGB) to width x height RGBA premultiplied bytes.
    static std::vector<uint8_t> rasterize(const gfx::CursorImage& image, int width, int height);
    // Sample times: seconds from time zero, with the rule for samples before it.
    static std::vector<CursorFrame> applyTimeZero(const std::vector<std::pair<int64_t, CursorFrame>>& stamped,
                                                  int64_t zeroNanos);

    struct SpriteKey {
        int64_t width = 0, height = 0;
        uint64_t hash = 0;
        bool operator==(const SpriteKey&) const = default;
    };
    static SpriteKey spriteKey(int64_t width, int64_t height, double hotspotX, double hotspotY,
                               const std::vector<uint8_t>& pixels);

private:
    explicit CursorRecorder(std::shared_ptr<CursorSource> source);
    struct Session;
    void sample();
    void configure(Session& s);
    int64_t spriteFor(Session& s, const gfx::CursorImage& image);

    std::shared_ptr<CursorSource> source_;
    std::unique_ptr<foundation::SerialQueue> queue_;
    std::unique_ptr<foundation::DispatchTimer> timer_;
    mutable std::mutex lock_;
    std::shared_ptr<Session> session_;  // the current (or last) recording
    std::optional<std::string> nextJournalPath_;
    bool running_ = false;
};

}  // namespace pelorin
