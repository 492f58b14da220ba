#pragma once
// The camera overlay's content view: paints the camera content (shadow, black backing shape,
// picture, recording ring, border) and moves its window when the user drags the camera content.
// Log category "OverlayView".
//
// Coordinates: `interactiveFrame` and `initialLocation` are in the window's own coordinates with
// the origin at its bottom-left (y up), as the placement maths uses; window origins are global
// bottom-left points.
#include "Frameworks/Graphics/Geometry.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace pelorin {

// What the view draws; made by the overlay's applyStyle.
struct CameraLook {
    double side = 220;            // content side s; the content sits at (6, 6, s, s)
    QPainterPath path;            // outline in content coordinates, y up
    int shadow = 0;               // preset 0..3
    double opacity = 1.0;         // content and border
    bool borderVisible = false;
    QColor borderColor = Qt::white;
    double borderWidth = 4.0;
    bool ring = false;
    double ringWidth = 0;
    QColor ringColor;
    double ringGlowOpacity = 0;
    double ringGlowRadius = 0;
    double pulseFrom = 1, pulseTo = 1, pulseSeconds = 1;
    bool mirrorPicture = false;   // mirror in the view (the stream cannot)
    bool keyed = false;           // colour-keyed pictures: no black backing under them
};

class OverlayInteractiveView : public QWidget {
public:
    using PositionChanged = std::function<void(std::optional<gfx::Point> normalized, gfx::Point origin)>;

    explicit OverlayInteractiveView(QWidget* parent = nullptr);

    gfx::Rect interactiveFrame;
    std::optional<gfx::Point> initialLocation;
    PositionChanged onPositionChanged;

    void setLook(const CameraLook& look);
    const CameraLook& look() const { return look_; }
    void setPicture(QImage picture);
    const QImage& picture() const { return picture_; }
    // The ring's current pulse opacity (animated while the ring shows).
    double ringOpacity() const { return ringOpacity_; }
    bool ringAnimating() const { return pulse_.state() == QAbstractAnimation::Running; }

    // The window centre for a window origin, as fractions of its screen's visible frame.
    std::optional<gfx::Point> normalizedCenter(gfx::Point origin) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    gfx::Point toWindowPoint(QPointF widgetPos) const;
    void rebuildShadow();
    void restartPulse();
    void updateMask();

    CameraLook look_;
    QImage picture_;
    QImage shadowImage_;
    QVariantAnimation pulse_;
    double ringOpacity_ = 1.0;
};

}  // namespace pelorin
