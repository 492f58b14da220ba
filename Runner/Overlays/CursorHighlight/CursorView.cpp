#include "Runner/Overlays/CursorHighlight/CursorView.h"

#include <QPainter>

namespace pelorin {

namespace {
// The system yellow.
const QColor kSystemYellow(255, 204, 0);
}

CursorView::CursorView() {
    setObjectName(QStringLiteral("cursor_highlight_view"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    baseColor_ = kSystemYellow;
    baseColor_.setAlphaF(0.25);
    anim_.setDuration(350);
    anim_.setEasingCurve(QEasingCurve::OutCubic);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        double t = v.toDouble();
        clickScale_ = 1.0 + 0.35 * t;
        clickOpacity_ = 1.0 - t;
        update();
    });
    QObject::connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Removed on completion: back at rest, invisible.
        clickOpacity_ = 0;
        clickScale_ = 1;
        update();
    });
}

void CursorView::setRingSize(double size) {
    ringSize_ = size;
    update();
}

void CursorView::setBaseColor(const QColor& colour) {
    baseColor_ = colour;
    update();
}

void CursorView::pulse() {
    anim_.stop();
    ++pulses_;
    clickOpacity_ = 1;
    clickScale_ = 1;
    anim_.start();
}

void CursorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPointF c = rect().center() + QPointF(0.5, 0.5);
    double r = ringSize_ / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(baseColor_);
    p.drawEllipse(c, r, r);
    if (clickOpacity_ > 0) {
        double rr = (r + 2) * clickScale_;
        p.setOpacity(clickOpacity_);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kSystemYellow, 3.0));
        p.drawEllipse(c, rr, rr);
    }
}

}  // namespace pelorin
