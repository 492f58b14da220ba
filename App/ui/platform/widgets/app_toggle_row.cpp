/*
 * Builds a row of text and switch and passes value and callback straight to the switch, holding no
 * copy of either. Whether a description is present drives the layout: setDescription records it,
 * shows or hides the label, and has arrange realign both halves. The constructor takes the same
 * path for its first description.
 */
#include "App/ui/platform/widgets/app_toggle_row.h"

#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin::ui {

AppToggleRow::AppToggleRow(const QString& title, std::optional<QString> description, bool value,
                           std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("app_toggle_row"));  // callers give their own id
    title_ = new StyledLabel(title, &AppSidebarTokens::rowTitleStyle, StyledLabel::Lines::wrap, this);
    title_->setObjectName(QStringLiteral("app_toggle_row_title"));
    description_ = new StyledLabel(
        QString(),
        [](const ThemeData& t) { return AppSidebarTokens::helperStyle(t).withColour(t.colorScheme.secondary); },
        StyledLabel::Lines::wrap, this);
    description_->setObjectName(QStringLiteral("app_toggle_row_description"));
    switch_ = new PlatformSwitch(value, std::move(onChanged), this);
    switch_->setAccessibleName(title);
    block_ = new QVBoxLayout;
    block_->setContentsMargins(0, 0, 0, 0);
    block_->setSpacing(4);
    block_->addWidget(title_);
    block_->addWidget(description_);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 2, 0, 2);
    row_->setSpacing(12);
    // The stretch of 1 hands spare width to the text, which pushes the switch to the trailing end.
    row_->addLayout(block_, 1);
    row_->addWidget(switch_);
    // Must come last: it reaches arrange, which uses the switch and both layouts, and an alignment
    // can be set just for items already in the row.
    setDescription(std::move(description));
}

void AppToggleRow::setTitle(const QString& title) {
    title_->setFullText(title);
    // The switch carries the title as its accessible name, so both have to change together.
    switch_->setAccessibleName(title);
}

void AppToggleRow::setDescription(std::optional<QString> description) {
    // Presence counts, not content: an empty string still shows the label and top-aligns the row.
    hasDescription_ = description.has_value();
    description_->setFullText(description.value_or(QString()));
    description_->setVisible(hasDescription_);
    arrange();
}

void AppToggleRow::setValue(bool value) { switch_->setValue(value); }

void AppToggleRow::setOnChanged(std::function<void(bool)> onChanged) { switch_->setOnChanged(std::move(onChanged)); }

void AppToggleRow::arrange() {
    // Without a description everything is centred; with one the switch sits 2 px below the top.
    const Qt::Alignment align = hasDescription_ ? Qt::AlignTop : Qt::AlignVCenter;
    row_->setAlignment(switch_, align);
    row_->setAlignment(block_, align);
    switch_->setTopPadding(hasDescription_ ? 2 : 0);
    row_->invalidate();
}

}  // namespace pelorin::ui
