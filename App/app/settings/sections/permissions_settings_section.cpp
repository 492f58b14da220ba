/*
 * Shows the state of the system permissions as a list of cards and builds that list anew when the
 * state or the language changes. A read starts in the constructor, on resume or from the header's
 * button, and runs as a detached coroutine on the section's own controller. The controller's
 * change signal leads to rebuild(), which turns the current snapshot into card data and the data
 * into new widgets. The card buttons call back into the controller, so the card data and its
 * callbacks must not outlive the section.
 */
#include "App/app/settings/sections/permissions_settings_section.h"

#include "App/app/permissions/widgets/app_lifecycle.h"
#include "App/app/permissions/widgets/permission_action.h"
#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/section_header.h"
#include "App/app/settings/widgets/section_page.h"
#include "App/app/settings/widgets/settings_card.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_inline_notice.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

using ui::StyledLabel;

// Builds one card from plain data; its link back to the controller is the pair of callbacks in
// that data. The texts are read once here, so a language change needs a new card, which rebuild()
// provides. Colours are passed as functions of the widget rather than as fixed values, so they
// come from the theme that applies to that widget.
QWidget* permissionCard(const PermissionCardData& data, bool isBusy, QWidget* parent) {
    const auto& texts = textsOf(parent);
    auto* card = new RoundedBox(
        [granted = data.granted](const QWidget* w) {
            const auto& scheme = ui::themeOf(w).colorScheme;
            return granted ? scheme.surfaceContainerLow : scheme.surface;
        },
        16, parent, [](const QWidget* w) { return ui::withOpacity(ui::appTokensOf(w).border, 0.7); });
    card->setObjectName(QStringLiteral("permission-card-") + data.id);
    card->setAccessibleName(data.title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    auto* tile = new RoundedBox([](const QWidget* w) { return ui::withOpacity(ui::themeOf(w).colorScheme.primary, 0.1); }, 10, card);
    tile->setFixedSize(40, 40);
    auto* tileLayout = new QVBoxLayout(tile);
    // Margins of 10 on both sides leave 40 - 2 * 10 = 20 pixels, exactly the size of the icon.
    tileLayout->setContentsMargins(10, 10, 10, 10);
    tileLayout->addWidget(new IconView(screenIcon(ScreenGlyph(data.glyph)), 20, tile));
    // Aligned to the top so that the tile stays beside the title when a long description wraps
    // over several lines.
    top->addWidget(tile, 0, Qt::AlignTop);
    auto* texts2 = new QVBoxLayout();
    texts2->setSpacing(2);
    auto* title = new StyledLabel(data.title, [](const ui::ThemeData& t) { return t.textTheme.titleMedium.withSize(15).withWeight(700); },
                                  StyledLabel::Lines::wrap, card);
    title->setObjectName(QStringLiteral("permission_card_title"));
    auto* description = new StyledLabel(data.description, [](const ui::ThemeData& t) {
        return t.appTypography().helper.withHeight(1.35).withColour(t.appTokens().mutedForeground);
    }, StyledLabel::Lines::wrap, card);
    texts2->addWidget(title);
    texts2->addWidget(description);
    top->addLayout(texts2, 1);
    column->addLayout(top);

    auto* pills = new QHBoxLayout();
    pills->setSpacing(8);
    Pill* status;
    if (data.granted)
        status = grantedBadge(texts.text("common.granted"), card);
    else
        status = new Pill(texts.text("common.notGranted"),
                          [](const QWidget* w) { return ui::withOpacity(ui::themeOf(w).colorScheme.primary, 0.12); },
                          [](const QWidget* w) { return ui::themeOf(w).colorScheme.primary; }, card);
    // The name does not depend on which of the two pills was chosen: the camera card has
    // permission-status-camera whether granted or not.
    status->setObjectName(QStringLiteral("permission-status-") + data.id);
    auto* requirement = new Pill(texts.text(data.isRequired ? "common.required" : "common.optional"),
                                 [](const QWidget* w) { return ui::themeOf(w).colorScheme.surfaceContainerHigh; },
                                 [](const QWidget* w) { return ui::appTokensOf(w).mutedForeground; }, card);
    requirement->setObjectName(QStringLiteral("permission-requirement-") + data.id);
    pills->addWidget(status);
    pills->addWidget(requirement);
    pills->addStretch(1);
    column->addLayout(pills);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // A missing label leaves the button out altogether. With a label but a read in progress the
    // button stays in place and gets an empty callback, so the row keeps its layout while there is
    // no action to run.
    if (data.primaryLabel) {
        auto* primary = new ui::AppButton(*data.primaryLabel, isBusy ? std::function<void()>() : data.onPrimary, card);
        primary->setObjectName(QStringLiteral("permission-primary-") + data.id);
        buttons->addWidget(primary);
    }
    if (data.secondaryLabel) {
        auto* secondary = new ui::AppButton(*data.secondaryLabel, isBusy ? std::function<void()>() : data.onSecondary, card,
                                            ui::AppButtonVariant::secondary);
        secondary->setObjectName(QStringLiteral("permission-secondary-") + data.id);
        buttons->addWidget(secondary);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

QWidget* initialLoadingState(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("permissions_initial_loading"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(12);
    column->addWidget(new ActivityIndicator(24, box), 0, Qt::AlignHCenter);
    auto* text = new StyledLabel(textsOf(parent).text("common.loading"), [](const ui::ThemeData& t) { return t.appTypography().helper; },
                                 StyledLabel::Lines::one, box);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    return box;
}

}  // namespace

// Builds the fixed frame once, with empty titles and an empty header callback, and leaves it to
// rebuild() to fill them in. That way the first display, a language change and a new snapshot take
// the same path.
PermissionsSettingsSection::PermissionsSettingsSection(NativeBridge& bridge, QWidget* parent, StoreOpener openStore)
    : QWidget(parent), controller_(bridge, std::move(openStore)) {
    setObjectName(QStringLiteral("permissions_settings_section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent because it is handed to the card further down.
    auto* inner = new QWidget();
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    header_ = new SectionHeader(controller_.isLoading(), {}, inner);
    innerLayout->addWidget(header_);
    innerLayout->addSpacing(16);
    body_ = new QWidget(inner);
    // Passing body_ as the parent installs the layout on it. rebuild() casts body_->layout() to
    // QVBoxLayout, so the two must change together.
    new QVBoxLayout(body_);
    body_->layout()->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(body_);
    card_ = new SettingsCard(QString(), QString(), inner);
    page_ = buildSectionPage({card_}, this);
    layout->addWidget(page_);

    connect(&controller_, &ChangeNotifier::changed, this, [this] { rebuild(); });
    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] { refreshPermissions(); });
    watchRelabel(this, [this] { rebuild(); });
    // Runs after card_, header_ and body_ exist, since rebuild() uses all three. The read comes
    // last, when the change signal is already connected and its updates can reach rebuild().
    rebuild();
    refreshPermissions();
}

// The flag goes first: a refreshAction() that resumes from here on finds its weak pointer expired
// and returns without touching the section.
PermissionsSettingsSection::~PermissionsSettingsSection() {
    alive_.reset();
    controller_.dispose();
}

// The callers are signal handlers and a button callback, which cannot await, so the task is
// detached. Nothing here stops a second read from starting while one is running.
void PermissionsSettingsSection::refreshPermissions() { refreshAction().detach(); }

Task<void> PermissionsSettingsSection::refreshAction() {
    // Taken before the await and kept in the coroutine frame, so it can be tested even when the
    // section has been destroyed in the meantime.
    std::weak_ptr<bool> alive = alive_;
    co_await controller_.refresh();
    // The expiry test must stay on the left: hasLoadedOnce_ is a member and may be read only while
    // the section lives. If two first reads overlap, the one that ends first sets the flag and the
    // other returns here.
    if (alive.expired() || hasLoadedOnce_) co_return;
    hasLoadedOnce_ = true;
    rebuild();
}

// Pairs the snapshot with texts and actions. Accessibility differs from the others: its primary
// button opens the system settings, it has no secondary button, and it has no request action.
std::vector<PermissionCardData> PermissionsSettingsSection::cardData() const {
    const auto& t = textsOf(this);
    const auto& s = controller_.snapshot();
    // The method is const, but the callbacks start requests on the controller and need a mutable
    // reference. They capture the controller and the section by address, not by copy.
    auto& c = const_cast<PermissionsController&>(controller_);
    QWidget* self = const_cast<PermissionsSettingsSection*>(this);
    // For a granted permission this gives no label, so permissionCard() drops the grant button and
    // the one that opens the settings remains.
    auto grantIf = [&](bool granted) { return granted ? std::nullopt : std::optional<QString>(t.text("onboarding.grantAccess")); };
    return {
        {"screenRecording", int(ScreenGlyph::desktop), t.text("permission.screenRecording"), t.text("onboarding.screen.row"), true,
         s.screenRecording, grantIf(s.screenRecording), [&c] { runPermissionAction(c.requestScreen()); },
         t.text("common.openSettings"), [&c, self] { runOpenSettingsAction(self, c.openScreenSettings()); }},
        {"microphone", int(ScreenGlyph::microphone), t.text("permission.microphone"), t.text("permissions.micUse"), false,
         s.microphone, grantIf(s.microphone), [&c] { runPermissionAction(c.requestMic()); }, t.text("common.openSettings"),
         [&c, self] { runOpenSettingsAction(self, c.openMicrophoneSettings()); }},
        {"camera", int(ScreenGlyph::videoCamera), t.text("permission.camera"), t.text("permissions.cameraUse"), false, s.camera,
         grantIf(s.camera), [&c] { runPermissionAction(c.requestCam()); }, t.text("common.openSettings"),
         [&c, self] { runOpenSettingsAction(self, c.openCameraSettings()); }},
        {"accessibility", int(ScreenGlyph::mouse), t.text("permission.accessibility"), t.text("permissions.accessibilityUse"), false,
         s.accessibility, t.text("common.openSettings"), [&c, self] { runOpenSettingsAction(self, c.openAccessibility()); }, std::nullopt, {}},
    };
}

// Replaces the contents of body_ while the card, the header and the page around them stay the same
// widgets.
void PermissionsSettingsSection::rebuild() {
    const auto& t = textsOf(this);
    const bool loading = controller_.isLoading();
    card_->setTitle(t.text("settings.section.permissions"));
    card_->setDescription(t.text("permissions.intro"));
    header_->relabel();
    header_->setState(loading, loading ? std::function<void()>() : [this] { refreshPermissions(); });
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    // takeAt() hands over the layout item, which must be deleted here, but not the widget inside
    // it. Spacer items have no widget and are just deleted.
    while (auto* item = column->takeAt(0)) {
        if (auto* w = item->widget()) {
            // deleteLater() acts only once control is back in the event loop, so the old card is
            // hidden now to keep it from showing among the new ones. A direct delete could destroy
            // a button whose click handler is still running.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // With no finished read and one in progress the placeholder appears; once a read has finished,
    // a new one keeps the cards and passes loading on as isBusy.
    if (hasLoadedOnce_ || !loading) {
        auto cards = cardData();
        for (size_t i = 0; i < cards.size(); ++i) {
            column->addWidget(permissionCard(cards[i], loading, body_));
            // The gap goes between cards but not after the last: four cards get three gaps of 12,
            // then 16 before the hint.
            if (i + 1 < cards.size()) column->addSpacing(12);
        }
        column->addSpacing(16);
        auto* notice = new ui::AppInlineNotice(t.text("permissions.refreshHint"), ui::AppInlineNoticeVariant::info, body_);
        notice->setObjectName(QStringLiteral("permissions_refresh_hint"));
        column->addWidget(notice);
    } else {
        column->addWidget(initialLoadingState(body_));
    }
}

}  // namespace pelorin::app
