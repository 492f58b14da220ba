/*
 * Builds the heading row of the permissions section: a title, a loading indicator beside it and a
 * refresh button at the far end. The constructor creates the parts, then fills them through
 * relabel() and setState(), which callers can use again when the language or the loading state
 * changes.
 */
#include "App/app/settings/widgets/section_header.h"

#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>

namespace pelorin::app {

SectionHeader::SectionHeader(bool isLoading, std::function<void()> onRefresh, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("permissions_section_header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // With no general spacing, the explicit gaps below set the distances; the stretch pushes the
    // button to the trailing edge.
    row->setSpacing(0);
    title_ = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) { return t.textTheme.titleMedium.withWeight(700); },
                                 ui::StyledLabel::Lines::one, this);
    title_->setObjectName(QStringLiteral("permissions_section_title"));
    indicator_ = new ActivityIndicator(16, this);
    indicator_->setObjectName(QStringLiteral("permissions_loading_indicator"));
    refresh_ = new ui::AppButton(QString(), {}, this, ui::AppButtonVariant::secondary);
    refresh_->setObjectName(QStringLiteral("permissions-refresh"));
    refresh_->setAppIcon(screenIcon(ScreenGlyph::refresh));
    row->addWidget(title_);
    row->addSpacing(10);
    row->addWidget(indicator_);
    row->addStretch(1);
    row->addSpacing(12);
    row->addWidget(refresh_);
    // These two calls come last because they use title_, indicator_ and refresh_.
    relabel();
    setState(isLoading, std::move(onRefresh));
}

void SectionHeader::setState(bool isLoading, std::function<void()> onRefresh) {
    indicator_->setVisible(isLoading);
    // The handler is replaced on every call, so a change of the loading state must pass it again.
    refresh_->setOnPressed(std::move(onRefresh));
}

void SectionHeader::relabel() {
    const auto& texts = textsOf(this);
    title_->setFullText(texts.text("settings.section.permissions"));
    refresh_->setLabel(texts.text("permissions.refresh"));
}

// isHidden() reflects what setState() asked for, even before the header is on screen; isVisible()
// would be false until then.
bool SectionHeader::showsIndicator() const { return !indicator_->isHidden(); }

}  // namespace pelorin::app
