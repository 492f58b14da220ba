/*
 * Stacks a header row, holding a title and an optional trailing button, above a child widget from
 * the caller. The constructor creates the title label empty and leaves it to setTitle() to settle
 * text, case and visibility. Adding the child and the button to the layouts makes them part of the
 * section's widget tree.
 */
#include "App/ui/platform/widgets/app_section.h"

#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin::ui {

AppSection::AppSection(const QString& title, QWidget* child, QWidget* parent, AppIconButton* trailing,
                       bool uppercase, int spacing)
    : QWidget(parent), uppercase_(uppercase), child_(child) {
    setObjectName(QStringLiteral("app_section"));  // callers give their own id
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("app_section_header"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(themeOf(this).appSpacing().sm));
    titleLabel_ = new StyledLabel(QString(), &AppSidebarTokens::sectionHeaderStyle, StyledLabel::Lines::one, header_);
    titleLabel_->setObjectName(QStringLiteral("app_section_title"));
    row->addWidget(titleLabel_, 1);
    if (trailing) row->addWidget(trailing);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(header_);
    column->addWidget(child_);
    // Comes last because it needs titleLabel_ and header_.
    setTitle(title);
}

void AppSection::setTitle(const QString& title) {
    title_ = title;
    titleLabel_->setFullText(shownTitle());
    // Hides the trailing button too. A hidden header takes no room or spacing in the column, so
    // the child moves to the top.
    header_->setVisible(!title.isEmpty());
    // Keeps the caller's own case, even when the shown title is upper-cased.
    setAccessibleName(title);
}

QString AppSection::shownTitle() const { return uppercase_ ? title_.toUpper() : title_; }

}  // namespace pelorin::ui
