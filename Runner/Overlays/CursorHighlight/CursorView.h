#pragma once
// The cursor highlight's content: a translucent disc of `ringSize` centred in the view and a
// click ring 2 points larger on every side that is invisible at rest and, on pulse, grows to
// 1.35 times its size while fading out over 0.35 seconds.
#include <QColor>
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

    void pulse();
    // The click ring's current look (tests): opacity 0 at rest.
    double clickRingOpacity() const { return clickOpacity_; }
    double clickRingScale() const { return clickScale_; }
    bool pulsing() const { return anim_.state() == QAbstractAnimation::Running; }
    int pulseCount() const { return pulses_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double ringSize_ = 60.0;
    QColor baseColor_;
    QVariantAnimation anim_;
    double clickOpacity_ = 0;
    double clickScale_ = 1;
    int pulses_ = 0;
};

}  // namespace pelorin
