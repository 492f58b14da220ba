/*
 * Assembles a rail of tab buttons beside a stack of scrolling pages and hands each new set of
 * values to the sections of all pages, hidden ones included. One tab index ties together kTabIds,
 * the label, title and icon helpers, tabs_ and the order in which pages are added. The rail,
 * header, stack and veil must exist before buildSections, showTab and showValues run, as these use
 * them unchecked. values_ keeps the last values shown, so that sections rebuilt for another
 * language can be filled again.
 */
#include "App/app/home/post_processing/sidebar/post_processing_sidebar.h"

#include "App/app/home/post_processing/sidebar/post_background_section.h"
#include "App/app/home/post_processing/sidebar/post_effect_sections.h"
#include "App/app/home/post_processing/sidebar/post_layout_section.h"
#include "App/app/home/post_processing/sidebar/post_sidebar_rows.h"
#include "App/app/home/recording_options/options_icons.h"
#include "App/app/home/recording_options/recording_options_sidebar.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

constexpr const char* kTabIds[] = {"post_sidebar_tab_layout", "post_sidebar_tab_effects", "post_sidebar_tab_export"};

QString tabLabel(const AppLocalizations& l10n, int i) {
    switch (i) {
    case 0: return l10n.text("edit.layout");
    case 1: return l10n.text("edit.effects");
    default: return l10n.text("exportFlow.exportTab");
    }
}

QString tabTitle(const AppLocalizations& l10n, int i) {
    switch (i) {
    case 0: return l10n.text("edit.layoutSettings");
    case 1: return l10n.text("edit.effectsSettings");
    default: return l10n.text("exportFlow.exportSettings");
    }
}

ui::AppIcon tabIcon(int i) {
    switch (i) {
    case 0: return optionsIcon(OptionsGlyph::canvas);
    case 1: return optionsIcon(OptionsGlyph::sparkles);
    default: return optionsIcon(OptionsGlyph::exportTray);
    }
}

// Lies over the content it dims and keeps its size.
class Veil : public QWidget {
public:
    explicit Veil(QWidget* over) : QWidget(over) {
        setObjectName(QStringLiteral("post_sidebar_veil"));
        // The veil only paints. Input is stopped by showValues, which disables the header and the
        // pages.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The veil is in no layout, so it watches its parent's resize events to keep covering it.
        over->installEventFilter(this);
        setGeometry(over->rect());
        connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Returning false lets the event go on to the parent, whose own layout still has to react
        // to it.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QColor surface = ui::appTokensOf(this).sidebarSurface;
        // With kDisabledOpacity at 0.45 the surface is painted at alpha 0.55, which leaves 45 % of
        // the content visible.
        surface.setAlphaF(1 - PostProcessingSidebar::kDisabledOpacity);
        QPainter(this).fillRect(rect(), surface);
    }
};

QScrollArea* page(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the content, so deleting the page deletes the sections
    // inside it.
    scroll->setWidget(content);
    // The sidebar's own surface shows through, on every page.
    content->setAutoFillBackground(false);  // setWidget turned it on
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace

PostProcessingSidebar::PostProcessingSidebar(const AppLocalizations& l10n, PostSidebarCallbacks callbacks,
                                             QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), l10n_(&l10n) {
    setObjectName(QStringLiteral("post_processing_sidebar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("post_sidebar_rail"));
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(6, 12, 6, 12);
    railColumn->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto* tab = new RailItem(tabIcon(i), rail);
        tab->setObjectName(QString::fromLatin1(kTabIds[i]));
        connect(tab, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        tabs_.push_back(tab);
        railColumn->addWidget(tab);
    }
    railColumn->addStretch(1);
    row->addWidget(rail);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("post_sidebar_content"));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    header_ = new ui::StyledLabel({}, [](const ui::ThemeData& t) { return t.textTheme.titleMedium; },
                                  ui::StyledLabel::Lines::one, body_);
    header_->setObjectName(QStringLiteral("post_sidebar_header"));
    // "Export Settings" is English in every language.
    header_->alignToLeadingEdge();
    column->addWidget(header_);
    pages_ = new QStackedWidget(body_);
    column->addWidget(pages_, 1);
    veil_ = new Veil(body_);
    veil_->hide();
    row->addWidget(body_, 1);

    buildSections(l10n);
    showTab();
    // values_ still holds its defaults, where enabled is false, so the sidebar starts out veiled
    // until its owner passes other values.
    showValues(values_);
}

void PostProcessingSidebar::buildSections(const AppLocalizations& l10n) {
    // Kept as a pointer so that relabel can switch it. The object must stay alive afterwards,
    // since showTab reads titles from it at each tab change.
    l10n_ = &l10n;
    // removeWidget takes a page out of the stack without deleting it, hence the explicit delete.
    // Index 0 is taken each time because the remaining pages move down.
    while (pages_->count() > 0) {
        QWidget* w = pages_->widget(0);
        pages_->removeWidget(w);
        delete w;
    }
    // The old pointers dangle once their pages are deleted, so they are dropped before anything
    // can call showValues through them.
    sections_.clear();
    auto makePage = [&](std::vector<QWidget*> parts) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 4, 0);
        column->setSpacing(16);
        for (auto* p : parts) {
            p->setParent(content);
            column->addWidget(p);
        }
        // Takes up the spare height, so short pages keep their parts at the top.
        column->addStretch(1);
        pages_->addWidget(page(content));
    };
    auto* layout = new PostLayoutSection(l10n, callbacks_, nullptr);
    auto* background = new PostBackgroundSection(l10n, callbacks_, nullptr);
    auto* cursor = new PostCursorSection(l10n, callbacks_, nullptr);
    auto* zoom = new PostZoomSection(l10n, callbacks_, nullptr);
    auto* audio = new PostAudioSection(l10n, callbacks_, nullptr);
    auto* exportSettings = new PostExportSettingsSection(l10n, callbacks_, nullptr);
    // Pages are added in tab order: 0 layout, 1 effects, 2 export. showTab uses tab_ directly as
    // the page index.
    makePage({layout, sidebarDivider(nullptr), background});
    makePage({cursor, zoom, sidebarDivider(nullptr), audio});
    makePage({exportSettings});
    // These pointers do not own the sections; the pages do, through Qt's parent chain.
    sections_ = {layout, background, cursor, zoom, audio, exportSettings};
    // The rail buttons survive a rebuild, so only their text is renewed here.
    for (int i = 0; i < 3; ++i) tabs_[i]->setText(tabLabel(l10n, i));
}

void PostProcessingSidebar::relabel(const AppLocalizations& l10n) {
    buildSections(l10n);
    // The stack was emptied and refilled, so the selected page and the header title have to be set
    // again from tab_. The new sections then get the stored values, while the veil and the enabled
    // state were not touched.
    showTab();
    for (auto* s : sections_) s->showValues(values_);
}

void PostProcessingSidebar::selectTab(int index) {
    // An index outside 0 to 2 is ignored, which keeps tab_ valid for both tabs_ and pages_.
    if (index < 0 || index > 2) return;
    tab_ = index;
    showTab();
}

void PostProcessingSidebar::showTab() {
    for (int i = 0; i < 3; ++i) tabs_[i]->setSelected(i == tab_);
    header_->setFullText(tabTitle(*l10n_, tab_));
    pages_->setCurrentIndex(tab_);
}

void PostProcessingSidebar::showValues(const PostSidebarValues& values) {
    values_ = values;
    veil_->setVisible(!values.enabled);
    // Keeps the veil above its siblings in body_, as it dims only what lies below it.
    veil_->raise();
    // Dimmed content takes no input; the rail stays usable.
    header_->setEnabled(values.enabled);
    // Qt disables the children along with the stack, so the sections need not check enabled for
    // this.
    pages_->setEnabled(values.enabled);
    for (auto* s : sections_) s->showValues(values);
}

}  // namespace pelorin::app
