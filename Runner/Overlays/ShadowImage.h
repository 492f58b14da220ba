#pragma once
// A soft drop shadow: a shape filled black, blurred by `radius` points (three box passes that
// approach a Gaussian), at `opacity`, drawn into an image of the given size.
#include <QImage>
#include <QPainterPath>
#include <QSize>

namespace pelorin {

QImage makeShadowImage(QSize size, const QPainterPath& shape, double radius, double opacity);

}  // namespace pelorin
