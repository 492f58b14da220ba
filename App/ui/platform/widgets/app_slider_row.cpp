/*
 * Stacks a title line over a slider widget supplied by the caller. The constructor builds both
 * labels and the layouts, then lets setValueText decide whether the value shows, the same path
 * later updates take.
 */
#include "App/ui/platform/widgets/app_slider_row.h"

#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin::ui {

AppSliderRow::AppSliderRow(const QString& label, std::optional<QString> valueText, QWidget* slider,
                           QWidget* parent)
    : QWidget(parent), slider_(slider) {
    setObjectName(QStringLiteral("app_slider_row"));  // callers give their own id
    label_ = new StyledLabel(label, &AppSidebarTokens::rowTitleStyle, StyledLabel::Lines::wrap, this);
    label_->setObjectName(QStringLiteral("app_slider_row_label"));
    value_ = new StyledLabel(QString(), &AppSidebarTokens::valueStyle, StyledLabel::Lines::one, this);
    value_->setObjectName(QStringLiteral("app_slider_row_value"));
    value_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* title = new QHBoxLayout;
    title->setSpacing(12);
    // The stretch of 1 gives the title the spare width; the value keeps to what it needs.
    title->addWidget(label_, 1, Qt::AlignTop);
    title->addWidget(value_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(8);
    column->addLayout(title);
    // Adding the slider to the layout makes it a child of this row, which then deletes it; it must
    // not be null.
    column->addWidget(slider_);
    // A name the caller has already set wins over the label.
    if (slider_->accessibleName().isEmpty()) slider_->setAccessibleName(label);
    setValueText(std::move(valueText));
}

void AppSliderRow::setLabel(const QString& label) { label_->setFullText(label); }

void AppSliderRow::setValueText(std::optional<QString> valueText) {
    value_->setFullText(valueText.value_or(QString()));
    // No value hides the label, whereas an empty string leaves it visible.
    value_->setVisible(valueText.has_value());
}

}  // namespace pelorin::ui
