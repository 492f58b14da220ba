/*
 * Measures and paints plain text with QTextLayout instead of QLabel's own layout. Height, line
 * count and painting all go through layOut, so the height promised for a width matches the lines
 * drawn at that width. Empty text has no lines and no height, and is not painted. A change of
 * width calls updateGeometry, because the minimum height is worked out from the current width.
 */
#include "App/ui/platform/widgets/wrapping_label.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <cmath>

namespace pelorin::ui {

namespace {
// Wide enough for a short notice on one line before a layout gives the label its width.
constexpr int kPreferredTextWidth = 480;
}  // namespace

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    // The leading edge (the layout does not mirror alignments itself).
    option.setAlignment(isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.setCacheEnabled(true);
    const qreal leading = QFontMetricsF(font()).leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less, as when the margins exceed the label, is laid out as 1 px.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    // Leading belongs between lines, so the last one is taken off: three lines of 16 with a
    // leading of 2 give 3 * 18 - 2 = 52.
    return y - (layout.lineCount() > 0 ? leading : 0);
}

int WrappingLabel::textHeight(int textWidth) const {
    if (text().isEmpty()) return 0;
    QTextLayout layout(text());
    // Rounding up keeps a fraction of a pixel from being cut off the last line.
    return int(std::ceil(layOut(layout, textWidth)));
}

int WrappingLabel::lineCount(int width) const {
    if (text().isEmpty()) return 0;
    QTextLayout layout(text());
    layOut(layout, width);
    return layout.lineCount();
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return textHeight(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize WrappingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int oneLine = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    // A text 200 px long asks for 200 and stays on one line; one of 700 asks for 480 and wraps,
    // and the height below follows from that width.
    const int width = std::min(oneLine, kPreferredTextWidth) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
    // Any width will do: the text then takes more lines.
    const QMargins m = contentsMargins();
    return {QFontMetrics(font()).averageCharWidth() * 4 + m.left() + m.right(), heightForWidth(width())};
}

void WrappingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Another width may take another number of lines.
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    if (text().isEmpty()) return;
    const QRect box = contentsRect();
    QTextLayout layout(text());
    const qreal height = layOut(layout, box.width());
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    // Text 40 px high in a box of 60 starts 10 px down. Text taller than the box starts at its
    // top, so the first line stays visible.
    const qreal top = box.top() + std::max<qreal>(0, (box.height() - height) / 2);
    layout.draw(&p, QPointF(box.left(), top));
}

}  // namespace pelorin::ui
