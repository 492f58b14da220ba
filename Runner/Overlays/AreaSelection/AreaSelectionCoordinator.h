#pragma once
// One running area selection: a dimming window per display, the press, drag and release that
// make the rectangle, and the single completion. Made and kept by selectArea (AreaSelection.h).
//
// Spaces: screen points are global bottom-left (y up); results are display-local (y down).
#include "Runner/Overlays/AreaSelection/AreaSelection.h"
#include "Runner/Overlays/OverlayScreens.h"

#include <QImage>
#include <QObject>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

namespace pelorin {

class AreaSelectionSurfaceView;

class AreaSelectionSurfaceViewDelegate {
public:
    virtual ~AreaSelectionSurfaceViewDelegate() = default;
    // Points in the view's coordinates, origin bottom-left (y up).
    virtual void surfaceDidPress(DisplayID displayID, gfx::Point point) = 0;
    virtual void surfaceDidDrag(DisplayID displayID, gfx::Point point) = 0;
    virtual void surfaceDidRelease(DisplayID displayID, gfx::Point point) = 0;
    virtual void surfaceDidCancel() = 0;
    virtual void surfaceWindowClosed() = 0;
};

class AreaSelectionCoordinator : public QObject, public AreaSelectionSurfaceViewDelegate {
public:
    explicit AreaSelectionCoordinator(AreaSelectionCompletion completion);
    ~AreaSelectionCoordinator() override;

    void begin(DisplayID requestedDisplay);
    void finish(std::optional<AreaSelectionResult> result);

    void surfaceDidPress(DisplayID displayID, gfx::Point point) override;
    void surfaceDidDrag(DisplayID displayID, gfx::Point point) override;
    void surfaceDidRelease(DisplayID displayID, gfx::Point point) override;
    void surfaceDidCancel() override;
    void surfaceWindowClosed() override;

    bool didFinish() const { return didFinish_; }
    std::optional<DisplayID> activeDisplayID() const { return activeDisplayID_; }
    // The surface windows by display (tests).
    std::map<DisplayID, QWidget*> windows() const;
    AreaSelectionSurfaceView* view(DisplayID id) const;

    // Display frame maths (global bottom-left points; F the display's frame).
    static gfx::Point clampToFrame(gfx::Point p, const gfx::Rect& F);
    static gfx::Rect displayLocalRect(const gfx::Rect& r, const gfx::Rect& F);

private:
    std::optional<gfx::Rect> frameOf(DisplayID id) const;
    gfx::Point toScreen(DisplayID id, gfx::Point viewPoint) const;
    void refreshSurfaces();
    void checkScreensStillThere();

    std::map<DisplayID, std::unique_ptr<QWidget>> windows_;
    std::map<DisplayID, AreaSelectionSurfaceView*> views_;
    std::map<DisplayID, gfx::Rect> frames_;
    std::optional<DisplayID> activeDisplayID_;
    std::optional<gfx::Point> startScreenPoint_;
    std::optional<gfx::Point> currentScreenPoint_;
    AreaSelectionCompletion completion_;
    bool didFinish_ = false;
};

// The dimming surface of one display.
class AreaSelectionSurfaceView : public QWidget {
public:
    AreaSelectionSurfaceView(DisplayID displayID, QWidget* parent);

    AreaSelectionSurfaceViewDelegate* delegate = nullptr;
    const DisplayID displayID;
    bool isActiveDisplay = false;
    std::optional<gfx::Rect> selectionRect;  // view coordinates, bottom-left origin
    // A picture of the display taken when the selection began, drawn under the dimming where
    // windows cannot be translucent.
    QImage backdrop;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    gfx::Point viewPoint(QPointF pos) const { return {pos.x(), height() - pos.y()}; }
};

// The running coordinator (tests).
AreaSelectionCoordinator* currentAreaSelection();

}  // namespace pelorin
