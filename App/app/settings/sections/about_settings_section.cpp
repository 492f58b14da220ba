/*
 * Builds the About page from two cards: app name, version and update check in one, external links
 * in the other. AboutSection shows a placeholder version until the page hands it the loaded
 * details, and five clicks on its header open or close a card of build data. Notices, whether from
 * copying, the toggle or a failed update check, go through setNotice. LinkGrid places the link
 * cards by hand, and a click on one goes through launchUrl, which checks the link before the
 * desktop gets it. Both sections set their texts in relabel(), at construction and again later.
 */
#include "App/app/settings/sections/about_settings_section.h"

#include "App/app/config/build_config.h"
#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/section_page.h"
#include "App/app/settings/widgets/settings_card.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_message_dialog.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"
#include "Frameworks/Foundation/ProgramLauncher.h"

#include <QEvent>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

using ui::StyledLabel;

// Serves both as a card's fixed height and in LinkGrid's row arithmetic. The 36 px icon tile sits
// centred in it, with 14 px above and below.
constexpr int kLinkCardHeight = 64;
constexpr int kLinkGap = 12;

// Version 1.2.0 with build number 45 reads 1.2.0+45.
QString fullVersion() {
    return QString::fromStdString(BuildConfig::version() + "+" + BuildConfig::buildNumber());
}

// The build time is cut to whole seconds, read as UTC and shown in local time: 22:30 UTC appears
// as 00:30 of the next day at UTC+2.
QString builtText() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(BuildConfig::buildDate().time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// One link: an icon tile, the label in bold over its caption, an up-right arrow at the end.
class LinkCard : public QWidget {
public:
    LinkCard(LinkItem item, QWidget* parent) : QWidget(parent), item_(std::move(item)) {
        // The part after the first dot names the widget: "about.terms" becomes about_link_terms.
        setObjectName(QStringLiteral("about_link_") + QString::fromLatin1(item_.labelId).section('.', 1));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kLinkCardHeight);
        // paintEvent reads the theme afresh each time, so a repaint is all a theme change needs.
        connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    }
    // The accessible name has a second use: launchUrl passes it to the message shown when the link
    // cannot be opened.
    void setLabel(const QString& label) {
        label_ = label;
        setAccessibleName(label);
        update();
    }
    const LinkItem& item() const { return item_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that was pressed, even after the pointer has left it.
        // The test on rect() lets a user cancel a click by sliding off the card.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            AboutSettingsSection::launchUrl(item_.url, this);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = ui::themeOf(this);
        const auto tokens = theme.appTokens();
        // Moved in by half a pixel so that the 1 px border falls on whole pixels and inside the
        // widget.
        QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(tokens.border, 1));
        p.setBrush(theme.colorScheme.surfaceContainerLow);
        p.drawRoundedRect(box, 10, 10);
        const bool rtl = isRightToLeft();
        // The painter's coordinates do not mirror by themselves, so each box is placed for both
        // directions. In a card 300 wide the tile starts at 12, or at 252 from right to left.
        QRectF tile(rtl ? width() - 12 - 36 : 12, (height() - 36) / 2.0, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::withOpacity(theme.colorScheme.primary, 0.1));
        p.drawRoundedRect(tile, 8, 8);
        ui::paintIcon(p, screenIcon(ScreenGlyph(item_.glyph)), tile.adjusted(8, 8, -8, -8), theme.colorScheme.primary);
        QRectF arrow(rtl ? 12 : width() - 12 - 16, (height() - 16) / 2.0, 16, 16);
        ui::paintIcon(p, screenIcon(ScreenGlyph::arrowUpRight), arrow, tokens.mutedForeground);
        // Keeps 60 px free on the tile's side (12 + 36 + 12) and 36 on the arrow's (12 + 16 + 8).
        // A card 300 wide leaves 204 px: from 60 to 264, or from 36 to 240 when mirrored.
        QRectF text = rtl ? QRectF(36, 10, width() - 36 - 60, height() - 20) : QRectF(60, 10, width() - 60 - 36, height() - 20);
        QFont bold = font();
        bold.setPixelSize(13);
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(theme.colorScheme.onSurface);
        // The side is already chosen here; AlignAbsolute keeps Qt from swapping left and right
        // once more in a right-to-left layout.
        const int align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        // The label sits at the bottom of the upper half and the caption starts 2 px below the
        // middle. In a 64 px card the text box runs from 10 to 54, so the label ends at 32 and the
        // caption begins at 34.
        p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), align | Qt::AlignBottom,
                   QFontMetrics(bold).elidedText(label_, Qt::ElideRight, int(text.width())));
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        p.setPen(tokens.mutedForeground);
        p.drawText(text.adjusted(0, text.height() / 2 + 2, 0, 0), align | Qt::AlignTop,
                   QFontMetrics(small).elidedText(AboutSettingsSection::linkCaption(item_.url), Qt::ElideRight, int(text.width())));
    }

private:
    LinkItem item_;
    QString label_;
};

// The link cards in rows: one card per row, or two when the row is wider than 560.
class LinkGrid : public QWidget {
public:
    explicit LinkGrid(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("about_links"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The order of adding is the order on screen. setParent makes the grid the card's owner in
    // Qt's object tree; cards_ just lists the cards for placing.
    void add(QWidget* card) {
        cards_.push_back(card);
        card->setParent(this);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // A card narrower than the row means two columns. Four cards at width 600 need 2 rows, 2 *
        // 64 + 12 = 140 px; at width 500 they need 4 rows, 4 * 64 + 3 * 12 = 292 px. This must
        // agree with place(), or cards would be cut off or leave a gap.
        int perRow = AboutSettingsSection::linkCardWidth(width) < width ? 2 : 1;
        int rows = (int(cards_.size()) + perRow - 1) / perRow;
        return rows * kLinkCardHeight + std::max(0, rows - 1) * kLinkGap;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // A change of direction need not change the size, so no resize event can be relied on to
        // mirror the cards.
        if (event->type() == QEvent::LayoutDirectionChange) place();
    }

private:
    // Fills rows from the left and wraps when the next card would pass the edge. At width 600
    // cards are 294 wide and start at 0 and 306; the third would start at 612, so it moves to x 0,
    // y 76.
    void place() {
        const int w = AboutSettingsSection::linkCardWidth(width());
        int x = 0, y = 0;
        for (auto* card : cards_) {
            // The test x > 0 keeps the first card of a row from wrapping, which would leave an
            // empty row.
            if (x > 0 && x + w > width()) {
                x = 0;
                y += kLinkCardHeight + kLinkGap;
            }
            QRect r(x, y, w, kLinkCardHeight);
            // Mirrors the card about the grid's middle. QRect::right() is the last pixel inside,
            // hence the extra 1: a card from 0 to 293 in a width of 600 moves to 600 - 293 - 1 =
            // 306.
            card->setGeometry(isRightToLeft() ? QRect(width() - r.right() - 1, r.y(), r.width(), r.height()) : r);
            x += w + kLinkGap;
        }
    }

    std::vector<QWidget*> cards_;
};

}  // namespace

// Accepts web links that have a host and mail links that have a recipient part; other schemes,
// such as file, are refused. A mailto link has no host, so its path is tested instead. The scheme
// is compared in lower case.
bool UrlOpener::canOpen(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Does not test the link itself; launchUrl calls canOpen first. Full encoding hands over spaces
// and non-ASCII characters in escaped form, and the outcome comes back through the callback.
void UrlOpener::open(const QUrl& url, std::function<void(bool)> opened) {
    foundation::ProgramLauncher::openWithDesktop(url.toString(QUrl::FullyEncoded).toStdString(), std::move(opened));
}

// ---- AboutSection

AboutSection::AboutSection(std::optional<AppVersionInfo> info, QWidget* parent) : QWidget(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("about_section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    noticeView_ = new ui::AppInlineNotice(QString(), variant_, this);
    noticeView_->setObjectName(QStringLiteral("about_notice"));
    column->addWidget(noticeView_);
    // A widget instead of layout spacing, because it has to disappear together with the notice.
    noticeGap_ = new QWidget(this);
    noticeGap_->setFixedHeight(16);
    column->addWidget(noticeGap_);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("about_header"));
    // Clicks on the header are counted in eventFilter, which saves a widget class of its own.
    header_->installEventFilter(this);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    name_ = new StyledLabel(QString(), [](const ui::ThemeData& t) { return t.textTheme.headlineSmall.withWeight(700); },
                            StyledLabel::Lines::one, header_);
    name_->setObjectName(QStringLiteral("about_app_name"));
    version_ = new StyledLabel(QString(), [](const ui::ThemeData& t) { return t.appTypography().body; }, StyledLabel::Lines::one,
                               header_);
    version_->setObjectName(QStringLiteral("about_version"));
    tagline_ = new StyledLabel(QString(), [](const ui::ThemeData& t) { return t.appTypography().helper; },
                               StyledLabel::Lines::wrap, header_);
    // The labels cover most of the header, so they let the mouse through; otherwise a click on the
    // name or version would not reach header_ as its target.
    for (auto* l : {name_, version_, tagline_}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    headerColumn->addWidget(name_);
    headerColumn->addWidget(version_);
    headerColumn->addSpacing(16);
    headerColumn->addWidget(tagline_);
    column->addWidget(header_);

    // The developer card grows from its top and fades in over 300 ms.
    reveal_ = new QWidget(this);
    reveal_->setObjectName(QStringLiteral("about_developer_reveal"));
    auto* revealColumn = new QVBoxLayout(reveal_);
    revealColumn->setContentsMargins(0, 24, 0, 0);
    card_ = new RoundedBox([](const QWidget* w) { return ui::themeOf(w).colorScheme.surfaceContainerLow; }, 10, reveal_,
                           [](const QWidget* w) { return ui::appTokensOf(w).border; });
    card_->setObjectName(QStringLiteral("about_developer_card"));
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(14, 10, 14, 12);
    cardColumn->setSpacing(6);
    auto* cardHeader = new QHBoxLayout();
    cardTitle_ = new StyledLabel(QString(), [](const ui::ThemeData& t) {
        ui::TextStyle s = t.appTypography().helper.withSize(10).withWeight(700).withColour(t.colorScheme.primary);
        s.letterSpacing = 1.2;
        return s;
    }, StyledLabel::Lines::one, card_);
    cardHeader->addWidget(cardTitle_, 1);
    copy_ = new ui::AppIconButton(screenIcon(ScreenGlyph::copy), [this] { copyMetadata(); }, QString(), card_, 18);
    copy_->setObjectName(QStringLiteral("about_copy_metadata"));
    cardHeader->addWidget(copy_);
    cardColumn->addLayout(cardHeader);
    cardColumn->addWidget(new Divider(Qt::Horizontal, card_));
    const std::pair<const char*, QString> rows[] = {
        {"about.commit", QString::fromStdString(BuildConfig::commit())},
        {"about.branch", QString::fromStdString(BuildConfig::branch())},
        {"about.buildId", QString::fromStdString(BuildConfig::buildNumber())},
        {"about.built", builtText()},
        {"about.buildMetadata", fullVersion()},
    };
    // The values are fixed for a build and set once here. The labels depend on the language, so
    // they go into rowLabels_ with their text ids for relabel() to fill.
    for (const auto& [labelId, value] : rows) {
        auto* line = new QHBoxLayout();
        line->setSpacing(0);
        auto* label = new StyledLabel(QString(), [](const ui::ThemeData& t) { return t.appTypography().body.withSize(11).withWeight(700); },
                                      StyledLabel::Lines::one, card_);
        auto* valueLabel = new StyledLabel(value, [](const ui::ThemeData& t) { return t.appTypography().mono.withSize(11); },
                                           StyledLabel::Lines::one, card_);
        valueLabel->setObjectName(QStringLiteral("about_meta_") + QString::fromLatin1(labelId).section('.', 1));
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(label);
        line->addWidget(valueLabel, 1);
        rowLabels_.emplace_back(label, labelId);
        cardColumn->addLayout(line);
    }
    revealColumn->addWidget(card_);
    column->addWidget(reveal_);
    // Starts closed: without height and hidden, until the animation below opens it.
    reveal_->setMaximumHeight(0);
    reveal_->hide();
    revealAnimation_ = new QVariantAnimation(this);
    revealAnimation_->setDuration(300);
    revealAnimation_->setStartValue(0.0);
    revealAnimation_->setEndValue(1.0);
    revealAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step limits the height to a share of the size hint, rounded by the added 0.5: a hint of
    // 150 at 0.35 gives 52.5, so 53. At 0 the widget is hidden, which also removes its top margin
    // from the page.
    connect(revealAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        revealValue_ = v.toDouble();
        reveal_->setVisible(revealValue_ > 0);
        reveal_->setMaximumHeight(int(reveal_->sizeHint().height() * revealValue_ + 0.5));
    });
    // Runs at the end in both directions. An open card loses its height limit, so that it can
    // still grow when its content does; a closed one is pinned to 0.
    connect(revealAnimation_, &QVariantAnimation::finished, this, [this] {
        reveal_->setVisible(cardShown_);
        reveal_->setMaximumHeight(cardShown_ ? QWIDGETSIZE_MAX : 0);
    });
    watchRelabel(this, [this] { relabel(); });
    // Has to come after the widgets and rowLabels_ are set up, since it writes to all of them.
    relabel();
}

// Called once the version details have loaded; nullopt brings back the placeholder texts.
void AboutSection::setInfo(std::optional<AppVersionInfo> info) {
    info_ = std::move(info);
    relabel();
}

bool AboutSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) tapHeader();
    }
    // The click is counted but not consumed: the base class answers false, so the header still
    // handles its event.
    return QWidget::eventFilter(watched, event);
}

// The click that brings taps_ to 5 toggles the card and restarts the count, so five more reverse
// it. There is no time limit between clicks.
void AboutSection::tapHeader() {
    if (++taps_ < 5) return;
    taps_ = 0;
    cardShown_ = !cardShown_;
    revealAnimation_->setDirection(cardShown_ ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // A running animation turns round from its present height when the direction changes. Only a
    // stopped one needs start(), which with Backward runs from the end value down.
    if (revealAnimation_->state() != QAbstractAnimation::Running) revealAnimation_->start();
    setNotice(cardShown_ ? "about.devModeOn" : "about.devModeOff", ui::AppInlineNoticeVariant::info);
}

QString AboutSection::clipboardText() {
    // One arg() call with three values fills the places in a single pass. With chained calls a
    // branch name containing %3 would itself be filled in. The wording is fixed, not translated.
    return QStringLiteral("Commit: %1\nBranch: %2\nBuild: %3")
        .arg(QString::fromStdString(BuildConfig::commit()), QString::fromStdString(BuildConfig::branch()),
             QString::fromStdString(BuildConfig::buildNumber()));
}

void AboutSection::copyMetadata() {
    QGuiApplication::clipboard()->setText(clipboardText());
    setNotice("common.copied", ui::AppInlineNoticeVariant::success);
}

// Keeps the text id, not the text, so that relabel() can show the notice in a new language. The
// pointer is stored as it is, so textId must stay valid as long as the view; string literals do.
void AboutSection::setNotice(const char* textId, ui::AppInlineNoticeVariant variant) {
    noticeId_ = textId;
    variant_ = variant;
    relabel();
}

void AboutSection::relabel() {
    const auto& t = textsOf(this);
    // Until the version details arrive, the name is a fixed word and the version reads "..."
    // inside the translated sentence. Afterwards two formats nest: version and build number make
    // one text, which is then placed in "about.version".
    name_->setFullText(info_ ? QString::fromStdString(info_->appName) : QStringLiteral("Pelorin"));
    QString versionText = info_ ? t.format("about.versionText", {QString::fromStdString(info_->version),
                                                                 QString::fromStdString(info_->buildNumber)})
                                : QStringLiteral("...");
    version_->setFullText(t.format("about.version", {versionText}));
    tagline_->setFullText(t.text("about.tagline"));
    cardTitle_->setFullText(t.text("about.buildMetadata"));
    for (auto& [label, id] : rowLabels_) label->setFullText(t.text(id) + QStringLiteral(": "));
    copy_->setTooltipText(t.text("common.copy"));
    // Looked up at each relabel, so a notice on show follows the language too.
    if (noticeId_) notice_ = t.text(noticeId_);
    noticeView_->setVisible(notice_.has_value());
    noticeGap_->setVisible(notice_.has_value());
    if (notice_) {
        noticeView_->setMessage(*notice_);
        noticeView_->setVariant(variant_);
    }
}

// ---- AboutSettingsSection

std::vector<LinkItem> AboutSettingsSection::links() {
    // The order here is the order of the cards, and relabel() pairs entries with cards by index.
    // Each call must therefore give the same entries in the same order.
    return {
        {"about.visitWebsite", QString::fromStdString(BuildConfig::websiteUrl()), int(ScreenGlyph::globe)},
        {"about.contactSupport", QString::fromStdString(BuildConfig::supportMailUrl()), int(ScreenGlyph::envelope)},
        {"about.privacyPolicy", QString::fromStdString(BuildConfig::privacyPolicyUrl()), int(ScreenGlyph::shield)},
        {"about.terms", QString::fromStdString(BuildConfig::termsUrl()), int(ScreenGlyph::document)},
    };
}

// A mail link shows its path, which is the address. A web link shows host and path without scheme,
// port or query, and a path that is just a slash is dropped. A link without a host is shown whole.
QString AboutSettingsSection::linkCaption(const QString& link) {
    QUrl url(link);
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) return url.path();
    if (!url.host().isEmpty()) {
        QString path = url.path();
        if (path == QLatin1String("/")) path.clear();
        return url.host() + path;
    }
    return link;
}

// A width of 560 still gives one column; 561 gives two cards of (561 - 12) / 2 = 274. The result
// is below the available width only with two columns, and LinkGrid::heightForWidth counts on that.
int AboutSettingsSection::linkCardWidth(int available) {
    return available > 560 ? (available - kLinkGap) / 2 : available;
}

void AboutSettingsSection::launchUrl(const QString& link, QWidget* context) {
    // Strict parsing makes a malformed link invalid instead of repairing it; canOpen then refuses
    // it and the click has no effect.
    QUrl url(link, QUrl::StrictMode);
    if (!UrlOpener::canOpen(url)) return;
    // The answer may come after the card has been destroyed, for example when another section was
    // selected. The QPointer is null by then and the failure goes unreported.
    UrlOpener::open(url, [context = QPointer<QWidget>(context)](bool opened) {
        if (opened || !context) return;
        // No browser or mail program could be started for it.
        const AppLocalizations& t = textsOf(context);
        ui::showAppMessage(context, context->accessibleName(), t.text("notice.openLinkFailed"));
    });
}

// Builds the whole page first and starts loading the version details last, so the page can be
// shown before they arrive. The bridge is held by reference and must outlive the page.
AboutSettingsSection::AboutSettingsSection(NativeBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setObjectName(QStringLiteral("about_settings_section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* aboutBody = new QWidget(this);
    auto* aboutColumn = new QVBoxLayout(aboutBody);
    aboutColumn->setContentsMargins(0, 0, 0, 0);
    aboutColumn->setSpacing(20);
    aboutColumn->addWidget(new IconView(screenIcon(ScreenGlyph::videoCamera), 72, aboutBody), 0, Qt::AlignHCenter);
    about_ = new AboutSection(std::nullopt, aboutBody);
    aboutColumn->addWidget(about_);
    // A click handler cannot wait for the task, so it is detached and reports a failure through
    // the notice.
    checkUpdates_ = new ui::AppButton(QString(), [this] { checkForUpdates().detach(); }, aboutBody);
    checkUpdates_->setObjectName(QStringLiteral("about_check_updates"));
    // With this as the context object, Qt drops the connection when the page is destroyed.
    connect(&bridge_, &NativeBridge::updateCheckFailed, this, [this] { showUpdateCheckFailed(); });
    checkUpdates_->setAppIcon(screenIcon(ScreenGlyph::refresh));
    aboutColumn->addWidget(checkUpdates_, 0, Qt::AlignHCenter);
    aboutCard_ = new SettingsCard(QString(), std::nullopt, aboutBody);
    aboutCard_->setObjectName(QStringLiteral("about_card"));

    auto* grid = new LinkGrid(this);
    for (const auto& link : links()) {
        auto* card = new LinkCard(link, grid);
        grid->add(card);
        // Kept in the order of links(), which relabel() depends on.
        linkCards_.push_back(card);
    }
    linksCard_ = new SettingsCard(QString(), std::nullopt, grid);
    linksCard_->setObjectName(QStringLiteral("about_links_card"));

    auto* page = new SectionPage(this);
    page->add(aboutCard_);
    page->addGap(16);
    page->add(linksCard_);
    layout->addWidget(page);
    watchRelabel(this, [this] { relabel(); });
    relabel();

    // The load can outlast the page. The callback holds a weak reference to alive_, which expires
    // with the page, and then leaves about_ alone; it captures info as well, to read the result
    // from it.
    std::weak_ptr<bool> alive = alive_;
    auto info = loadAppVersionInfo();
    info.then([this, alive, info] {
        if (!alive.expired()) about_->setInfo(info.result());
    });
}

Task<void> AboutSettingsSection::checkForUpdates() {
    // Taken before the wait, while the page surely exists. After the wait it is tested ahead of
    // any use of a member.
    std::weak_ptr<bool> alive = alive_;
    const bool started = co_await bridge_.checkForUpdates();
    // A check that could not start says so; one that fails later arrives as a bridge signal.
    if (!alive.expired() && !started) showUpdateCheckFailed();
}

// Shared by a check that could not start and by the bridge's later signal, so both show the same
// notice, in place of an earlier one.
void AboutSettingsSection::showUpdateCheckFailed() {
    about_->setNotice("about.updateCheckFailed", ui::AppInlineNoticeVariant::error);
}

void AboutSettingsSection::relabel() {
    const auto& t = textsOf(this);
    aboutCard_->setTitle(t.text("about.aboutThisApp"));
    linksCard_->setTitle(t.text("about.links"));
    checkUpdates_->setLabel(t.text("about.checkForUpdates"));
    auto items = links();
    // The cast holds because the constructor puts LinkCard objects into linkCards_. Fetching
    // links() again gives the text ids, matched by index.
    for (size_t i = 0; i < linkCards_.size(); ++i) static_cast<LinkCard*>(linkCards_[i])->setLabel(t.text(items[i].labelId));
}

}  // namespace pelorin::app
