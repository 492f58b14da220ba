#include "Runner/Overlays/AreaSelection/AreaPreviewView.h"

#include "Runner/Overlays/OverlayWindow.h"

#include <QPainter>
#include <QRegion>

namespace pelorin {

namespace {
constexpr double kLineWidth = 2.0;
}

AreaPreviewView::AreaPreviewView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("area_preview_view"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AreaPreviewView::setAreaRect(std::optional<gfx::Rect> rect) {
    areaRect_ = rect;
    updateMask();
    update();
}

std::optional<gfx::Rect> AreaPreviewView::outlineInView() const {
    if (!areaRect_) return std::nullopt;
    const gfx::Rect& r = *areaRect_;
    return gfx::Rect{r.x, height() - r.y - r.height, r.width, r.height};
}

void AreaPreviewView::resizeEvent(QResizeEvent*) { updateMask(); }

void AreaPreviewView::updateMask() {
    QWidget* w = window();
    if (overlaysHaveTranslucency()) {
        w->clearMask();
        return;
    }
    // A band of the stroke's width (and a pixel of slack) around the outline; nothing at all
    // without an area.
    QRegion band;
    if (areaRect_) {
        const gfx::Rect& r = *areaRect_;
        QRect outer = QRectF(r.x - kLineWidth, r.y - kLineWidth, r.width + 2 * kLineWidth, r.height + 2 * kLineWidth)
                          .toAlignedRect();
        QRect inner = QRectF(r.x + kLineWidth, r.y + kLineWidth, r.width - 2 * kLineWidth, r.height - 2 * kLineWidth)
                          .toRect();
        band = QRegion(outer).subtracted(QRegion(inner));
    }
    if (band.isEmpty()) band = QRegion(0, 0, 1, 1);  // an empty mask would show the whole window
    w->setMask(band);
}

void AreaPreviewView::paintEvent(QPaintEvent*) {
    if (!areaRect_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Qt's y already grows downward like the display-local rectangle; the view covers its display.
    const gfx::Rect& r = *areaRect_;
    p.setPen(QPen(Qt::white, kLineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r.x, r.y, r.width, r.height));
}

}  // namespace pelorin
