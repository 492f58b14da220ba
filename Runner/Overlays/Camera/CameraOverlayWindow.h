#pragma once
// The camera overlay's window: a frameless floating top-level at level 3 whose only child, the
// interactive view, fills it.
#include "Runner/Overlays/Camera/OverlayInteractiveView.h"

#include <QWidget>

namespace pelorin {

class CameraOverlayWindow : public QWidget {
public:
    CameraOverlayWindow();
    OverlayInteractiveView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    OverlayInteractiveView* view_;
};

}  // namespace pelorin
