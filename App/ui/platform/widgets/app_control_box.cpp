/*
 * Holds one control and sizes it on each resize: the width comes from childWidthFor(), the height
 * is fixed, and alignedRect places the result, mirrored in right-to-left layouts.
 */
#include "App/ui/platform/widgets/app_control_box.h"

#include <QStyle>
#include <cmath>

namespace pelorin::ui {

AppControlBox::AppControlBox(QWidget* child, Limits limits, QWidget* parent)
    : QWidget(parent), child_(child), limits_(limits) {
    child_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (limits_.expand) setMaximumWidth(limits_.maxWidth);
    setFixedHeight(limits_.height);
}

int AppControlBox::childWidthFor(const Limits& limits, double offered) {
    // Examples with maxWidth 360: infinity gives 360, 300.7 gives 300, and a negative offer gives
    // 0.
    if (!std::isfinite(offered)) return limits.maxWidth;
    const int w = std::min(limits.maxWidth, static_cast<int>(std::floor(offered)));
    return std::max(0, w);
}

QSize AppControlBox::sizeHint() const { return {limits_.maxWidth, limits_.height}; }

QSize AppControlBox::minimumSizeHint() const { return {limits_.minWidth, limits_.height}; }

void AppControlBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = childWidthFor(limits_, width());
    // When expanding, the box itself is capped at maxWidth, so the set alignment has no spare
    // width to act on and is ignored.
    const Qt::Alignment align = limits_.expand ? Qt::AlignLeading | Qt::AlignVCenter : limits_.alignment;
    child_->setGeometry(QStyle::alignedRect(layoutDirection(), align, QSize(w, limits_.height), rect()));
}

}  // namespace pelorin::ui
