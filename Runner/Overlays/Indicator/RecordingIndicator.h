#pragma once
// The floating recording indicator: a 140 x 42 pill with a red record dot (pressing it asks for
// a stop) and the elapsed time, or a spinner and "Stopping..." while a recording stops. Pinned
// to the top-right corner of the main screen, or free to drag and remembered (in memory) where
// it was last hidden. Owned by the recording facade; driven only through setState.
//
// Threads and ownership: main thread only. The panel and its view exist from the first shown
// state to the next hidden one; the tick timer belongs to the view.
// Spaces: frames are global bottom-left points (y up).
#include "Frameworks/Graphics/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace pelorin {

enum class IndicatorState { hidden, recording, stopping };

class RecordingIndicatorPanel;

class RecordingIndicator {
public:
    using StopAction = std::function<void()>;
    using ElapsedProvider = std::function<std::string()>;

    RecordingIndicator();
    ~RecordingIndicator();
    RecordingIndicator(const RecordingIndicator&) = delete;
    RecordingIndicator& operator=(const RecordingIndicator&) = delete;

    void setState(IndicatorState state, bool pinned, StopAction stopAction, ElapsedProvider elapsedProvider);

    // --- State, for the facade's snapshot and tests ---
    bool pinned() const { return pinned_; }
    std::optional<gfx::Rect> lastFrame() const { return lastFrame_; }
    // The panel while shown, else nullptr.
    QWidget* panel() const;
    IndicatorState state() const;
    // The panel's frame while shown.
    std::optional<gfx::Rect> panelFrame() const;

    static constexpr double kWidth = 140;
    static constexpr double kHeight = 42;

private:
    void hide();
    void ensurePanel();
    void applyPinning();
    void keepOnScreen();

    std::unique_ptr<RecordingIndicatorPanel> panel_;
    bool pinned_ = false;
    std::optional<gfx::Rect> lastFrame_;
};

}  // namespace pelorin
