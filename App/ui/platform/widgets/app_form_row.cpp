/*
 * Lays out a form row by hand: a block holding label and helper texts, and one control. `place()`
 * turns a width into two rectangles and a total height without touching any widget.
 * `heightForWidth()` reports that height and `applyPlacement()` sets those rectangles, so the
 * height promised to a parent layout matches the geometry applied. Text changes and resizes both
 * end in `applyPlacement()`.
 */
#include "App/ui/platform/widgets/app_form_row.h"

#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QStyle>
#include <QVBoxLayout>

namespace pelorin::ui {

AppFormRow::AppFormRow(std::optional<QString> label, std::optional<QString> helper, QWidget* child,
                       QWidget* parent)
    : QWidget(parent), child_(child) {
    setObjectName(QStringLiteral("app_form_row"));  // callers give their own id
    labelBlock_ = new QWidget(this);
    labelBlock_->setObjectName(QStringLiteral("app_form_row_label_block"));
    auto* column = new QVBoxLayout(labelBlock_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(themeOf(this).appSpacing().xs));
    label_ = new StyledLabel(QString(), &AppSidebarTokens::rowTitleStyle, StyledLabel::Lines::wrap, labelBlock_);
    label_->setObjectName(QStringLiteral("app_form_row_label"));
    helper_ = new StyledLabel(QString(), &AppSidebarTokens::helperStyle, StyledLabel::Lines::wrap, labelBlock_);
    helper_->setObjectName(QStringLiteral("app_form_row_helper"));
    column->addWidget(label_);
    column->addWidget(helper_);
    column->addStretch(1);
    // The row becomes the parent and so the owner of the control, which must not be null.
    child_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // These run last because both setters measure the label block and the control, so all the
    // parts must exist by now.
    setLabel(std::move(label));
    setHelper(std::move(helper));
}

void AppFormRow::setLabel(std::optional<QString> label) {
    label_->setFullText(label.value_or(QString()));
    // Visibility must be set before `applyPlacement()`, since `place()` picks its arrangement from
    // it. Hiding the block hides the helper too, so a helper without a label is not shown.
    labelBlock_->setVisible(label.has_value());
    // An accessible name the control already carries is kept; the label only fills an empty one.
    if (label) child_->setAccessibleName(child_->accessibleName().isEmpty() ? *label : child_->accessibleName());
    updateGeometry();
    applyPlacement();
}

void AppFormRow::setHelper(std::optional<QString> helper) {
    helper_->setFullText(helper.value_or(QString()));
    helper_->setVisible(helper.has_value());
    updateGeometry();
    applyPlacement();
}

int AppFormRow::childWidthFor(int room) const {
    const QSizePolicy policy = child_->sizePolicy();
    int w = 0;
    if (policy.horizontalPolicy() & QSizePolicy::ExpandFlag) {
        w = room;
    } else {
        w = std::max(child_->sizeHint().width(), child_->minimumSizeHint().width());
    }
    // The result never exceeds `room`, even when the control's minimum is larger: with room 80,
    // hint 120 and minimum 100, both the value and the lower bound become 80.
    return std::clamp(std::min(w, room), std::min(child_->minimumWidth(), room), child_->maximumWidth());
}

int AppFormRow::labelHeightFor(int width) const {
    // `isVisibleTo(this)` ignores whether the row itself is on screen, so measuring also works
    // before the first show.
    if (!labelBlock_->isVisibleTo(this)) return 0;
    // A box layout returns -1 when none of its items depends on width; the size hint then supplies
    // the height.
    return labelBlock_->layout()->heightForWidth(width) > 0 ? labelBlock_->layout()->heightForWidth(width)
                                                          : labelBlock_->sizeHint().height();
}

static int childHeight(const QWidget* child, int width) {
    const int h = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    return std::clamp(h, child->minimumHeight(), child->maximumHeight());
}

AppFormRow::Placement AppFormRow::place(int width) const {
    const bool narrow = isNarrowFor(width);
    const bool hasLabel = labelBlock_->isVisibleTo(this);
    const int sm = static_cast<int>(themeOf(this).appSpacing().sm);
    Placement p{};
    if (!hasLabel) {
        const int cw = childWidthFor(width);
        const int ch = childHeight(child_, cw);
        p.child = QRect(narrow ? 0 : width - cw, kVerticalPadding, cw, ch);
        p.height = ch + 2 * kVerticalPadding;
    } else if (narrow) {
        const int lh = labelHeightFor(width);
        p.label = QRect(0, kVerticalPadding, width, lh);
        const int cw = childWidthFor(width);
        const int ch = childHeight(child_, cw);
        // With a label 20 high, `sm` at 8 and a control 30 high, the control starts at y 30 and
        // the row is 62 high.
        p.child = QRect(0, kVerticalPadding + lh + sm, cw, ch);
        p.height = lh + sm + ch + 2 * kVerticalPadding;
    } else {
        const int lh = labelHeightFor(kLabelWidth);
        // The narrowest width that gets here is 520, which leaves 338 for the control.
        const int room = std::max(0, width - kLabelWidth - kGap);
        const int cw = childWidthFor(room);
        const int ch = childHeight(child_, cw);
        const int inner = std::max(lh, ch);
        p.label = QRect(0, kVerticalPadding, kLabelWidth, lh);
        // The control is centred against a taller label: at width 600, a 120 x 30 control beside a
        // label 50 high lands at x 480, y 12, in a row 54 high.
        p.child = QRect(width - cw, kVerticalPadding + (inner - ch) / 2, cw, ch);
        p.height = inner + 2 * kVerticalPadding;
    }
    return p;
}

void AppFormRow::applyPlacement() {
    if (width() <= 0) return;
    const Placement p = place(width());
    const QRect all(0, 0, width(), p.height);
    // `place()` works left to right; `visualRect` mirrors the result for right-to-left layouts, so
    // a 120-wide control at x 480 of 600 moves to x 0.
    labelBlock_->setGeometry(QStyle::visualRect(layoutDirection(), all, p.label));
    child_->setGeometry(QStyle::visualRect(layoutDirection(), all, p.child));
}

int AppFormRow::heightForWidth(int width) const { return place(width).height; }

QSize AppFormRow::sizeHint() const {
    const int childW = std::max(child_->sizeHint().width(), child_->minimumSizeHint().width());
    // The preferred width is at least 520, so the hint describes the side-by-side form; a labelled
    // control 400 wide asks for 582.
    const int w = labelBlock_->isVisibleTo(this) ? std::max(kStackBelowWidth, kLabelWidth + kGap + childW)
                                                 : childW;
    return {w, heightForWidth(w)};
}

QSize AppFormRow::minimumSizeHint() const {
    // The height is taken at 519, the widest width that still stacks.
    return {std::min(child_->minimumSizeHint().width(), kStackBelowWidth), heightForWidth(kStackBelowWidth - 1)};
}

void AppFormRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyPlacement();
}

}  // namespace pelorin::ui
