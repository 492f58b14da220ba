/*
 * Presents the permission walkthrough as a pager of step pages with a step rail at its side and a
 * button bar below. The free functions build the shared panels, buildPages() fills the pager and
 * records the permission rows in rows_, and refresh() copies the controller's snapshot into those
 * rows, the restart box and the rail. Permission buttons only start controller calls; the display
 * follows when the controller signals a change. Navigation goes from goToStep() through an
 * animated step number to showStep(), which stores each step it reaches. finish() records the end
 * and hands control back through onFinished_. Pages must be built before refresh() can update
 * them.
 */
#include "App/app/permissions/screens/permissions_onboarding_screen.h"

#include "App/app/infrastructure/logging/log.h"
#include "App/app/permissions/widgets/app_lifecycle.h"
#include "App/app/permissions/widgets/onboarding_permission_row.h"
#include "App/app/permissions/widgets/onboarding_step_rail.h"
#include "App/app/permissions/widgets/permission_action.h"
#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

namespace {

using ui::StyledLabel;

StyledLabel* label(const QString& text, StyledLabel::StyleFn style, QWidget* parent,
                   StyledLabel::Lines lines = StyledLabel::Lines::wrap) {
    return new StyledLabel(text, std::move(style), lines, parent);
}

// The styles are handed over as functions of the theme instead of finished values, so none of
// these helpers needs a theme at hand when it creates a label.
StyledLabel::StyleFn bodyStyle() {
    return [](const ui::ThemeData& t) { return t.appTypography().body; };
}
StyledLabel::StyleFn fadedStyle() {
    return [](const ui::ThemeData& t) { return t.appTypography().helper; };
}
StyledLabel::StyleFn smallStyle() {
    return [](const ui::ThemeData& t) { return t.appTypography().helper.withSize(12); };
}

// Matches the colour callback of RoundedBox: the colour is looked up from the theme of the widget
// passed in, not fixed when the panel is built.
QColor panelColour(const QWidget* w) { return ui::themeOf(w).colorScheme.surfaceContainerLow; }

// The banner at the end of the welcome header: the brand gradient with the app's camera mark.
class WelcomeBanner : public QWidget {
public:
    explicit WelcomeBanner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("onboarding_banner"));
        setFixedSize(150, 96);
    }

protected:
    // The gradient is filled through a rounded path, which leaves the corners unpainted, and the
    // mark goes on top of it. At the fixed size of 150 by 96 the 40 pixel mark starts at x = 75 -
    // 20 = 55 and y = 48 - 20 = 28. darker(150) divides the brightness by 1.5, so a value of 240
    // ends at 160.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        auto tokens = ui::appTokensOf(this);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, tokens.brand);
        g.setColorAt(1, tokens.brand.darker(150));
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(clip, g);
        ui::paintIcon(p, screenIcon(ScreenGlyph::videoCamera), QRectF(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40),
                      tokens.onBrand);
    }
};

// The column of one step page: a header panel and a content panel, centred, at most 760 wide.
struct PageFrame {
    // `page` is what goes into the pager; `content` is the layout of the lower panel, to which the
    // page builders append. Both belong to the Qt widget tree, so the struct itself owns nothing
    // and can be dropped after use.
    QScrollArea* page;
    QVBoxLayout* content;
};

// `index` counts from 0 and goes unchanged into the object name, while the visible step label adds
// one: index 1 gives "onboarding_page_1" and the number 2 in the text. The texts are read once,
// here, which is why a change of language needs new pages.
PageFrame pageFrame(int index, const QString& emoji, const QString& title, const QString& subtitle, bool banner,
                    QWidget* parent) {
    const auto& texts = textsOf(parent);
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("onboarding_page_%1").arg(index));
    // The body follows the width of the viewport. With the horizontal scroll bar switched off,
    // long texts therefore have to wrap and the page grows downwards instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(body);
    // The 1 : 100 : 1 stretches give the column nearly all the width until it reaches its maximum;
    // what is left is then split between the two sides. A body 1008 wide has 960 inside its
    // margins, so the column takes 760 and each side gets 100.
    column->setMaximumWidth(760);
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto* header = new RoundedBox(panelColour, 24, column);
    header->setObjectName(QStringLiteral("onboarding_header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 22, 24, 22);
    headerRow->setSpacing(18);
    auto* emojiLabel = new QLabel(emoji, header);
    QFont ef = emojiLabel->font();
    ef.setPixelSize(40);
    emojiLabel->setFont(ef);
    headerRow->addWidget(emojiLabel, 0, Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout();
    headerTexts->setSpacing(4);
    auto* stepLabel = label(texts.format("onboarding.step", {QString::number(index + 1)}),
                            [](const ui::ThemeData& t) { return t.appTypography().helper.withWeight(600).withColour(t.colorScheme.primary); },
                            header, StyledLabel::Lines::one);
    stepLabel->setObjectName(QStringLiteral("onboarding_step_label"));
    auto* titleLabel = label(title, [](const ui::ThemeData& t) { return t.appTypography().pageTitle.withWeight(800); }, header);
    titleLabel->setObjectName(QStringLiteral("onboarding_title"));
    auto* subtitleLabel = label(subtitle, [](const ui::ThemeData& t) {
        return t.appTypography().body.withHeight(1.25).withColour(ui::withOpacity(t.appTypography().body.colour, 0.75));
    }, header);
    headerTexts->addWidget(stepLabel);
    headerTexts->addWidget(titleLabel);
    headerTexts->addWidget(subtitleLabel);
    headerRow->addLayout(headerTexts, 1);
    if (banner) headerRow->addWidget(new WelcomeBanner(header), 0, Qt::AlignVCenter);
    stack->addWidget(header);

    auto* content = new RoundedBox(panelColour, 24, column);
    content->setObjectName(QStringLiteral("onboarding_content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 20, 24, 20);
    contentLayout->setSpacing(12);
    stack->addWidget(content);
    // Takes up the spare height on a tall window, so that both panels keep to the top instead of
    // being pulled apart.
    stack->addStretch(1);
    scroll->setWidget(body);
    return {scroll, contentLayout};
}

// Puts one wrapping label per entry of `lines` beside a single icon. The background is the theme's
// primary colour at 8 percent opacity, looked up through a callback like the panel colour.
QWidget* trustBlock(const QStringList& lines, ScreenGlyph glyph, QWidget* parent) {
    auto* box = new RoundedBox([](const QWidget* w) { return ui::withOpacity(ui::themeOf(w).colorScheme.primary, 0.08); },
                               12, parent);
    box->setObjectName(QStringLiteral("onboarding_trust_block"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new IconView(screenIcon(glyph), 20, box), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    for (const auto& line : lines) column->addWidget(label(line, smallStyle(), box));
    row->addLayout(column, 1);
    return box;
}

QWidget* featureLine(ScreenGlyph glyph, const QString& title, const QString& body, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Aligned to the top so that the icon stays level with the title when the body text wraps to
    // several lines.
    row->addWidget(new IconView(screenIcon(glyph), 22, line), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    column->addWidget(label(title, [](const ui::ThemeData& t) { return t.appTypography().body.withWeight(700); }, line));
    column->addWidget(label(body, fadedStyle(), line));
    row->addLayout(column, 1);
    return line;
}

// The texts of one information dialog. Without a footer the dialog leaves out both the footer
// label and the extra space above it.
struct WhyText {
    QString title;
    QString lead;
    QStringList reasons;
    std::optional<QString> footer;
};

// An outlined button that opens the information dialog of `why`.
QWidget* whyButton(const QString& id, const QString& buttonLabel, WhyText why, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* button = new ui::AppButton(buttonLabel, {}, holder, ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
    button->setObjectName(id);
    button->setAppIcon(screenIcon(ScreenGlyph::question));
    // The callback needs a parent widget for the dialog. The QPointer turns null when the holder
    // is destroyed, for example when buildPages() replaces the pages, and the press then does
    // nothing. `why` is captured by value, since the parameter is gone by the time the button is
    // pressed.
    QPointer<QWidget> context = holder;
    button->setOnPressed([context, why] {
        if (!context) return;
        // Built anew on each press, so nothing carries over from one opening of the dialog to the
        // next.
        auto* content = new QWidget();
        content->setObjectName(QStringLiteral("onboarding_why_content"));
        content->setMaximumWidth(720);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(label(why.lead, fadedStyle(), content));
        for (const auto& reason : why.reasons) column->addWidget(label(QStringLiteral("• ") + reason, bodyStyle(), content));
        if (why.footer) {
            column->addSpacing(4);
            column->addWidget(label(*why.footer, smallStyle(), content));
        }
        ui::AppDialogOptions options;
        options.barrierDismissible = true;
        options.maxWidth = 720;
        ui::AppDialog::show(context, content, why.title, options);
    });
    row->addWidget(button);
    row->addStretch(1);
    return holder;
}

// The holder's trailing stretch keeps the button at its own width on the leading side instead of
// letting it fill the row. The arrow is chosen for the parent's layout direction at the time of
// building.
QWidget* skipButton(const QString& id, std::function<void()> onPressed, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* button = new ui::AppButton(textsOf(parent).text("onboarding.skip"), std::move(onPressed), holder,
                                     ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
    button->setObjectName(id);
    button->setAppIcon(screenIcon(ScreenGlyph::arrowForward, parent->layoutDirection()));
    row->addWidget(button);
    row->addStretch(1);
    return holder;
}

// The easing of a page change: a quick start and a long, soft landing. The segment has to end at
// (1, 1), otherwise the animation would not arrive exactly at the target step.
QEasingCurve fastOutSlowIn() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace

// Clamping the initial step means that a stored value past the end opens the last page and a
// negative one the first, so step_ is a valid pager index from the start. The rail, the pager and
// the bar are created before buildPages(), which sets labels and sizes on all of them.
PermissionsOnboardingScreen::PermissionsOnboardingScreen(PermissionsController& controller, int initialStep,
                                                         std::function<void()> onFinished, QWidget* parent)
    : QWidget(parent), controller_(controller), onFinished_(std::move(onFinished)),
      step_(std::clamp(initialStep, 0, kStepCount - 1)) {
    setObjectName(QStringLiteral("onboarding_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    outer_ = new QStackedWidget(this);
    layout->addWidget(outer_);

    loading_ = new QWidget(outer_);
    loading_->setObjectName(QStringLiteral("onboarding_loading"));
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new ActivityIndicator(32, loading_), 0, Qt::AlignCenter);
    outer_->addWidget(loading_);

    content_ = new QWidget(outer_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new OnboardingStepRail(content_);
    rail_->onSelect = [this](int step) { goToStep(step); };
    row->addWidget(rail_);
    row->addWidget(new Divider(Qt::Vertical, content_));
    auto* main = new QVBoxLayout();
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    pager_ = new QStackedWidget(content_);
    pager_->setObjectName(QStringLiteral("onboarding_pager"));
    main->addWidget(pager_, 1);

    auto* bar = new QWidget(content_);
    bar->setObjectName(QStringLiteral("onboarding_bottom_bar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(24, 12, 24, 16);
    // Stands in for Back on the first step, where that button is hidden; updateBottomBar() shows
    // one or the other.
    backSpace_ = new QWidget(bar);
    backSpace_->setObjectName(QStringLiteral("onboarding_back_space"));
    backSpace_->setFixedWidth(80);
    back_ = new ui::AppButton(QString(), [this] { goToStep(step_ - 1); }, bar, ui::AppButtonVariant::secondary);
    back_->setObjectName(QStringLiteral("onboarding_back_button"));
    // Next sits in a holder that has no layout, because the pulse sets its geometry by hand and a
    // layout would undo that.
    nextHolder_ = new QWidget(bar);
    next_ = new ui::AppButton(QString(), [this] { goToStep(step_ + 1); }, nextHolder_);
    next_->setObjectName(QStringLiteral("onboarding_next_button"));
    finishButton_ = new ui::AppButton(QString(), [this] { finish(); }, bar);
    finishButton_->setObjectName(QStringLiteral("onboarding_finish_button"));
    barRow->addWidget(backSpace_);
    barRow->addWidget(back_);
    barRow->addStretch(1);
    barRow->addWidget(nextHolder_);
    barRow->addWidget(finishButton_);
    main->addWidget(bar);
    row->addLayout(main, 1);
    outer_->addWidget(content_);

    // Next pulses between scale 1.0 and 1.03 for as long as the screen exists.
    pulseAnimation_ = new QVariantAnimation(this);
    pulseAnimation_->setDuration(3000);
    pulseAnimation_->setStartValue(0.0);
    // The value climbs from 0 to 1 in the first 1.5 seconds and falls back in the next 1.5, so the
    // loop restarts without a jump. After 750 ms it is 0.5, which is a scale of 1.015.
    pulseAnimation_->setKeyValueAt(0.5, 1.0);
    pulseAnimation_->setEndValue(0.0);
    pulseAnimation_->setLoopCount(-1);
    connect(pulseAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pulse_ = v.toDouble();
        // The button is centred in a room that fits its largest size, so it grows evenly on both
        // sides. With a size hint of 100 by 40 the room is 103 by 41: at pulse 0 the button lies
        // at (1, 0) in its plain size, at pulse 1 it fills the room from (0, 0). Reading the hint
        // on each tick lets the pulse follow a changed label.
        QSize base = next_->sizeHint();
        QSize scaled = (QSizeF(base) * (1 + 0.03 * pulse_)).toSize();
        QSize room = (QSizeF(base) * 1.03).toSize();
        next_->setGeometry((room.width() - scaled.width()) / 2, (room.height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
    });
    pulseAnimation_->start();

    buildPages();
    connect(&controller_, &ChangeNotifier::changed, this, [this] { refresh(); });
    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] { controller_.refresh().detach(); });
    pointChevrons();
    watchRelabel(this, [this] { relabel(); });
    // Brings the new pages in line with the snapshot at hand, including the visibility of the
    // restart box, which its builder does not set. The query started next runs on without being
    // waited for.
    refresh();
    controller_.refresh().detach();
}

// Lets a finishSteps() that is still suspended notice that the screen is gone before it calls
// onFinished_.
PermissionsOnboardingScreen::~PermissionsOnboardingScreen() { alive_.reset(); }

// The welcome step always counts as done, and one of microphone or camera is enough for step 2:
// camera granted and microphone refused gives true. Screen recording has no skip flag, so only the
// permission itself completes it. An index outside 0 to 3 is never done. The result feeds the
// marks on the rail; goToStep() does not ask for it, so an open step does not hold the user back.
bool PermissionsOnboardingScreen::isStepDone(int index, const PermissionStatusSnapshot& s, bool micCameraSkipped,
                                             bool accessibilitySkipped) {
    switch (index) {
    case 0: return true;
    case 1: return s.screenRecording;
    case 2: return micCameraSkipped || s.microphone || s.camera;
    case 3: return accessibilitySkipped || s.accessibility;
    default: return false;
    }
}

// Adds the live snapshot and this screen's skip flags. The flags are plain members: they survive a
// rebuild of the pages, but nothing here writes them to the store.
bool PermissionsOnboardingScreen::isStepDone(int index) const {
    return isStepDone(index, controller_.snapshot(), micCameraSkipped_, accessibilitySkipped_);
}

QWidget* PermissionsOnboardingScreen::currentPage() const { return pager_->currentWidget(); }

void PermissionsOnboardingScreen::relabel() {
    // The pages hold nothing but texts and marks: they are built again in the new language.
    buildPages();
    pointChevrons();
    // The rebuilt restart box has no visibility set yet; without this call it could show before
    // screen recording is granted.
    refresh();
}

void PermissionsOnboardingScreen::pointChevrons() {
    // Back points to the leading side, Next to the trailing one: mirrored right to left.
    back_->setAppIcon(screenIcon(ScreenGlyph::chevronLeft, layoutDirection()));
    next_->setAppIcon(screenIcon(ScreenGlyph::chevronRight, layoutDirection()));
}

// Used both at construction and after a change of language, so it first clears whatever an earlier
// run left behind. step_ is kept, and the user stays on the same page in the new language.
void PermissionsOnboardingScreen::buildPages() {
    const auto& texts = textsOf(this);
    rail_->setLabels({texts.text("onboarding.rail.welcome"), texts.text("permission.screenRecording"),
                      texts.text("onboarding.rail.micCamera"), texts.text("permission.accessibility")});
    back_->setLabel(texts.text("common.back"));
    next_->setLabel(texts.text("common.next"));
    // The size hint depends on the label, so the room can only be measured after setLabel(). The
    // factor has to match the 1.03 peak of the pulse, or the button would be cut off at its
    // largest.
    QSize room = (QSizeF(next_->sizeHint()) * 1.03).toSize();
    nextHolder_->setFixedSize(room);
    next_->setGeometry(QRect(QPoint(0, 0), next_->sizeHint()));
    finishButton_->setLabel(texts.text("onboarding.letsRecord"));
    // Removing index 0 shifts the remaining pages down, so the loop ends when the pager is empty.
    // removeWidget() does not delete the page; deleteLater() does so once control is back in the
    // event loop.
    while (pager_->count() > 0) {
        QWidget* old = pager_->widget(0);
        pager_->removeWidget(old);
        old->deleteLater();
    }
    // These pointers refer to the pages just discarded. The builders append to rows_, so without
    // clearing, rows_[1][0] would still be the old row when refresh() uses it.
    for (auto& rows : rows_) rows.clear();
    restartBox_ = nullptr;
    for (int i = 0; i < kStepCount; ++i) pager_->addWidget(buildPage(i));
    // An emptied QStackedWidget makes the first page added to it current, so the real step has to
    // be selected again.
    pager_->setCurrentIndex(step_);
    rail_->setCurrent(step_);
    updateBottomBar();
}

// The index is shared: the same number selects the rail label, the entry of rows_ and the case in
// isStepDone(). Moving a page means changing all of them together.
QWidget* PermissionsOnboardingScreen::buildPage(int index) {
    switch (index) {
    case 0: return buildWelcome();
    case 1: return buildScreenRecording();
    case 2: return buildMicCamera();
    default: return buildAccessibility();
    }
}

// The only page with the banner, and one without permission rows: rows_[0] stays empty and
// refresh() has nothing to update here.
QWidget* PermissionsOnboardingScreen::buildWelcome() {
    const auto& t = textsOf(this);
    auto frame = pageFrame(0, QString::fromUtf8("👋"), t.text("onboarding.welcome.title"), t.text("onboarding.welcome.subtitle"),
                           true, pager_);
    QWidget* page = frame.page;
    frame.content->addWidget(trustBlock({t.text("onboarding.welcome.trust1"), t.text("onboarding.welcome.trust2")},
                                        ScreenGlyph::shield, page));
    frame.content->addWidget(new Divider(Qt::Horizontal, page));
    frame.content->addWidget(featureLine(ScreenGlyph::film, t.text("onboarding.welcome.exportsTitle"),
                                         t.text("onboarding.welcome.exportsBody"), page));
    frame.content->addWidget(new Divider(Qt::Horizontal, page));
    frame.content->addWidget(featureLine(ScreenGlyph::target, t.text("onboarding.welcome.zoomTitle"),
                                         t.text("onboarding.welcome.zoomBody"), page));
    return page;
}

QWidget* PermissionsOnboardingScreen::buildScreenRecording() {
    const auto& t = textsOf(this);
    auto frame = pageFrame(1, QString::fromUtf8("\U0001F5A5\uFE0F"), t.text("onboarding.screen.title"),
                           t.text("onboarding.screen.subtitle"), false, pager_);
    QWidget* page = frame.page;
    // `c` is a reference, so the lambdas that capture it refer to the controller itself and not to
    // a local that ends with this function. The controller therefore has to exist for as long as
    // the buttons can be pressed.
    auto& c = controller_;
    auto* row = new OnboardingPermissionRow(
        {"screenRecording", screenIcon(ScreenGlyph::desktop), t.text("permission.screenRecording"), t.text("onboarding.screen.row"),
         t.text("onboarding.grantAccess"), "onboarding_grant_screen", [&c] { runPermissionAction(c.requestScreen()); },
         t.text("common.openSettings"), "onboarding_open_screen_settings",
         [&c, this] { runOpenSettingsAction(this, c.openScreenSettings()); }},
        controller_.snapshot().screenRecording, page);
    rows_[1].push_back(row);
    frame.content->addWidget(row);
    frame.content->addWidget(whyButton("onboarding_why_screen", t.text("onboarding.whyAsking"),
                                       {t.text("onboarding.screen.whyTitle"), t.text("onboarding.screen.whyLead"),
                                        {t.text("onboarding.screen.why1"), t.text("onboarding.screen.why2"),
                                         t.text("onboarding.screen.why3")},
                                        t.text("onboarding.screen.whyFooter")},
                                       page));
    frame.content->addWidget(trustBlock({t.text("onboarding.screen.trust1"), t.text("onboarding.screen.trust2")},
                                        ScreenGlyph::shield, page));
    // The background is a fixed light colour whatever the theme, so the hint and the icon get
    // fixed colours too. A theme's own text colour could be light and hard to read on it.
    auto* box = new RoundedBox([](const QWidget*) { return ui::argb(0xFFE8F1FD); }, 12, page);
    box->setObjectName(QStringLiteral("onboarding_restart_box"));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 10, 14, 10);
    boxRow->setSpacing(12);
    boxRow->addWidget(new IconView(screenIcon(ScreenGlyph::info), 20, box, ui::argb(0xFF1E6FD9)));
    auto* hint = new QLabel(t.text("onboarding.screen.restartHint"), box);
    hint->setWordWrap(true);
    ui::setOwnColours(hint, {{QPalette::WindowText, ui::argb(0xFF17375E)}});
    boxRow->addWidget(hint, 1);
    auto* restart = new ui::AppButton(t.text("onboarding.screen.restart"), [&c] { runPermissionAction(c.relaunch()); }, box,
                                      ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
    restart->setObjectName(QStringLiteral("onboarding_restart_app"));
    boxRow->addWidget(restart);
    frame.content->addWidget(box);
    // Remembered so that refresh() can show the box only once screen recording is granted.
    restartBox_ = box;
    return page;
}

QWidget* PermissionsOnboardingScreen::buildMicCamera() {
    const auto& t = textsOf(this);
    auto frame = pageFrame(2, QString::fromUtf8("\U0001F399\uFE0F"), t.text("onboarding.mic.title"),
                           t.text("onboarding.mic.subtitle"), false, pager_);
    QWidget* page = frame.page;
    auto& c = controller_;
    // Unlike the rows for screen recording and accessibility, this one has a single action: the
    // empty optional and the two empty values after it take the place of the second button's
    // label, id and callback.
    auto* mic = new OnboardingPermissionRow({"microphone", screenIcon(ScreenGlyph::microphone), t.text("permission.microphone"),
                                             t.text("onboarding.mic.row"), t.text("onboarding.mic.enable"), "onboarding_enable_mic",
                                             [&c] { runPermissionAction(c.requestMic()); }, std::nullopt, {}, {}},
                                            controller_.snapshot().microphone, page);
    frame.content->addWidget(mic);
    frame.content->addWidget(whyButton("onboarding_why_mic", t.text("onboarding.whyNeeded"),
                                       {t.text("onboarding.mic.whyTitle"), t.text("onboarding.mic.whyLead"),
                                        {t.text("onboarding.mic.why1"), t.text("onboarding.mic.why2"),
                                         t.text("onboarding.revokeAnytime")},
                                        std::nullopt},
                                       page));
    frame.content->addWidget(new Divider(Qt::Horizontal, page));
    auto* cam = new OnboardingPermissionRow({"camera", screenIcon(ScreenGlyph::videoCamera), t.text("permission.camera"),
                                             t.text("onboarding.camera.row"), t.text("onboarding.camera.enable"),
                                             "onboarding_enable_camera", [&c] { runPermissionAction(c.requestCam()); },
                                             std::nullopt, {}, {}},
                                            controller_.snapshot().camera, page);
    frame.content->addWidget(cam);
    frame.content->addWidget(whyButton("onboarding_why_camera", t.text("onboarding.whyNeeded"),
                                       {t.text("onboarding.camera.whyTitle"), t.text("onboarding.camera.whyLead"),
                                        {t.text("onboarding.camera.why1"), t.text("onboarding.camera.why2"),
                                         t.text("onboarding.revokeAnytime")},
                                        std::nullopt},
                                       page));
    // The order matters, because refresh() takes entry 0 as the microphone and entry 1 as the
    // camera.
    rows_[2] = {mic, cam};
    frame.content->addWidget(trustBlock({t.text("onboarding.mic.trust1"), t.text("onboarding.mic.trust2")}, ScreenGlyph::heart, page));
    // Skipping only marks the step as done on the rail, at once through refresh(). It requests no
    // permission and does not turn the page.
    frame.content->addWidget(skipButton("onboarding_skip_mic_camera", [this] {
        micCameraSkipped_ = true;
        refresh();
    }, page));
    return page;
}

QWidget* PermissionsOnboardingScreen::buildAccessibility() {
    const auto& t = textsOf(this);
    auto frame = pageFrame(3, QString::fromUtf8("✨"), t.text("onboarding.ax.title"), t.text("onboarding.ax.subtitle"), false,
                           pager_);
    QWidget* page = frame.page;
    auto& c = controller_;
    // The permission is switched on in the system settings, outside the application. The first
    // button therefore opens them and the second only queries the state again, for a user who has
    // come back.
    auto* row = new OnboardingPermissionRow(
        {"accessibility", screenIcon(ScreenGlyph::cursorRays), t.text("permission.accessibility"), t.text("onboarding.ax.row"),
         t.text("common.openSettings"), "onboarding_open_accessibility", [&c, this] { runOpenSettingsAction(this, c.openAccessibility()); },
         t.text("onboarding.ax.check"), "onboarding_check_accessibility", [&c] { c.refresh().detach(); }},
        controller_.snapshot().accessibility, page);
    rows_[3].push_back(row);
    frame.content->addWidget(row);
    frame.content->addWidget(whyButton("onboarding_why_accessibility", t.text("onboarding.whyAsking"),
                                       {t.text("onboarding.ax.whyTitle"), t.text("onboarding.ax.whyLead"),
                                        {t.text("onboarding.ax.why1"), t.text("onboarding.ax.why2"), t.text("onboarding.ax.why3")},
                                        std::nullopt},
                                       page));
    frame.content->addWidget(trustBlock({t.text("onboarding.ax.trust1"), t.text("onboarding.ax.trust2")}, ScreenGlyph::shield, page));
    frame.content->addWidget(skipButton("onboarding_skip_accessibility", [this] {
        accessibilitySkipped_ = true;
        refresh();
    }, page));
    return page;
}

// Safe to call repeatedly, since it derives the whole display from the controller and the skip
// flags. While the controller is loading, the entire content, rail and bar included, gives way to
// the loading view. The rows behind it are updated all the same, so they are current when it
// returns.
void PermissionsOnboardingScreen::refresh() {
    const bool loading = controller_.isLoading();
    outer_->setCurrentWidget(loading ? loading_ : content_);
    const auto& s = controller_.snapshot();
    // The size checks allow a call while rows_ is empty, as it is between clearing and rebuilding.
    if (!rows_[1].empty()) rows_[1][0]->setGranted(s.screenRecording);
    if (rows_[2].size() == 2) {
        rows_[2][0]->setGranted(s.microphone);
        rows_[2][1]->setGranted(s.camera);
    }
    if (!rows_[3].empty()) rows_[3][0]->setGranted(s.accessibility);
    if (restartBox_) restartBox_->setVisible(s.screenRecording);
    std::vector<bool> done;
    for (int i = 0; i < kStepCount; ++i) done.push_back(isStepDone(i));
    // Badges pop in again each time the rail comes back from the loading view.
    rail_->setDone(done, wasLoading_ && !loading);
    // Stored last, because the line above compares it with the new state. Going from loading to
    // not loading passes true once; a further refresh without loading passes false.
    wasLoading_ = loading;
}

// Out-of-range targets are clamped, so Back on the first step and Next on the last lead nowhere.
// The running animation is stopped before the comparison on purpose: if a move from 0 to 3 has
// reached 2 and the user picks 2, it ends there instead of running on to 3.
void PermissionsOnboardingScreen::goToStep(int target) {
    target = std::clamp(target, 0, kStepCount - 1);
    if (pageAnimation_) pageAnimation_->stop();
    if (target == step_) return;
    // Starts from the step actually reached, not from the target of an interrupted move. Pressing
    // Next again before a move from 0 to 1 is halfway aims at 1 once more, because step_ is still
    // 0.
    const int from = step_;
    pageAnimation_ = new QVariantAnimation(this);
    pageAnimation_->setDuration(kPageAnimationMs);
    pageAnimation_->setStartValue(double(from));
    pageAnimation_->setEndValue(double(target));
    pageAnimation_->setEasingCurve(fastOutSlowIn());
    connect(pageAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The page changes halfway between two steps: from 0 to 1, a value of 0.49 still rounds to
        // 0 and 0.5 to 1. If a slow frame jumps from 0.4 to 2.2, the loop calls showStep(1) and
        // then showStep(2).
        int page = int(std::lround(v.toDouble()));
        // Every page passed on the way becomes the current step in turn.
        while (page != step_) showStep(step_ + (page > step_ ? 1 : -1));
    });
    pageAnimation_->start(QAbstractAnimation::DeleteWhenStopped);
}

// Keeps step_, the pager, the rail and the bar in agreement, so a change of step should go through
// here. The step is stored without waiting; a move from 0 to 3 starts one write each for 1, 2 and
// 3, and the gate uses the stored value to resume.
void PermissionsOnboardingScreen::showStep(int step) {
    step_ = step;
    pager_->setCurrentIndex(step);
    rail_->setCurrent(step);
    updateBottomBar();
    controller_.setOnboardingStep(step).detach();
}

// The first step shows the spacer and Next, the steps between show Back and Next, and the last
// shows Back and the finish button.
void PermissionsOnboardingScreen::updateBottomBar() {
    backSpace_->setVisible(step_ == 0);
    back_->setVisible(step_ > 0);
    nextHolder_->setVisible(step_ < kStepCount - 1);
    finishButton_->setVisible(step_ == kStepCount - 1);
}

// finishSteps() suspends while it writes, so a second press can arrive in the meantime. The flag
// drops it, and onFinished_ is not called twice for one finish.
void PermissionsOnboardingScreen::finish() {
    if (finishing_) return;
    finishing_ = true;
    finishSteps().detach();
}

Task<void> PermissionsOnboardingScreen::finishSteps() {
    // The copy lives in the coroutine's own frame, so it can still be tested after the screen has
    // been destroyed.
    std::weak_ptr<bool> alive = alive_;
    // The seen flag is written before the step is removed: if the application ends between the
    // two, the onboarding already counts as finished and the leftover step is ignored. A failed
    // write is logged and does not keep the user here, although the onboarding may then appear
    // again at the next start.
    Status seen = co_await controller_.setOnboardingSeen();
    if (!seen) Log::e("Onboarding", "Failed to store the onboarding as seen", seen.error().description);
    Status reset = co_await controller_.resetOnboardingStep();
    if (!reset) Log::e("Onboarding", "Failed to remove the stored onboarding step", reset.error().description);
    if (alive.expired()) co_return;
    // Cleared before the callback, because the callback takes this screen down: the gate removes
    // it from its stack and schedules its deletion.
    finishing_ = false;
    if (onFinished_) onFinished_();
}

}  // namespace pelorin::app
