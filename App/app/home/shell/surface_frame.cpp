/*
 * Paints the surface from a look function called at each paint, so a theme change needs only an
 * update(). The function must not be empty.
 */
#include "App/app/home/shell/surface_frame.h"

#include "App/ui/theme/theme_host.h"

#include <QPainter>
#include <QPainterPath>

namespace pelorin::app {

SurfaceFrame::SurfaceFrame(LookFn look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void SurfaceFrame::setLook(LookFn look) {
    look_ = std::move(look);
    update();
}

void SurfaceFrame::paintEvent(QPaintEvent*) {
    const SurfaceLook l = look_(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path; the half-pixel inset makes it cover whole pixels
    // inside the widget: 100 wide runs from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(l.border.isValid() ? QPen(l.border, 1) : Qt::NoPen);
    p.setBrush(l.fill);
    p.drawRoundedRect(r, l.radius, l.radius);
}

}  // namespace pelorin::app
