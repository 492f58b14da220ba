/*
 * Builds one permission row and swaps its end between the granted pill and the action buttons.
 * Both ends are created up front in one holder; applyGranted shows one, hides the other and
 * restyles the tile and icon to match. The constructor applies the first state without animation,
 * while later changes come through setGranted and are animated.
 */
#include "App/app/permissions/widgets/onboarding_permission_row.h"

#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {
const QColor kGreen = ui::argb(0xFF2E9E5B);
}

OnboardingPermissionRow::OnboardingPermissionRow(OnboardingRowContent content, bool granted, QWidget* parent)
    : QWidget(parent), granted_(granted), rowIcon_(content.icon) {
    setObjectName(QStringLiteral("onboarding_row_") + content.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);

    tile_ = new RoundedBox({}, 10, this);
    tile_->setFixedSize(44, 44);
    auto* tileLayout = new QVBoxLayout(tile_);
    tileLayout->setContentsMargins(10, 10, 10, 10);
    icon_ = new IconView(content.icon, 24, tile_);
    tileLayout->addWidget(icon_);
    row->addWidget(tile_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new ui::StyledLabel(content.title, [](const ui::ThemeData& t) {
        return t.appTypography().body.withSize(16).withWeight(700);
    }, ui::StyledLabel::Lines::wrap, this);
    title->setObjectName(QStringLiteral("onboarding_row_title"));
    auto* subtitle = new ui::StyledLabel(content.subtitle, [](const ui::ThemeData& t) { return t.appTypography().helper; },
                                         ui::StyledLabel::Lines::wrap, this);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    end_ = new QWidget(this);
    auto* endLayout = new QHBoxLayout(end_);
    endLayout->setContentsMargins(0, 0, 0, 0);
    pill_ = grantedBadge(textsOf(parent).text("common.granted"), end_);
    pill_->setObjectName(QStringLiteral("onboarding_granted_pill"));
    buttons_ = new QWidget(end_);
    buttons_->setObjectName(QStringLiteral("onboarding_row_buttons"));
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    // The secondary id and callback are read only when a secondary label is given.
    if (content.secondaryLabel) {
        auto* secondary = new ui::AppButton(*content.secondaryLabel, content.onSecondary, buttons_, ui::AppButtonVariant::secondary);
        secondary->setObjectName(content.secondaryId);
        buttonRow->addWidget(secondary);
    }
    auto* primary = new ui::AppButton(content.primaryLabel, content.onPrimary, buttons_, ui::AppButtonVariant::primary);
    primary->setObjectName(content.primaryId);
    buttonRow->addWidget(primary);
    endLayout->addWidget(pill_);
    endLayout->addWidget(buttons_);
    row->addWidget(end_, 0, Qt::AlignVCenter);
    applyGranted(false);
}

QWidget* OnboardingPermissionRow::grantedPill() const { return pill_; }

void OnboardingPermissionRow::setGranted(bool granted) {
    // An unchanged value stops here, so repeated refreshes do not replay the animation.
    if (granted == granted_) return;
    granted_ = granted;
    applyGranted(true);
}

void OnboardingPermissionRow::applyGranted(bool animate) {
    pill_->setVisible(granted_);
    buttons_->setVisible(!granted_);
    if (granted_) {
        tile_->setFill([](const QWidget*) { return kGreen; });
        icon_->setIcon(screenIcon(ScreenGlyph::check));
        icon_->setColour(QColor(Qt::white));
    } else {
        tile_->setFill([](const QWidget* w) { return ui::withOpacity(ui::themeOf(w).colorScheme.primary, 0.12); });
        // The granted state replaced the icon with a check mark, so the row's own one is kept in
        // rowIcon_ to be put back.
        icon_->setIcon(rowIcon_);
        icon_->setColour(std::nullopt);
    }
    if (!animate) return;
    // The new end grows in from its centre.
    QWidget* shown = granted_ ? static_cast<QWidget*>(pill_) : buttons_;
    // Measured once, so that each step scales the full size and not the previous step's. A hint of
    // 100 by 30 starts at 60 by 18.
    QSize full = shown->sizeHint();
    // An early stop does not emit finished, so the interrupted end keeps its fixed size. It is
    // hidden by now, and its next own animation releases it.
    if (swap_) swap_->stop();
    swap_ = new QVariantAnimation(this);
    swap_->setDuration(280);
    swap_->setStartValue(0.6);
    swap_->setEndValue(1.0);
    // OutBack runs slightly past the end value, so the widget briefly exceeds its full size before
    // it settles.
    swap_->setEasingCurve(QEasingCurve::OutBack);
    connect(swap_, &QVariantAnimation::valueChanged, shown, [shown, full](const QVariant& v) {
        shown->setFixedSize((QSizeF(full) * v.toDouble()).toSize().expandedTo(QSize(1, 1)));
    });
    connect(swap_, &QVariantAnimation::finished, shown, [shown] {
        // setFixedSize set both the minimum and the maximum; both have to be released, or the
        // widget could no longer follow its layout.
        shown->setMinimumSize(0, 0);
        shown->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    });
    swap_->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace pelorin::app
