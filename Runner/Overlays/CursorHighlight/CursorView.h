#pragma once
// The cursor highlight's content: a translucent disc of `ringSize` centred in the view and a
// click ring 2 points larger on every side that is invisible at rest and, on pulse, grows to
// 1.35 times its size while fading out over 0.35 seconds.
//
// Without per-pixel translucency (no compositing manager) a disc would hide what lies under
// the pointer, so the view draws the disc's outline and the click ring opaque instead and cuts
// its window to exactly those pixels: the outline at rest, the click ring too while it pulses.
#include <QColor>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

namespace pelorin {

class CursorView : public QWidget {
public:
    CursorView();

    void setRingSize(double size);
    void setBaseColor(const QColor& colour);
    double ringSize() const { return ringSize_; }
    QColor baseColor() const { return baseColor_; }

    // Outline mode: opaque rings and the window's mask cut to them (see above).
    void setCutToPaintedPixels(bool cut);
    bool cutToPaintedPixels() const { return cut_; }
    // The pixels the view paints in outline mode, in its own coordinates.
    QRegion paintedRegion() const;

    void pulse();
    // The click ring's current look (tests): opacity 0 at rest.
    double clickRingOpacity() const { return clickOpacity_; }
    double clickRingScale() const { return clickScale_; }
    bool pulsing() const { return anim_.state() == QAbstractAnimation::Running; }
    int pulseCount() const { return pulses_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyMask();

    double ringSize_ = 60.0;
    QColor baseColor_;
    QVariantAnimation anim_;
    double clickOpacity_ = 0;
    double clickScale_ = 1;
    int pulses_ = 0;
    bool cut_ = false;
};

}  // namespace pelorin
