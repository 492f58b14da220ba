/*
 * Lets the user edit the workspace preferences through controls that are created once and then
 * updated in place. The constructor makes the controls with empty texts, connects them to the
 * settings controllers, groups them into cards and calls refresh() to fill them. A user's change
 * starts a detached update on a controller; when the settings report a change, refresh() writes
 * the stored values and the current texts back into the controls. The dropdowns work by index, so
 * the tables at the top, the index checks and the label lists in refresh() must agree.
 */
#include "App/app/settings/sections/workspace_settings_section.h"

#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/section_page.h"
#include "App/app/settings/widgets/settings_card.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

// The position is the dropdown index. refresh() selects int(themeMode()) directly, so the
// enumerators must be numbered in this same order, starting at 0.
const ThemeMode kThemes[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
// Here the order has to match the label list in refresh() but not the enum's numbering, because
// refresh() searches this table. A new locale also needs a label there and a higher bound in both
// the index check and the search loop.
const AppLocaleSetting kLocales[] = {AppLocaleSetting::system, AppLocaleSetting::en, AppLocaleSetting::ar,
                                     AppLocaleSetting::ro};

ui::PlatformDropdown* dropdown(const QString& id, QWidget* parent) {
    auto* d = new ui::PlatformDropdown(parent);
    d->setObjectName(id);
    d->setFixedWidth(320);
    return d;
}

// Stacks the children in a new box and makes them its children. The layout's own spacing is 0, so
// the gaps given here are the whole distance: with 0 and 8, two rows have nothing above the first
// and 8 between them; with 8 and 8, the first row also gets 8 above it.
QWidget* column(std::initializer_list<QWidget*> children, int gapBefore, int gapBetween, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (auto* child : children) {
        int gap = first ? gapBefore : gapBetween;
        if (gap > 0) layout->addSpacing(gap);
        child->setParent(box);
        layout->addWidget(child);
        first = false;
    }
    return box;
}

// The title is empty and the value false until refresh() sets them. The switch inside gets a name
// of its own, such as workspace_open_after_stop_switch.
ui::AppToggleRow* toggle(const QString& id, QWidget* parent) {
    auto* row = new ui::AppToggleRow(QString(), std::nullopt, false, {}, parent);
    row->setObjectName(id);
    row->toggle()->setObjectName(id + QStringLiteral("_switch"));
    return row;
}

}  // namespace

// The order matters: controls first, then the columns that adopt them, then the cards around the
// columns, then the page. refresh() comes last because it uses the cards and controls without
// checking them.
WorkspaceSettingsSection::WorkspaceSettingsSection(SettingsController& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("workspace_settings_section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    theme_ = dropdown(QStringLiteral("workspace_theme_dropdown"), this);
    theme_->setOnChangedIndex([this](int i) {
        // The check keeps the index within the table; a value such as -1, which Qt uses for no
        // selection, is ignored. The handler cannot await the update, so the task is detached.
        if (i >= 0 && i < 3) settings_.app().updateThemeMode(kThemes[i]).detach();
    });
    language_ = dropdown(QStringLiteral("workspace_language_dropdown"), this);
    language_->setOnChangedIndex([this](int i) {
        if (i >= 0 && i < 4) settings_.app().updateLocale(kLocales[i]).detach();
    });
    // The callbacks below capture the controller behind this reference, not the local name, so
    // they stay valid after the constructor returns for as long as the settings controller lives.
    auto& ws = settings_.workspace();
    openAfterStop_ = toggle(QStringLiteral("workspace_open_after_stop"), this);
    openAfterStop_->setOnChanged([&ws](bool on) { ws.updateOpenFolderAfterStop(on).detach(); });
    openAfterExport_ = toggle(QStringLiteral("workspace_open_after_export"), this);
    openAfterExport_->setOnChanged([&ws](bool on) { ws.updateOpenFolderAfterExport(on).detach(); });
    showActionBar_ = toggle(QStringLiteral("workspace_show_action_bar"), this);
    showActionBar_->setOnChanged([&ws](bool on) { ws.updateShowPreRecordingActionBar(on).detach(); });
    warnBeforeClosing_ = toggle(QStringLiteral("workspace_warn_before_closing"), this);
    warnBeforeClosing_->setOnChanged([&ws](bool on) { ws.updateWarnBeforeClosingUnexportedRecording(on).detach(); });

    savePath_ = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) { return t.appTypography().mono; },
                                    ui::StyledLabel::Lines::wrap, this);
    savePath_->setObjectName(QStringLiteral("workspace_save_path"));
    savePath_->alignToLeadingEdge();
    // Lets the user select the path with the mouse and copy it, while it stays read-only.
    savePath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    // The top margin of 16 separates the buttons from the path, since their column is built with
    // no gaps.
    buttonRow->setContentsMargins(0, 16, 0, 0);
    buttonRow->setSpacing(8);
    choose_ = new ui::AppButton(QString(), [&ws] { ws.chooseSaveFolder().detach(); }, buttons);
    choose_->setObjectName(QStringLiteral("workspace_choose_folder"));
    choose_->setAppIcon(screenIcon(ScreenGlyph::folderPlus));
    reset_ = new ui::AppButton(QString(), [&ws] { ws.resetSaveFolder().detach(); }, buttons, ui::AppButtonVariant::secondary);
    reset_->setObjectName(QStringLiteral("workspace_reset_folder"));
    open_ = new ui::AppIconButton(screenIcon(ScreenGlyph::folder), [&ws] { ws.openSaveFolder().detach(); }, QString(), buttons, 18);
    open_->setObjectName(QStringLiteral("workspace_open_folder"));
    buttonRow->addWidget(choose_);
    buttonRow->addWidget(reset_);
    buttonRow->addWidget(open_);
    buttonRow->addStretch(1);

    auto* themeBox = column({theme_}, 0, 0, this);
    auto* languageBox = column({language_}, 0, 0, this);
    themeCard_ = new SettingsCard(QString(), QString(), themeBox);
    themeCard_->setObjectName(QStringLiteral("workspace_theme_card"));
    languageCard_ = new SettingsCard(QString(), QString(), languageBox);
    languageCard_->setObjectName(QStringLiteral("workspace_language_card"));
    // This card and the two after it are given no description, and refresh() sets one for the
    // theme and language cards alone.
    folderCard_ = new SettingsCard(QString(), std::nullopt, column({openAfterStop_, openAfterExport_}, 0, 8, this));
    folderCard_->setObjectName(QStringLiteral("workspace_folder_card"));
    confirmationsCard_ = new SettingsCard(QString(), std::nullopt, column({showActionBar_, warnBeforeClosing_}, 8, 8, this));
    confirmationsCard_->setObjectName(QStringLiteral("workspace_confirmations_card"));
    saveCard_ = new SettingsCard(QString(), std::nullopt, column({savePath_, buttons}, 0, 0, this));
    saveCard_->setObjectName(QStringLiteral("workspace_save_card"));

    auto* page = new SectionPage(this);
    page->add(themeCard_);
    // The first card was added without a gap; each of these four gets 16 above it, so there is no
    // empty space at the top or the bottom of the page.
    for (auto* card : {languageCard_, folderCard_, confirmationsCard_, saveCard_}) {
        page->addGap(16);
        page->add(card);
    }
    layout->addWidget(page);

    // A single load of the settings can emit changed several times, because SettingsController
    // forwards the signals of its sub-controllers and then notifies once more itself. The signal
    // therefore goes to a CoalescedCall instead of running refresh() directly.
    auto* refreshSoon = new CoalescedCall(this, [this] { refresh(); });
    connect(&settings_, &ChangeNotifier::changed, refreshSoon, &CoalescedCall::request);
    watchRelabel(this, [this] { refresh(); });
    refresh();
}

// Sets every text and value again, whichever of them changed, so the same method serves the first
// fill, a change of settings and a change of language.
void WorkspaceSettingsSection::refresh() {
    const auto& t = textsOf(this);
    themeCard_->setTitle(t.text("settings.appTheme"));
    themeCard_->setDescription(t.text("settings.appThemeHelp"));
    languageCard_->setTitle(t.text("settings.appLanguage"));
    languageCard_->setDescription(t.text("settings.appLanguageHelp"));
    folderCard_->setTitle(t.text("settings.folderBehavior"));
    confirmationsCard_->setTitle(t.text("settings.confirmations"));
    saveCard_->setTitle(t.text("settings.saveLocation"));

    theme_->setAccessibleName(t.text("settings.appTheme"));
    language_->setAccessibleName(t.text("settings.appLanguage"));
    // The labels go in before the index, which refers to a position among them. Their order is
    // that of kThemes.
    theme_->setLabels({t.text("settings.systemDefault"), t.text("settings.light"), t.text("settings.dark")});
    theme_->setCurrentIndex(int(settings_.app().themeMode()));
    language_->setLabels({t.text("settings.systemDefault"), t.text("settings.english"), t.text("settings.arabic"),
                          t.text("settings.romanian")});
    // A locale that is not in the table leaves the index at 0, the system default. For Arabic the
    // loop stops changing it at 2, the position of the Arabic label.
    int locale = 0;
    for (int i = 0; i < 4; ++i)
        if (kLocales[i] == settings_.app().appLocale()) locale = i;
    language_->setCurrentIndex(locale);

    const auto& ws = settings_.workspace();
    openAfterStop_->setTitle(t.text("settings.openAfterStop"));
    openAfterStop_->setValue(ws.openFolderAfterStop());
    openAfterExport_->setTitle(t.text("settings.openAfterExport"));
    openAfterExport_->setValue(ws.openFolderAfterExport());
    showActionBar_->setTitle(t.text("settings.showActionBar"));
    showActionBar_->setValue(ws.showPreRecordingActionBar());
    warnBeforeClosing_->setTitle(t.text("settings.warnBeforeClosing"));
    warnBeforeClosing_->setDescription(t.text("settings.warnBeforeClosingHelp"));
    warnBeforeClosing_->setValue(ws.warnBeforeClosingUnexportedRecording());

    // The path is optional; as long as it has no value the label shows the loading text instead.
    savePath_->setFullText(ws.saveFolderPath() ? t.isolate(QString::fromStdString(*ws.saveFolderPath()))
                                               : t.text("common.loading"));
    choose_->setLabel(t.text("settings.chooseFolder"));
    reset_->setLabel(t.text("settings.resetDefault"));
    open_->setTooltipText(t.text("common.openFolder"));
}

}  // namespace pelorin::app
