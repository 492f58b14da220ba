/*
 * Lays out and paints a row of segments in a scroll area and reports presses by index, leaving its
 * own selection as it was. New segments, a new sizing mode and a resize all lead to arrange(),
 * which chooses the widths, places the buttons and sets the control's height. Painting is shared:
 * a button fills its own rectangle, while the row behind draws the borders in the 1 px gaps that
 * arrange() leaves. Those gaps therefore have to match in the layout and in the row's painting.
 */
#include "App/ui/platform/widgets/app_segmented.h"

#include "App/ui/theme/theme_host.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace pelorin::ui {
namespace {

constexpr int kPadding = 8;
constexpr int kIconSize = 15;
constexpr int kIconGap = 5;
constexpr double kSmallestText = 10;

TextStyle segmentStyle(const ThemeData& t) { return t.appTypography().button.withWeight(600).withSize(13).withHeight(1.2); }

// A theme may leave onSurfaceVariant unset, which shows as an invalid colour.
QColor unselectedColour(const ThemeData& t) {
    return t.colorScheme.onSurfaceVariant.isValid() ? t.colorScheme.onSurfaceVariant : t.colorScheme.onSurface;
}

// The row behind the segments: draws the outer border, the 1 px lines between the
// segments and the selected segment's border in the gaps around them.
class SegmentRow : public QWidget {
public:
    SegmentRow() { setObjectName(QStringLiteral("app_segmented_row")); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The buttons are looked up at each paint, so the row needs no list of its own that could
        // fall out of step with setSegments().
        const auto segments = findChildren<SegmentButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (segments.isEmpty()) return;
        const ColorScheme& s = themeOf(this).colorScheme;
        QRect all;
        for (auto* b : segments) all = all.united(b->geometry());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor outline = s.outlineVariant.isValid() ? s.outlineVariant : s.onSurface;
        // The opacity is multiplied, not replaced: an outline with alpha 0.5 is drawn at 0.35.
        const QPen line(withOpacity(outline, outline.alphaF() * 0.70), 1);
        p.setPen(line);
        const double r = AppSegmented::kRadius;
        // Growing the box by half a pixel puts the stroke in the margin around the buttons: the
        // first starts at x = 1, so the line is centred on 0.5 and fills pixel 0.
        p.drawRoundedRect(QRectF(all).adjusted(-0.5, -0.5, 0.5, 0.5), r, r);
        for (auto* b : segments) {
            const QRect g = b->geometry();
            // QRect::right() is the last pixel inside. A segment at x = 1 that is 110 wide has
            // right() = 110, the gap is pixel 111, and its centre is 111.5. The rightmost segment
            // is skipped, as the outer border is there.
            if (g.right() < all.right()) p.drawLine(QPointF(g.right() + 1.5, all.top()), QPointF(g.right() + 1.5, all.bottom() + 1));
        }
        // A second pass, so that the selected border lies over the dividers.
        for (auto* b : segments) {
            if (!b->isSelected()) continue;
            const QRectF g = QRectF(b->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
            // Ends are found by position, not index, so this also holds when the row is mirrored.
            const bool leftEnd = b->geometry().left() == all.left();
            const bool rightEnd = b->geometry().right() == all.right();
            p.setPen(QPen(withOpacity(s.primary, 0.90), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(roundedEnds(g, leftEnd ? r : 0, rightEnd ? r : 0));
        }
    }
};

}  // namespace

// Runs clockwise from the top left. arcTo() counts angles anticlockwise, hence the sweeps of -90.
// With a radius of 0 the arc is left out and the two lines meet in a square corner. A radius
// should be at most half the box's height, or the side edges run backwards.
QPainterPath roundedEnds(const QRectF& box, double leftRadius, double rightRadius) {
    QPainterPath shape;
    const double l = leftRadius, r = rightRadius;
    shape.moveTo(box.left() + l, box.top());
    shape.lineTo(box.right() - r, box.top());
    if (r > 0) shape.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    shape.lineTo(box.right(), box.bottom() - r);
    if (r > 0) shape.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    shape.lineTo(box.left() + l, box.bottom());
    if (l > 0) shape.arcTo(QRectF(box.left(), box.bottom() - 2 * l, 2 * l, 2 * l), 270, -90);
    shape.lineTo(box.left(), box.top() + l);
    if (l > 0) shape.arcTo(QRectF(box.left(), box.top(), 2 * l, 2 * l), 180, -90);
    shape.closeSubpath();
    return shape;
}

// ---- Layout rule

AppSegmented::RowLayout AppSegmented::layoutFor(int count, std::optional<double> width) {
    // With no segments or no usable width there is neither a fixed width nor scrolling.
    if (count <= 0 || !width || !std::isfinite(*width) || *width <= 0) return {std::nullopt, false};
    // The n segments have n + 1 one-pixel lines around them. Three segments in 400 px get (400 -
    // 4) / 3 = 132 each; in 300 px they would get 98, which is below the minimum, so the row
    // scrolls.
    const int w = static_cast<int>(std::floor((*width - (count + 1)) / count));
    if (w >= kMinSegmentWidth) return {w, false};
    return {std::nullopt, true};
}

// ---- AppSegmented

AppSegmented::AppSegmented(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app_segmented"));  // callers give their own id
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("app_segmented_scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // arrange() sizes the row itself; a resizable row would be stretched to the viewport instead.
    scroll_->setWidgetResizable(false);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    row_ = new SegmentRow;
    // The scroll area takes ownership of the row.
    scroll_->setWidget(row_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, [this] {
        row_->update();
        for (auto* b : buttons_) b->update();
    });
}

void AppSegmented::setSegments(const std::vector<SegmentLabel>& segments, bool showIcons) {
    // Existing buttons are reused. They are added and removed only at the back, so the index given
    // to a button at creation stays its position.
    while (buttons_.size() > segments.size()) {
        delete buttons_.back();
        buttons_.pop_back();
    }
    while (buttons_.size() < segments.size()) {
        const int i = static_cast<int>(buttons_.size());
        auto* b = new SegmentButton(i, this, row_);
        b->setObjectName(QStringLiteral("app_segmented_item_%1").arg(i));
        // onPressed_ is read at each press, so a callback set later also reaches buttons made
        // earlier.
        connect(b, &SegmentButton::pressed, this, [this](int index) {
            if (onPressed_) onPressed_(index);
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        b->show();
        buttons_.push_back(b);
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        buttons_[i]->setContent(segments[i], showIcons);
        // Set again on all of them, since a new count moves the end: going from two to three,
        // button 1 is no longer last.
        buttons_[i]->setEdges(i == 0, i + 1 == segments.size());
        buttons_[i]->setSelected(static_cast<int>(i) == selected_);
    }
    updateGeometry();
    arrange();
}

void AppSegmented::setSelectedIndex(int index) {
    // Checked against the present count, so the segments have to be set first; an index set on an
    // empty control becomes -1.
    selected_ = index >= 0 && index < count() ? index : -1;
    for (int i = 0; i < count(); ++i) buttons_[i]->setSelected(i == selected_);
}

void AppSegmented::setOnPressedIndex(std::function<void(int)> onPressed) { onPressed_ = std::move(onPressed); }

void AppSegmented::setSizedToLabels(bool sized) {
    sizedToLabels_ = sized;
    updateGeometry();
    arrange();
}

// Returns widths without the 1 px gaps. It also stores the chosen text scale in the buttons, so
// that they paint with the font that was measured here.
std::vector<int> AppSegmented::labelSizedWidths() {
    const int room = width() - (count() + 1);
    auto natural = [this](double scale) {
        std::vector<int> widths;
        int sum = 0;
        for (auto* b : buttons_) {
            widths.push_back(b->naturalWidth(scale));
            sum += widths.back();
        }
        return std::pair{widths, sum};
    };
    double scale = 1;
    auto [widths, sum] = natural(scale);
    if (sum > room && count() > 0) {
        // Shrink the text just enough (a pixel size is whole: step down until it fits).
        const double padding = 2.0 * kPadding * count();
        // Padding does not shrink, so it is left out of the ratio. Three segments needing 348 px
        // in a room of 300 have 48 px of padding: 252 / 300 = 0.84, which gives 10 px text. Icons
        // do not shrink either, so this can come out too large, and the loop below corrects it.
        scale = std::clamp((room - padding) / std::max(1.0, sum - padding), kSmallestText / 13, 1.0);
        std::tie(widths, sum) = natural(scale);
        // A scale of 0.95 shows as 12 px, so the next try is 11 / 13. The loop ends at the
        // smallest size even if the labels still do not fit; the row is then wider than the
        // control and scrolls.
        while (sum > room && std::floor(13 * scale) > kSmallestText) {
            scale = (std::floor(13 * scale) - 1) / 13;
            std::tie(widths, sum) = natural(scale);
        }
    }
    for (auto* b : buttons_) b->setTextScale(scale);
    if (sum < room && count() > 0) {
        // The width beyond the labels is shared out, the first segments taking the odd pixels.
        const int extra = room - sum;
        // With 11 px to share among three segments, they get 4, 4 and 3.
        for (int i = 0; i < count(); ++i) widths[i] += extra / count() + (i < extra % count() ? 1 : 0);
    }
    return widths;
}

bool AppSegmented::isScrolling() const {
    return sizedToLabels_ ? row_->width() > width() : layoutFor(count(), width()).scrolls;
}

int AppSegmented::naturalRowWidth() const {
    // Starts with the left border; each segment then brings the line after it. Two segments of 110
    // make 1 + 111 + 111 = 223.
    int w = 1;
    for (auto* b : buttons_) w += std::max(minimumSegmentWidth(), b->naturalWidth()) + 1;
    return w;
}

QSize AppSegmented::sizeHint() const { return {naturalRowWidth(), kSegmentHeight + 2}; }

QSize AppSegmented::minimumSizeHint() const { return {sizedToLabels_ ? 0 : kMinSegmentWidth, kSegmentHeight + 2}; }

void AppSegmented::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void AppSegmented::arrange() {
    scroll_->setGeometry(rect());
    const RowLayout layout = sizedToLabels_ ? RowLayout{} : layoutFor(count(), width());
    const int h = kSegmentHeight;
    std::vector<int> widths;
    if (sizedToLabels_) widths = labelSizedWidths();
    else
        for (auto* b : buttons_) widths.push_back(layout.segmentWidth ? *layout.segmentWidth
                                                                       : std::max(kMinSegmentWidth, b->naturalWidth()));
    int rowWidth = 1;
    for (int w : widths) rowWidth += w + 1;
    // Rounding down can leave a few pixels over: at 401 px three segments of 132 make 400, and the
    // row is widened to 401.
    if (layout.segmentWidth) rowWidth = std::max(rowWidth, width());
    const int rowHeight = h + 2;
    row_->resize(rowWidth, rowHeight);
    const QRect all(0, 0, rowWidth, rowHeight);
    int x = 1;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const QRect logical(x, 1, widths[i], h);
        // x is counted from the leading edge; visualRect() mirrors the place within the row for
        // right-to-left layouts.
        buttons_[i]->setGeometry(QStyle::visualRect(layoutDirection(), all, logical));
        x += widths[i] + 1;
    }
    scroll_->setHorizontalScrollBarPolicy(rowWidth > width() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A new height can bring another resizeEvent() and so another arrange(). The height is worked
    // out from the width alone, so that pass asks for the same height and it ends there.
    setFixedHeight(rowWidth > width() ? rowHeight + scroll_->horizontalScrollBar()->sizeHint().height() : rowHeight);
}

// ---- SegmentButton

SegmentButton::SegmentButton(int index, AppSegmented* owner, QWidget* parent) : QWidget(parent), index_(index) {
    Q_UNUSED(owner);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void SegmentButton::setContent(const SegmentLabel& content, bool showIcon) {
    content_ = content;
    showIcon_ = showIcon;
    setAccessibleName(content.label);
    update();
}

void SegmentButton::setSelected(bool selected) {
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
    // The selected border lies outside this button's rectangle and is drawn by the row, so the row
    // must repaint too.
    if (parentWidget()) parentWidget()->update();
}

void SegmentButton::setEdges(bool first, bool last) {
    first_ = first;
    last_ = last;
    update();
}

void SegmentButton::setTextScale(double scale) {
    // labelSizedWidths() calls this on each layout pass; an unchanged scale needs no repaint.
    if (scale == textScale_) return;
    textScale_ = scale;
    update();
}

QFont SegmentButton::labelFont(double scale) const {
    QFont f = segmentStyle(themeOf(this)).font(font());
    // Rounded down to whole pixels: 0.84 gives 10. The 13 repeats the size in segmentStyle(), so
    // the two must change together.
    if (scale < 1) f.setPixelSize(std::max(1, int(std::floor(13 * scale))));
    return f;
}

int SegmentButton::naturalWidth(double scale) const {
    const QFontMetrics fm(labelFont(scale));
    const int iconPart = showIcon_ && !content_.icon.isNull() ? kIconSize + kIconGap : 0;
    // One pixel more than the text's advance, so that eliding never cuts a label that fits.
    return kPadding + iconPart + fm.horizontalAdvance(content_.label) + 1 + kPadding;
}

// Accepting the press makes the release come to this widget and keeps the press from going on to
// the parent.
void SegmentButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SegmentButton::mouseReleaseEvent(QMouseEvent* event) {
    // Reported on release and only inside the button, so dragging off before letting go cancels
    // the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit pressed(index_);
}

void SegmentButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit pressed(index_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SegmentButton::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    const ColorScheme& s = t.colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fill, rounded only on the row's outer ends; the row draws the borders around it.
    const bool rtl = isRightToLeft();
    // first_ and last_ follow the logical order; right to left, the first segment is at the right
    // end.
    const bool leftEnd = rtl ? last_ : first_;
    const bool rightEnd = rtl ? first_ : last_;
    // One less than the row's radius, because the button sits 1 px inside the outer border.
    const double r = AppSegmented::kRadius - 1;
    const QPainterPath shape = roundedEnds(QRectF(rect()), leftEnd ? r : 0, rightEnd ? r : 0);
    if (selected_) p.fillPath(shape, withOpacity(s.primary, 0.14));
    else if (underMouse()) p.fillPath(shape, withOpacity(s.primary, 0.05));
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(s.primary, 0.6), 2));
        // Inset by half the 2 px pen, so the focus ring is not clipped at the widget's edge.
        p.drawPath(roundedEnds(QRectF(rect()).adjusted(1, 1, -1, -1), leftEnd ? r - 1 : 0, rightEnd ? r - 1 : 0));
    }

    const QColor fg = selected_ ? s.primary : unselectedColour(t);
    p.setFont(labelFont(textScale_));
    const QFontMetrics fm(p.font());
    const bool withIcon = showIcon_ && !content_.icon.isNull();
    const int room = width() - 2 * kPadding - (withIcon ? kIconSize + kIconGap : 0);
    const QString shown = fm.elidedText(content_.label, Qt::ElideRight, std::max(0, room));
    const int contentW = (withIcon ? kIconSize + kIconGap : 0) + fm.horizontalAdvance(shown);
    const QRect all = rect();
    // Positions are worked out left to right and mirrored when drawn. In a 132 px segment with an
    // icon and a 60 px label, the content is 80 px wide: the icon starts at 26 and the text at 46.
    // Right to left, the icon starts at 91.
    const int x0 = (width() - contentW) / 2;
    if (withIcon) {
        const QRect iconBox(x0, (height() - kIconSize) / 2, kIconSize, kIconSize);
        paintIcon(p, content_.icon, QStyle::visualRect(layoutDirection(), all, iconBox), fg);
    }
    const QRect textBox(x0 + (withIcon ? kIconSize + kIconGap : 0), 0, fm.horizontalAdvance(shown) + 1, height());
    p.setPen(fg);
    p.drawText(QStyle::visualRect(layoutDirection(), all, textBox), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace pelorin::ui
