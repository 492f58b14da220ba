#pragma once
// The cursor highlight: a translucent disc under the pointer that follows it over every
// application and plays an expanding ring at each left click. Lives in a small click-through
// window above everything; never takes focus. Owned by the recording facade.
//
// Threads and ownership: main thread only. While running it holds a global pointer monitor
// (XInput2 raw events on its own X connection and thread, posted to the main thread) and
// the local Qt event filter; both hold the highlighter weakly. stop() removes both and drops
// the window; the disc view is made once and reused.
#include <QColor>
#include <memory>

class QWidget;

namespace pelorin {

class CursorView;
namespace gfx { class GlobalPointerMonitor; }

class CursorHighlighter {
public:
    // Ring size 60 points, the system yellow at alpha 0.25.
    CursorHighlighter();
    ~CursorHighlighter();
    CursorHighlighter(const CursorHighlighter&) = delete;
    CursorHighlighter& operator=(const CursorHighlighter&) = delete;

    void start();
    void stop();

    bool isRunning() const;
    // The highlight window while running, else nullptr.
    QWidget* window() const;
    CursorView* view() const { return view_.get(); }
    double ringSize() const { return ringSize_; }
    QColor baseColor() const { return baseColor_; }

private:
    class LocalFilter;
    void makePanel();
    void followPointer();
    void pulse();

    struct Alive {};
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<CursorView> view_;
    std::unique_ptr<gfx::GlobalPointerMonitor> globalMonitor_;
    std::unique_ptr<LocalFilter> localMonitor_;
    double ringSize_ = 60.0;
    QColor baseColor_;
};

}  // namespace pelorin
