/*
 * Paints twelve fixed spokes and makes them seem to turn by moving the fade one spoke per timer
 * tick.
 */
#include "Runner/Overlays/BusySpinner.h"

#include <QPainter>
#include <cmath>

namespace pelorin {

BusySpinner::BusySpinner(QWidget* parent, int side) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    colour = palette().color(QPalette::WindowText);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void BusySpinner::startAnimation() {
    timer_.start();
    update();
}

void BusySpinner::stopAnimation() {
    timer_.stop();
    update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPointF c = QRectF(rect()).center();
    double outer = width() / 2.0 - 1, inner = outer * 0.5;
    for (int i = 0; i < 12; ++i) {
        double a = i * 30.0 * M_PI / 180.0;
        QColor k = colour;
        // The spoke at step_ is faintest and the one just before it is opaque: with step_ 3, spoke
        // 3 gives 0 and alpha 0.15, spoke 2 gives 11 and alpha 1.0. Adding 12 keeps the remainder
        // from going negative.
        k.setAlphaF(0.15 + 0.85 * (((i - step_ + 12) % 12) / 11.0));
        p.setPen(QPen(k, std::max(1.5, width() / 10.0), Qt::SolidLine, Qt::RoundCap));
        QPointF d(std::cos(a), std::sin(a));
        p.drawLine(c + d * inner, c + d * outer);
    }
}

}  // namespace pelorin
