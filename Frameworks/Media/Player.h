#pragma once
// The media player behind the inline preview: one item (a movie file) at a time, decoded on
// worker threads, each picture drawn by the canvas compositor with the latest canvas state and
// shown in a Qt widget; the sound goes out through AudioOutput, whose clock is the master
// clock, carried on smoothly between its readings' steps (the wall clock stands in for a movie
// without sound, and after the sound has ended).
//
// Threads and ownership:
// - Main thread: every public call, every handler (status, duration, ready for display, end
//   of playback, periodic time observers) and the video widget's painting.
// - Video thread: reads and decodes pictures from the current position into a bounded queue
//   of decoded frames (kVideoQueueFrames while playing, one picture ahead while paused); it
//   waits while the queue is full, never drops. The decoder runs frame threads of its own.
//   Seeks coalesce: it takes only the newest, and a newer one gives up the decoding toward an
//   older target.
// - Compose thread: takes the frame due at the clock, composes it with the canvas state into
//   one of a few reused buffers (drawing again only what changed since that buffer's last
//   picture), turns it into the painter's pixel format and hands the result to the main
//   thread, which only draws it. Frames found late (more than one frame behind the
//   clock while a newer one is already decoded) are skipped, counted and logged.
// - Audio thread: decodes, mixes (volume, gain) and writes sound to the AudioOutput; it is
//   interrupted by seeks and pauses through the output's generation, and a seek moves its
//   readers to the target (nothing is decoded from the start again).
// - Loading (opening the file, probing it, finding where its pictures really end, opening the
//   sound output) runs on a serial queue; its result hops to the main thread and is dropped
//   when the item was replaced meanwhile. A movie cut off mid-write plays to its last picture;
//   one whose first picture cannot be decoded fails instead of waiting for it.
// All worker threads belong to one playback session of one item; replacing or clearing the
// item, and destroying the player, stop and join them on the loading queue, so the main thread
// never waits for them (a large movie's decoder takes a while to close).
// Handlers hold the player only through the session they were made for, so nothing of an old
// item reaches a handler after the item was replaced.
#include "Frameworks/Media/CanvasFrameState.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Frameworks/Media/RgbaImage.h"

#include <QImage>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::media {

enum class PlayerItemStatus { unknown, readyToPlay, failed };

// The sound mix of the current item: per-track volume and a gain that only amplifies.
struct PlayerAudioMix {
    float volume = 1.0f;      // 0..1
    float gainLinear = 1.0f;  // >= 1
    bool operator==(const PlayerAudioMix&) const = default;
};

class PlayerVideoWidget;

class Player {
public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Replaces the current item with the movie at `path` and starts loading it (status unknown).
    void replaceItem(const std::string& path);
    // Drops the current item (cancels its pending seeks and loading).
    void clearItem();
    bool hasItem() const;
    const std::string& itemPath() const;
    PlayerItemStatus itemStatus() const;
    // The localized description of the item's failure, when it failed.
    std::optional<std::string> itemError() const;
    // The item's tracks once loaded; absent before.
    const std::optional<MediaAssetInfo>& asset() const;
    // Seconds, up to the last picture the file holds; NaN while not loaded.
    double duration() const;
    // Seconds of the item's time line now.
    double currentTime() const;

    void play();
    void pause();
    double rate() const;
    // Moves to `seconds` and shows the picture of that time (seeks are always exact; the
    // tolerances are accepted for callers that allow more). A seek while the item loads is
    // carried out once it is ready.
    void seek(double seconds, double toleranceBefore = 0, double toleranceAfter = 0);

    // The canvas drawn around every picture. A state with a zero canvas size shows nothing.
    // The current picture is composed again at once, also while paused; a state equal to the
    // current one changes nothing.
    void setCanvasState(const CanvasFrameState& state);
    // Largest picture size worth decoding (the content's render size); 0 x 0: the movie's own.
    // Takes effect from the next seek.
    void setPreferredMaximumResolution(int width, int height);
    // Pictures composed a second (the composition's frame rate): of a faster movie only the
    // first picture of each frame slot is converted and shown. 0: every picture of the movie.
    void setFrameRate(double fps);
    void setAudioMix(const PlayerAudioMix& mix);

    // The widget showing the composed pictures (the player's layer). Owned by the player until
    // a parent takes it; detachVideoWidget() releases the player's claim.
    PlayerVideoWidget* videoWidget() const;
    bool isReadyForDisplay() const;

    using Handler = std::function<void()>;
    using TimeHandler = std::function<void(double seconds)>;
    void setStatusHandler(Handler h);
    void setDurationHandler(Handler h);
    void setReadyForDisplayHandler(Handler h);
    void setPlayedToEndHandler(Handler h);
    // A periodic observer on the main thread while the time moves (playing) and after seeks.
    int addPeriodicTimeObserver(double intervalSeconds, TimeHandler h);
    void removeTimeObserver(int id);

    // The movie time of the picture on screen; NaN when none is shown.
    double displayedFrameTime() const;
    // Frames skipped because they were late, since the item was set.
    int64_t lateFrames() const;
    int64_t shownFrames() const;
    // Pictures decoded, and converted for composing, since the item was set.
    int64_t decodedPictures() const;
    int64_t convertedPictures() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Shows the latest composed picture scaled to the widget's rectangle.
class PlayerVideoWidget : public QWidget {
public:
    explicit PlayerVideoWidget(QWidget* parent = nullptr);
    // `display`: the same picture in the painter's own pixel format, when prepared off the UI
    // thread (else converted while painting); `opaque`: it covers everything under it.
    void setFrame(SharedImage frame, QImage display = {}, bool opaque = false);
    const SharedImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SharedImage frame_;
    QImage display_;
    bool opaque_ = false;
};

}  // namespace pelorin::media
