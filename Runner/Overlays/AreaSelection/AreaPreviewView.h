#pragma once
// The area preview's content: the area's outline, white, 2 points wide, nothing else. Without
// per-pixel transparency its window is cut to the outline.
#include "Frameworks/Graphics/Geometry.h"

#include <QWidget>
#include <optional>

namespace pelorin {

class AreaPreviewView : public QWidget {
public:
    explicit AreaPreviewView(QWidget* parent = nullptr);

    // Display-local (origin top-left, y down, points); none draws nothing.
    void setAreaRect(std::optional<gfx::Rect> rect);
    std::optional<gfx::Rect> areaRect() const { return areaRect_; }
    // The outline's rectangle in the view's bottom-left coordinates: (x, H - y - height, w, h).
    std::optional<gfx::Rect> outlineInView() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateMask();
    std::optional<gfx::Rect> areaRect_;
};

}  // namespace pelorin
