/*
 * Paints the camera picture from stored state and turns drags into window moves. setLook stores
 * the look first and then derives the shadow, pulse and mask from it; setPicture and the pulse
 * animation just change one value and ask for a repaint. A press records the grab point, each drag
 * step places the window relative to it and reports the new position, and the release only logs.
 * The shadow image is rebuilt only through setLook, so a resize needs another setLook call.
 */
#include "Runner/Overlays/Camera/OverlayInteractiveView.h"

#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/OverlayLogText.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "Runner/Overlays/OverlayWindow.h"
#include "Runner/Overlays/ShadowImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>

namespace pelorin {

namespace {
constexpr double kInset = 6.0;
}

OverlayInteractiveView::OverlayInteractiveView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("camera_overlay_view"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    pulse_.setLoopCount(-1);
    QObject::connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        ringOpacity_ = v.toDouble();
        update();
    });
}

void OverlayInteractiveView::setLook(const CameraLook& look) {
    // Only a change in the pulse's own values restarts it, so other look changes leave a running
    // animation at its current point.
    bool pulseChanged = look.ring != look_.ring || look.pulseFrom != look_.pulseFrom ||
                        look.pulseTo != look_.pulseTo || look.pulseSeconds != look_.pulseSeconds;
    look_ = look;
    rebuildShadow();
    if (pulseChanged) restartPulse();
    updateMask();
    update();
}

void OverlayInteractiveView::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void OverlayInteractiveView::restartPulse() {
    pulse_.stop();
    if (!look_.ring) {
        ringOpacity_ = 1.0;
        return;
    }
    // One forward run and one reverse run per loop: from -> to -> from.
    pulse_.setDuration(std::max(1, int(look_.pulseSeconds * 2000)));
    // The loop lasts twice pulseSeconds, so each half takes pulseSeconds; ending on the starting
    // value avoids a jump when it repeats.
    pulse_.setKeyValueAt(0, look_.pulseFrom);
    pulse_.setKeyValueAt(0.5, look_.pulseTo);
    pulse_.setKeyValueAt(1, look_.pulseFrom);
    ringOpacity_ = look_.pulseFrom;
    pulse_.start();
}

static QTransform contentTransform(double s) {
    // The scale acts on a point before the translation, so y is flipped and then shifted: for s =
    // 220 the content's (0, 0) lands at (6, 226) and (0, 220) at (6, 6).
    QTransform t;
    t.translate(kInset, kInset + s);
    t.scale(1, -1);
    return t;
}

void OverlayInteractiveView::rebuildShadow() {
    static const struct { double opacity, radius, dy; } kPresets[] = {{0, 0, 0}, {0.3, 6, 2}, {0.45, 12, 5}, {0.7, 20, 10}};
    shadowImage_ = QImage();
    if (look_.shadow < 1 || look_.shadow > 3 || width() <= 0) return;
    const auto& p = kPresets[look_.shadow];
    // The offset is applied after the flip, so a positive dy moves the shadow down on screen.
    QPainterPath shape = contentTransform(look_.side).map(look_.path).translated(0, p.dy);
    shadowImage_ = makeShadowImage(size(), shape, p.radius, p.opacity);
}

void OverlayInteractiveView::updateMask() {
    if (overlaysHaveTranslucency()) {
        clearMask();
        return;
    }
    // Without per-pixel transparency the window is cut to the shape, its border and ring.
    QPainterPath shape = contentTransform(look_.side).map(look_.path);
    double edge = std::max(look_.borderVisible ? look_.borderWidth : 0.0, look_.ring ? look_.ringWidth : 0.0);
    QPainterPath area = shape;
    if (edge > 0) {
        QPainterPathStroker stroker;
        // The stroke is centred on the outline, so a 4 point border adds 2 points outside it.
        stroker.setWidth(edge);
        area = area.united(stroker.createStroke(shape));
    }
    setMask(QRegion(area.toFillPolygon().toPolygon()));
    if (window() != this) window()->setMask(mask());
}

void OverlayInteractiveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = look_.side;
    QPainterPath shape = contentTransform(s).map(look_.path);

    if (!shadowImage_.isNull()) p.drawImage(0, 0, shadowImage_);
    if (!look_.keyed) p.fillPath(shape, Qt::black);

    if (!picture_.isNull()) {
        p.save();
        // Set before the mirror transform, so only the picture is flipped and not the outline.
        p.setClipPath(shape);
        p.setOpacity(look_.opacity);
        QRectF content(kInset, kInset, s, s);
        // The larger scale fills the square and the clip cuts the excess: a 1280 x 720 picture in
        // 220 points scales by 0.306 to about 391 x 220.
        double scale = std::max(s / picture_.width(), s / picture_.height());
        QSizeF fill(picture_.width() * scale, picture_.height() * scale);
        QRectF target(content.center().x() - fill.width() / 2, content.center().y() - fill.height() / 2, fill.width(),
                      fill.height());
        if (look_.mirrorPicture) {
            // Together these map x to 2cx - x, a reflection about the content's centre.
            p.translate(content.center().x() * 2, 0);
            p.scale(-1, 1);
        }
        p.drawImage(target, picture_);
        p.restore();
    }

    if (look_.ring) {
        p.save();
        p.setOpacity(ringOpacity_);
        QColor glow = look_.ringColor;
        // The three strokes overlap at the outline, so the glow builds up towards it: with ring
        // width 4 and glow radius 9 they are 13, 10 and 7 wide.
        for (int i = 3; i >= 1; --i) {
            glow.setAlphaF(std::min(1.0, look_.ringGlowOpacity / 4));
            p.strokePath(shape, QPen(glow, look_.ringWidth + look_.ringGlowRadius * i / 3.0, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
        }
        p.strokePath(shape, QPen(look_.ringColor, look_.ringWidth));
        p.restore();
    }

    if (look_.borderVisible && look_.borderWidth > 0) {
        p.setOpacity(look_.opacity);
        p.strokePath(shape, QPen(look_.borderColor, look_.borderWidth));
    }
}

gfx::Point OverlayInteractiveView::toWindowPoint(QPointF pos) const {
    return {pos.x(), height() - pos.y()};
}

// The screen is found from the window's current geometry but the centre from origin, so
// mouseMoveEvent calls this after moving the window. At origin x 844, a 232 wide window on a 1920
// wide visible frame starting at 0 gives 0.5.
std::optional<gfx::Point> OverlayInteractiveView::normalizedCenter(gfx::Point origin) const {
    QWidget* w = window();
    if (!w) return std::nullopt;
    gfx::Rect frame = OverlayScreens::fromQt(w->geometry());
    auto screen = OverlayScreens::forFrame(frame);
    if (!screen) return std::nullopt;
    const gfx::Rect& v = screen->visibleFrame;
    return gfx::Point{(origin.x + frame.width / 2 - v.minX()) / v.width,
                      (origin.y + frame.height / 2 - v.minY()) / v.height};
}

void OverlayInteractiveView::mousePressEvent(QMouseEvent* e) {
    gfx::Point at = toWindowPoint(e->position());
    const gfx::Rect& f = interactiveFrame;
    bool inside = at.x >= f.minX() && at.x <= f.maxX() && at.y >= f.minY() && at.y <= f.maxY();
    if (!inside) {
        e->ignore();
        return;
    }
    initialLocation = at;
    NativeLogger::debug("OverlayView", "mouseDown at " + logtext::point(at));
}

void OverlayInteractiveView::mouseMoveEvent(QMouseEvent* e) {
    QWidget* w = window();
    if (!w || !initialLocation || !(e->buttons() & Qt::LeftButton)) return;
    gfx::Rect frame = OverlayScreens::fromQt(w->geometry());
    auto screen = OverlayScreens::forFrame(frame);
    if (!screen) return;
    gfx::Point mouse = OverlayScreens::fromQt(e->globalPosition().toPoint());
    // Keeps the grabbed point under the pointer: grabbed at (100, 50) with the pointer at (500,
    // 400), the window goes to (400, 350), unless the clamp holds it back.
    gfx::Point origin{mouse.x - initialLocation->x, mouse.y - initialLocation->y};
    origin = placement::clampOrigin(origin, screen->visibleFrame, frame.width, frame.height);
    NativeLogger::debug("OverlayView", "mouseDragged to " + logtext::point(origin));
    w->setGeometry(OverlayScreens::toQt(gfx::Rect{origin.x, origin.y, frame.width, frame.height}));
    auto n = normalizedCenter(origin);
    if (onPositionChanged) onPositionChanged(n, origin);
}

void OverlayInteractiveView::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    if (QWidget* w = window()) {
        gfx::Rect frame = OverlayScreens::fromQt(w->geometry());
        NativeLogger::info("OverlayView", "Drag finished. Final Window Origin: " +
                                              logtext::point(gfx::Point{frame.x, frame.y}));
    }
}

}  // namespace pelorin
