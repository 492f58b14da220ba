/*
 * Draws the pointer highlight in one of two modes that share the same state: a translucent
 * antialiased disc, or opaque rings with the window masked to them. A pulse drives clickScale_ and
 * clickOpacity_ through one animation, and every tick recomputes the mask before asking for a
 * repaint. paintedRegion() feeds both the mask and the outline painting, which keeps the two in
 * step, so a change to its inputs has to go through applyMask() as well.
 */
#include "Runner/Overlays/CursorHighlight/CursorView.h"

#include <QPainter>

#include <algorithm>

namespace pelorin {

namespace {
// The system yellow.
const QColor kSystemYellow(255, 204, 0);
constexpr double kClickLineWidth = 3.0;
// The disc's outline in outline mode.
constexpr double kOutlineWidth = 3.0;

// The ring of pixels a line of `width` along a circle covers.
QRegion annulus(QPointF centre, double radius, double width) {
    // The inner radius is held at 0 for small circles: radius 1 with width 3 gives 2.5 outside and
    // 0, not -0.5, inside.
    const double outer = radius + width / 2, inner = std::max(0.0, radius - width / 2);
    auto disc = [&](double r) {
        return QRegion(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r).toAlignedRect(), QRegion::Ellipse);
    };
    return disc(outer).subtracted(disc(inner));
}
}  // namespace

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
        // Halfway in eased value (t = 0.5) the ring is at 1.175 times its size and half opaque.
        clickScale_ = 1.0 + 0.35 * t;
        clickOpacity_ = 1.0 - t;
        // The ring grows past the mask of the previous tick and would be clipped without a new
        // one.
        applyMask();
        update();
    });
    QObject::connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Removed on completion: back at rest, invisible.
        clickOpacity_ = 0;
        clickScale_ = 1;
        applyMask();
        update();
    });
}

void CursorView::setCutToPaintedPixels(bool cut) {
    cut_ = cut;
    QWidget* w = parentWidget() ? window() : nullptr;
    // applyMask() does nothing once cut_ is false, so the old mask has to be removed here or the
    // disc would stay cut to the rings.
    if (w && !cut) w->clearMask();
    applyMask();
    update();
}

QRegion CursorView::paintedRegion() const {
    const QPointF c = rect().center() + QPointF(0.5, 0.5);
    const double r = ringSize_ / 2;
    QRegion region = annulus(c, r, kOutlineWidth);
    // With the default size of 60, r is 30: the click ring starts at radius 32 and approaches 43.2
    // as the scale nears 1.35.
    if (clickOpacity_ > 0) region += annulus(c, (r + 2) * clickScale_, kClickLineWidth);
    return region;
}

void CursorView::applyMask() {
    if (!cut_ || !parentWidget()) return;
    // The view fills its window from the origin, so its coordinates are the window's.
    window()->setMask(paintedRegion());
}

void CursorView::setRingSize(double size) {
    ringSize_ = size;
    applyMask();
    update();
}

void CursorView::setBaseColor(const QColor& colour) {
    baseColor_ = colour;
    update();
}

void CursorView::pulse() {
    // start() has no effect on a running animation, so a second pulse during the first needs this
    // stop to begin again from the full ring.
    anim_.stop();
    ++pulses_;
    clickOpacity_ = 1;
    clickScale_ = 1;
    applyMask();
    anim_.start();
}

void CursorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (cut_) {
        // Exactly the window's shape, opaque: no edge pixel is left unpainted (black).
        QColor opaque = baseColor_;
        opaque.setAlpha(255);
        for (const QRect& r : paintedRegion()) p.fillRect(r, opaque);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPointF c = rect().center() + QPointF(0.5, 0.5);
    double r = ringSize_ / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(baseColor_);
    p.drawEllipse(c, r, r);
    if (clickOpacity_ > 0) {
        double rr = (r + 2) * clickScale_;
        // Set after the disc is drawn, so that the fade touches the click ring alone.
        p.setOpacity(clickOpacity_);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kSystemYellow, kClickLineWidth));
        p.drawEllipse(c, rr, rr);
    }
}

}  // namespace pelorin
