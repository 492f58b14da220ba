/*
 * Lays out the settings as a navigation rail beside a header and one section page, and keeps the
 * three in step. A click in the rail goes to select, which records the section, replaces the page
 * and then relabels. All titles, the selection marks and the header texts are written by relabel
 * alone, so it can run again by itself when the settings change. The rail and the header read the
 * same table of entries, while a switch picks the page to build.
 */
#include "App/app/settings/app_settings_view.h"

#include "App/app/settings/sections/about_settings_section.h"
#include "App/app/settings/sections/diagnostics_settings_section.h"
#include "App/app/settings/sections/keyboard_shortcuts_settings.h"
#include "App/app/settings/sections/permissions_settings_section.h"
#include "App/app/settings/sections/workspace_settings_section.h"
#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/settings_nav_item.h"
#include "App/app/shell/platform_app.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

struct NavEntry {
    SettingsSection section;
    ScreenGlyph glyph;
    const char* title;
    const char* description;
};

// The constructor makes one rail item for each entry in this order, and relabel pairs items and
// entries by index. The strings are translation keys, looked up on each relabel.
const NavEntry kEntries[] = {
    {SettingsSection::workspace, ScreenGlyph::grid, "settings.section.workspace", "settings.workspaceHelp"},
    {SettingsSection::shortcuts, ScreenGlyph::keyboard, "settings.section.shortcuts", "settings.shortcutsHelp"},
    {SettingsSection::permissions, ScreenGlyph::lockShield, "settings.section.permissions", "settings.permissionsHelp"},
    {SettingsSection::diagnostics, ScreenGlyph::wrench, "settings.section.diagnostics", "settings.diagnosticsHelp"},
    {SettingsSection::about, ScreenGlyph::info, "settings.section.about", "settings.aboutHelp"},
};

const NavEntry& entryOf(SettingsSection s) {
    for (const auto& e : kEntries)
        if (e.section == s) return e;
    // A section without an entry falls back to the first one, so the header still has a title and
    // description.
    return kEntries[0];
}

// A surface painted in a token colour of the theme in force.
class Surface : public QWidget {
public:
    using Fill = QColor (*)(const QWidget*);
    // The fill is a plain function pointer, so only lambdas without captures fit. It is called on
    // every paint, which is why a theme change needs no more than an update.
    Surface(Fill fill, QWidget* parent) : QWidget(parent), fill_(fill) {
        connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_(this));
    }

private:
    Fill fill_;
};

}  // namespace

const std::vector<SettingsSection>& AppSettingsView::sections() {
    // Lists the sections in the order of kEntries, but separately from it: a new section has to be
    // added to both, and to the switches in sectionId and showPage.
    static const std::vector<SettingsSection> all = {SettingsSection::workspace, SettingsSection::shortcuts,
                                                     SettingsSection::permissions, SettingsSection::diagnostics,
                                                     SettingsSection::about};
    return all;
}

const char* AppSettingsView::sectionId(SettingsSection s) {
    switch (s) {
    case SettingsSection::workspace: return "workspace";
    case SettingsSection::shortcuts: return "shortcuts";
    case SettingsSection::permissions: return "permissions";
    case SettingsSection::diagnostics: return "diagnostics";
    case SettingsSection::about: return "about";
    }
    return "workspace";
}

// The controller is held by reference and handed on to pages, so it must outlive the view.
AppSettingsView::AppSettingsView(SettingsController& settings, SettingsSection initialSection, QWidget* parent)
    : QWidget(parent), settings_(settings), initial_(initialSection), selected_(initialSection) {
    setObjectName(QStringLiteral("settings_view"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* railScroll = new QScrollArea(this);
    railScroll->setObjectName(QStringLiteral("settings_nav_rail_scroll"));
    railScroll->setFixedWidth(220);
    railScroll->setFrameShape(QFrame::NoFrame);
    // The rail takes the width of the scroll area, and with the horizontal bar off it scrolls only
    // vertically, when the window is too low for the items.
    railScroll->setWidgetResizable(true);
    railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rail = new Surface([](const QWidget* w) { return ui::appTokensOf(w).sidebarSurface; }, railScroll);
    rail->setObjectName(QStringLiteral("settings_nav_rail"));
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(0, 16, 0, 16);
    railColumn->setSpacing(4);
    for (const auto& entry : kEntries) {
        auto* item = new SettingsNavItem(entry.glyph, [this, section = entry.section] { select(section); }, rail);
        item->setObjectName(QStringLiteral("settings_nav_") + sectionId(entry.section));
        navItems_.push_back(item);
        railColumn->addWidget(item);
    }
    // The stretch takes up the spare height and keeps the items together at the top.
    railColumn->addStretch(1);
    railScroll->setWidget(rail);
    row->addWidget(railScroll);
    row->addWidget(new Divider(Qt::Vertical, this));

    auto* main = new QVBoxLayout();
    main->setSpacing(0);
    auto* header = new Surface([](const QWidget* w) { return ui::appTokensOf(w).toolbarSurface; }, this);
    header->setObjectName(QStringLiteral("settings_header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    auto* headerTexts = new QVBoxLayout();
    headerTexts->setSpacing(2);
    // The title, the description and the close button start without text; relabel fills them at
    // the end of the constructor.
    title_ = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) { return t.appTypography().pageTitle; },
                                 ui::StyledLabel::Lines::one, header);
    title_->setObjectName(QStringLiteral("settings_section_title"));
    description_ = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) {
        return t.appTypography().body.withColour(t.appTypography().helper.colour);
    }, ui::StyledLabel::Lines::wrap, header);
    description_->setObjectName(QStringLiteral("settings_section_description"));
    headerTexts->addWidget(title_);
    headerTexts->addWidget(description_);
    headerRow->addLayout(headerTexts, 1);
    close_ = new ui::AppButton(QString(), [this] {
        // Close returns to the page the settings were opened from; as the first page it does nothing.
        if (auto* app = PlatformApp::of(this); app && app->currentPage() == this) app->pop();
    }, header, ui::AppButtonVariant::secondary);
    close_->setObjectName(QStringLiteral("settings_close_button"));
    close_->setAppIcon(screenIcon(ScreenGlyph::close));
    headerRow->addWidget(close_, 0, Qt::AlignVCenter);
    main->addWidget(header);
    main->addWidget(new Divider(Qt::Horizontal, this));
    pageHost_ = new QWidget(this);
    pageHost_->setObjectName(QStringLiteral("settings_page_host"));
    // The layout installs itself on its parent, so no pointer is kept; showPage reaches it again
    // through layout().
    new QVBoxLayout(pageHost_);
    pageHost_->layout()->setContentsMargins(0, 0, 0, 0);
    main->addWidget(pageHost_, 1);
    row->addLayout(main, 1);

    // These two come last because they use the page host, the rail items, the header labels and
    // the close button without checking that they exist.
    showPage();
    relabel();
    watchRelabel(this, [this] { relabel(); });
    auto* relabelSoon = new CoalescedCall(this, [this] { relabel(); });
    // A settings change leads to a relabel but not to a new page, so the open page keeps its
    // widgets and whatever state they hold.
    connect(&settings_, &ChangeNotifier::changed, relabelSoon, &CoalescedCall::request);
}

void AppSettingsView::setInitialSection(SettingsSection initialSection) {
    // Compares with the last requested section, not the one shown, so repeating a request does not
    // undo the user's navigation. Opened at workspace and moved to about by a click, the view
    // ignores another request for workspace but follows one for permissions.
    if (initialSection == initial_) return;
    initial_ = initialSection;
    select(initialSection);
}

void AppSettingsView::select(SettingsSection section) {
    // A click on the section already shown must not rebuild its page. The test of page_ still lets
    // the call through when there is no page yet.
    if (section == selected_ && page_) return;
    selected_ = section;
    showPage();
    relabel();
}

void AppSettingsView::showPage() {
    if (page_) {
        // The old page lives on until the event loop deletes it, so a handler of that page still
        // running can finish. Hiding it takes it out of the layout at once, and the two pages do
        // not share the host meanwhile.
        page_->hide();
        page_->deleteLater();
    }
    QWidget* page = nullptr;
    switch (selected_) {
    case SettingsSection::workspace: page = new WorkspaceSettingsSection(settings_, pageHost_); break;
    case SettingsSection::shortcuts: page = new KeyboardShortcutsSettings(settings_, pageHost_); break;
    case SettingsSection::permissions: page = new PermissionsSettingsSection(settings_.bridge(), pageHost_); break;
    case SettingsSection::diagnostics: page = new DiagnosticsSettingsSection(settings_, pageHost_); break;
    case SettingsSection::about: page = new AboutSettingsSection(settings_.bridge(), pageHost_); break;
    }
    page_ = page;
    pageHost_->layout()->addWidget(page);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    page->show();
}

void AppSettingsView::relabel() {
    const auto& texts = textsOf(this);
    for (size_t i = 0; i < navItems_.size(); ++i) {
        navItems_[i]->setTitle(texts.text(kEntries[i].title));
        // Every item is updated, not just the new one, so the mark of the previously selected
        // section is cleared in the same pass.
        navItems_[i]->setSelected(kEntries[i].section == selected_);
    }
    const auto& entry = entryOf(selected_);
    title_->setFullText(texts.text(entry.title));
    description_->setFullText(texts.text(entry.description));
    close_->setLabel(texts.text("common.close"));
}

}  // namespace pelorin::app
