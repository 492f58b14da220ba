/*
 * Provides the labelled slider, divider, heading and naming helper that the sidebar's sections are
 * built from. A SidebarSlider starts at its range's minimum without handlers, and showValue then
 * supplies the value and both handlers together.
 */
#include "App/app/home/post_processing/sidebar/post_sidebar_rows.h"

#include "App/app/home/recording_options/section_parts.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/app_slider_row.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QVBoxLayout>

namespace pelorin::app {

void nameControl(QWidget* widget, const char* id, const QString& spoken) {
    widget->setObjectName(QString::fromLatin1(id));
    widget->setAccessibleName(spoken);
}

SidebarSlider::SidebarSlider(const QString& title, ui::SliderRange range, Format format, const char* id,
                             QWidget* parent)
    : QWidget(parent), format_(std::move(format)) {
    slider_ = new ui::AppSlider(range.min, range, {}, {});
    nameControl(slider_, id, title);
    // Uses format_, not the format parameter, which was moved from in the initialiser list and may
    // no longer be callable.
    row_ = new ui::AppSliderRow(title, format_(range.min), slider_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row_);
}

void SidebarSlider::showValue(double value, std::function<void(double)> onChanged, std::function<void(double)> onChangeEnd) {
    // Both handlers are replaced at each call, so passing an empty one removes the handler set
    // before.
    slider_->setOnChanged(std::move(onChanged));
    slider_->setOnChangeEnd(std::move(onChangeEnd));
    slider_->setValue(value);
    // The text is made from what the slider shows after setValue, not from the value passed in, so
    // label and slider agree even if the two differ.
    row_->setValueText(format_(slider_->shownValue()));
}

QString SidebarSlider::valueText() const { return row_->valueLabel() ? row_->valueLabel()->fullText() : QString(); }

QWidget* sidebarDivider(QWidget* parent) {
    // The theme's divider: its divider colour, one pixel thick (a plain frame line would take
    // the text colour).
    auto* line = new SectionDivider(false, 0, parent);
    line->setObjectName(QStringLiteral("post_sidebar_divider"));
    return line;
}

QWidget* sidebarHeading(const QString& text, QWidget* parent) {
    return new ui::StyledLabel(text, [](const ui::ThemeData& t) { return ui::AppSidebarTokens::sectionHeaderStyle(t); },
                               ui::StyledLabel::Lines::one, parent);
}

}  // namespace pelorin::app
