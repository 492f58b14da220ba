/*
 * Builds a rounded card whose heading can change while the child below it stays in place. All five
 * layout items are created once, and the setters only change label text and visibility. Each
 * change ends in arrange(), which derives the spacing from which labels are hidden. Colours are
 * read from the theme at paint time, so a theme change needs only a repaint.
 */
#include "App/app/settings/widgets/settings_card.h"

#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pelorin::app {

SettingsCard::SettingsCard(std::optional<QString> title, std::optional<QString> description, QWidget* child,
                           QWidget* parent)
    : QWidget(parent), child_(child) {
    setObjectName(QStringLiteral("settings_card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    title_ = new ui::StyledLabel(title.value_or(QString()), [](const ui::ThemeData& t) {
        return t.textTheme.titleMedium.withWeight(600);
    }, ui::StyledLabel::Lines::wrap, this);
    title_->setObjectName(QStringLiteral("settings_card_title"));
    description_ = new ui::StyledLabel(description.value_or(QString()), [](const ui::ThemeData& t) {
        return t.appTypography().body.withColour(t.appTypography().helper.colour);
    }, ui::StyledLabel::Lines::wrap, this);
    description_->setObjectName(QStringLiteral("settings_card_description"));
    gap_ = new QWidget(this);
    gap_->setFixedHeight(16);
    layout->addWidget(title_);
    layout->addSpacing(6);
    layout->addWidget(description_);
    layout->addWidget(gap_);
    // The child must not be null. Reparenting makes the card its owner, so it is deleted with the
    // card.
    child_->setParent(this);
    layout->addWidget(child_);
    title_->setVisible(title.has_value());
    description_->setVisible(description.has_value());
    arrange();
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsCard::setTitle(std::optional<QString> title) {
    title_->setFullText(title.value_or(QString()));
    title_->setVisible(title.has_value());
    arrange();
}

void SettingsCard::setDescription(std::optional<QString> description) {
    description_->setFullText(description.value_or(QString()));
    description_->setVisible(description.has_value());
    arrange();
}

void SettingsCard::arrange() {
    // The 6 px step exists only between a title and a description; the 16 px gap only
    // below a heading.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Index 1 is the spacer between title and description, so the order of insertion in the
    // constructor must hold. isHidden() is asked because isVisible() stays false until the card
    // itself is shown. With a title alone the spacer is 0 and the gap remains 16.
    if (auto* item = layout->itemAt(1); item && item->spacerItem())
        item->spacerItem()->changeSize(0, !title_->isHidden() && !description_->isHidden() ? 6 : 0);
    gap_->setVisible(!title_->isHidden() || !description_->isHidden());
    // A spacer's changeSize() takes effect only once the layout is invalidated.
    layout->invalidate();
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = ui::themeOf(this);
    // The half-pixel inset centres the 1 px pen inside the widget: at width 100 the box runs from
    // 0.5 to 99.5, so the stroke is not cut at the edge.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ui::appTokensOf(this).border, 1));
    p.setBrush(theme.colorScheme.surface);
    p.drawRoundedRect(box, 8, 8);
}

}  // namespace pelorin::app
