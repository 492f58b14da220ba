/*
 * Shows a modal card inside the host window: the dialog widget itself is a barrier over the whole
 * window, and the card is its child. show() builds the card in the form chosen at construction,
 * sizes it with relayout() and gives the primary button the focus. A resize of the host runs
 * relayout() again, and focus that strays elsewhere in the window is brought back. Buttons, Escape
 * and presses on the barrier all end in finish(), which closes once, emits closed at once and
 * calls the done callback later from the event loop, just before the dialog is deleted.
 */
#include "App/ui/platform/widgets/app_dialog.h"

#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/platform/widgets/dialog_action_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelorin::ui {
namespace {

// Kept in a function so that it exists before its first use, whatever the start-up order. It is
// empty until setOkLabelProvider() fills it, and okLabel() answers "OK" until then.
std::function<QString(const QWidget*)>& okProvider() {
    static std::function<QString(const QWidget*)> provider;
    return provider;
}

constexpr int kMacosDefaultWidth = 300;
constexpr int kStandardMinWidth = 280;
constexpr int kStandardMaxWidth = 560;
constexpr int kWindowsMaxWidth = 368;
constexpr int kInsetH = 40;
constexpr int kInsetV = 24;

// The height the content asks for at `width`: a fixed-size content without a layout (a picker)
// has no size hint, so its minimum height counts as well.
int contentHeightFor(const QWidget* content, int width) {
    // Wrapped text grows taller as it gets narrower, so it is asked for its height at the real
    // width; its plain size hint may assume another width.
    const int hinted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return std::max({hinted, content->minimumHeight(), content->minimumSizeHint().height()});
}

// The card behind the dialog's parts, drawn per form.
class DialogCard : public QWidget {
public:
    DialogCard(ControlForm form, QWidget* parent) : QWidget(parent), form_(form) {
        setObjectName(QStringLiteral("app_dialog"));
        setAttribute(Qt::WA_StyledBackground, false);
        connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& t = themeOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool light = t.brightness == Brightness::light;
        switch (form_) {
            case ControlForm::standard: {
                QPainterPath shape;
                shape.addRoundedRect(box, 28, 28);
                p.fillPath(shape, t.colorScheme.surfaceContainerHigh);
                break;
            }
            case ControlForm::windows: {
                QPainterPath shape;
                shape.addRoundedRect(box, 8, 8);
                p.fillPath(shape, t.colorScheme.surface);
                // The bar is found by the object name that buildWindows() gives it. Filling the
                // same rounded shape, clipped to the bar, keeps the card's lower corners round,
                // and the outline is drawn afterwards so that neither fill covers it.
                if (auto* bar = findChild<QWidget*>(QStringLiteral("app_dialog_action_bar"))) {
                    // The action bar sits on the control set's second background.
                    p.save();
                    p.setClipRect(bar->geometry());
                    p.fillPath(shape, windowsThemeOf(this).micaBackground);
                    p.restore();
                }
                p.setPen(QPen(t.colorScheme.outlineVariant, 1));
                p.drawPath(shape);
                break;
            }
            case ControlForm::macos: {
                QPainterPath shape;
                shape.addRoundedRect(box, 12, 12);
                p.fillPath(shape, argb(light ? 0xFFF2F2F7 : 0xFF1E1E1E));
                p.setPen(QPen(withOpacity(argb(0xFFFFFFFF), light ? 0.45 : 0.15), 2));
                // Inset by 2 px in all, the 2 px pen covers the second and third pixel from the
                // edge and leaves the outermost one to OuterLine.
                p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
                break;
            }
        }
    }

private:
    ControlForm form_;
};

// The macOS-styled shell's 1 px outer line, drawn over the content.
class OuterLine : public QWidget {
public:
    explicit OuterLine(QWidget* card) : QWidget(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The line is in no layout, so it watches the card to follow its size. The filter returns
        // false, which lets the card handle its own events as usual.
        card->installEventFilter(this);
        setGeometry(card->rect());
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        const bool light = themeOf(this).brightness == Brightness::light;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(argb(0xFF000000), light ? 0.23 : 0.76), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The alert icon of the macOS-styled shell.
class AlertIcon : public QWidget {
public:
    explicit AlertIcon(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintIcon(p, KitGlyph::alertBubble, rect(), themeOf(this).primary);
    }
};

}  // namespace

// ---- Construction

AppDialog::AppDialog(QWidget* host, AppDialogOptions options, Done done)
    : QWidget(host), options_(std::move(options)), done_(std::move(done)), form_(dialogForm()), host_(host) {
    setObjectName(QStringLiteral("app_dialog_barrier"));
    // Presses that nothing in the dialog handles stop at the barrier instead of reaching the host
    // window.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    // Watches focus in the whole application, since focus can move by Tab or by code as well as by
    // a press.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocusInside(now); });
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

AppDialog::~AppDialog() {
    // Disconnected first because child widgets can lose focus while they are destroyed, which
    // would call keepFocusInside() on a half-destroyed dialog.
    disconnect(focusWatch_);
    if (host_) host_->removeEventFilter(this);
}

// The dialog becomes a direct child of the context's window, which openIn() relies on. Without a
// context nothing is shown: the content is deleted, null is returned, and `done` still gets an
// empty result, but only from the event loop, so callers see the same order as with a real dialog.
AppDialog* AppDialog::show(QWidget* context, QWidget* content, const QString& title,
                           AppDialogOptions options, Done done) {
    if (context == nullptr) {
        QTimer::singleShot(0, [done = std::move(done)] {
            if (done) done(std::nullopt);
        });
        delete content;
        return nullptr;
    }
    QWidget* host = context->window();
    auto* dialog = new AppDialog(host, std::move(options), std::move(done));
    // build() comes before relayout(), which does nothing until there is a card to measure.
    dialog->build(content, title);
    dialog->setGeometry(host->rect());
    dialog->relayout();
    // Qualified because the static show() of this class hides the one of QWidget.
    dialog->QWidget::show();
    dialog->raise();
    if (auto* primary = dialog->findChild<QWidget*>(QStringLiteral("app_dialog_primary_button"))) {
        primary->setFocus(Qt::OtherFocusReason);
    }
    return dialog;
}

AppDialog* AppDialog::confirm(QWidget* context, const QString& secondaryLabel, const QString& primaryLabel,
                              const QString& message, const QString& title, std::function<void(bool)> done,
                              bool primaryResult, bool secondaryResult) {
    // The label has no parent yet; show() either places it in the card or deletes it.
    auto* text = new StyledLabel(message, [](const ThemeData& t) { return t.appTypography().body; },
                                 StyledLabel::Lines::wrap);
    text->setObjectName(QStringLiteral("app_dialog_message"));
    AppDialogOptions o;
    o.primaryLabel = primaryLabel;
    o.primaryResult = primaryResult;
    o.secondaryLabel = secondaryLabel;
    o.secondaryResult = secondaryResult;
    return show(context, text, title, std::move(o), [done = std::move(done)](std::optional<QVariant> v) {
        // A dismissal and an invalid value both arrive as false, so a false answer alone doesn't
        // prove that a button was pressed.
        if (done) done(v && v->isValid() ? v->toBool() : false);
    });
}

void AppDialog::setOkLabelProvider(std::function<QString(const QWidget*)> provider) {
    okProvider() = std::move(provider);
}

QString AppDialog::okLabel(const QWidget* context) {
    return okProvider() ? okProvider()(context) : QStringLiteral("OK");
}

int AppDialog::actionMinWidthFor(double textWidth) {
    // A text 50 wide needs 78 and gets the minimum of 88; one 60.2 wide needs 88.2 and gets 89.
    return std::max(88, static_cast<int>(std::ceil(textWidth + 28)));
}

int AppDialog::measureActionMinWidth(const QWidget* context, const QString& label) {
    const QFont f = themeOf(context).textTheme.bodyMedium.font(context ? context->font() : QFont());
    return actionMinWidthFor(QFontMetricsF(f).horizontalAdvance(label));
}

// ---- The three forms

void AppDialog::build(QWidget* content, const QString& title) {
    // Each builder has to pass the content through wrapContent(), which sets the scroll area that
    // relayout() sizes, and has to name its primary button app_dialog_primary_button, the name by
    // which the focus code finds it.
    switch (form_) {
        case ControlForm::standard: card_ = buildStandard(content, title); break;
        case ControlForm::windows: card_ = buildWindows(content, title); break;
        case ControlForm::macos: card_ = buildMacos(content, title); break;
    }
    setAccessibleName(title);
}

QScrollArea* AppDialog::wrapContent(QWidget* content) {
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("app_dialog_content"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so text wraps and only vertical scrolling
    // remains. The scroll area owns the content from setWidget() on.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turned it on
    return scroll_;
}

QWidget* AppDialog::buildStandard(QWidget* content, const QString& title) {
    auto* card = new DialogCard(ControlForm::standard, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* heading = new StyledLabel(title, [](const ThemeData& t) { return t.textTheme.headlineSmall; },
                                    StyledLabel::Lines::wrap, card);
    heading->setObjectName(QStringLiteral("app_dialog_title"));
    column->addWidget(heading);
    // The content is the part that stretches, while the title and the buttons keep their own
    // height.
    column->addWidget(wrapContent(content), 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The stretch pushes the buttons to the trailing edge.
    actions->addStretch(1);
    if (options_.secondaryLabel) {
        auto* secondary = new DialogActionButton(
            *options_.secondaryLabel, measureActionMinWidth(this, *options_.secondaryLabel),
            DialogActionButton::Kind::text, card);
        secondary->setObjectName(QStringLiteral("app_dialog_secondary_button"));
        connect(secondary, &QAbstractButton::clicked, this, &AppDialog::chooseSecondary);
        actions->addWidget(secondary);
    }
    const QString primaryText = options_.primaryLabel.value_or(okLabel(this));
    auto* primary = new DialogActionButton(primaryText, measureActionMinWidth(this, primaryText),
                                           DialogActionButton::Kind::filled, card);
    primary->setObjectName(QStringLiteral("app_dialog_primary_button"));
    connect(primary, &QAbstractButton::clicked, this, &AppDialog::choosePrimary);
    actions->addWidget(primary);
    column->addSpacing(8);
    column->addLayout(actions);
    return card;
}

QWidget* AppDialog::buildWindows(QWidget* content, const QString& title) {
    auto* card = new DialogCard(ControlForm::windows, this);
    auto* outer = new QVBoxLayout(card);
    // No outer margins, so the action bar reaches the card's edges and its background fills the
    // whole lower part; the body and the bar bring their own margins of 24.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(12);
    auto* heading = new StyledLabel(
        title, [](const ThemeData& t) { return t.appTypography().sectionTitle.withSize(20).withWeight(600); },
        StyledLabel::Lines::wrap, card);
    heading->setObjectName(QStringLiteral("app_dialog_title"));
    body->addWidget(heading);
    body->addWidget(wrapContent(content), 1);
    outer->addLayout(body, 1);
    auto* bar = new QWidget(card);
    bar->setObjectName(QStringLiteral("app_dialog_action_bar"));
    auto* actions = new QHBoxLayout(bar);
    actions->setContentsMargins(24, 24, 24, 24);
    actions->setSpacing(8);
    if (options_.secondaryLabel) {
        auto* secondary = new DialogActionButton(
            *options_.secondaryLabel, measureActionMinWidth(this, *options_.secondaryLabel),
            DialogActionButton::Kind::windowsStandard, bar);
        secondary->setObjectName(QStringLiteral("app_dialog_secondary_button"));
        connect(secondary, &QAbstractButton::clicked, this, &AppDialog::chooseSecondary);
        // Equal stretch shares the bar between both buttons; a primary button on its own fills it.
        actions->addWidget(secondary, 1);
    }
    // okLabel() is evaluated even when a primary label is given, so the provider may run for a
    // text that is not used.
    const QString primaryText = options_.primaryLabel.value_or(okLabel(this));
    auto* primary = new DialogActionButton(primaryText, measureActionMinWidth(this, primaryText),
                                           DialogActionButton::Kind::windowsFilled, bar);
    primary->setObjectName(QStringLiteral("app_dialog_primary_button"));
    connect(primary, &QAbstractButton::clicked, this, &AppDialog::choosePrimary);
    actions->addWidget(primary, 1);
    outer->addWidget(bar);
    return card;
}

QWidget* AppDialog::buildMacos(QWidget* content, const QString& title) {
    auto* card = new DialogCard(ControlForm::macos, this);
    const AppSpacingTokens sp = themeOf(this).appSpacing();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(static_cast<int>(sp.lg), 0, static_cast<int>(sp.lg), 0);
    column->setSpacing(0);
    column->addSpacing(static_cast<int>(sp.xl));
    column->addWidget(new AlertIcon(card), 0, Qt::AlignHCenter);
    column->addSpacing(static_cast<int>(sp.lg));
    auto* heading = new StyledLabel(title, [](const ThemeData& t) { return t.appTypography().sectionTitle; },
                                    StyledLabel::Lines::wrap, card);
    heading->setObjectName(QStringLiteral("app_dialog_title"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    column->addSpacing(static_cast<int>(sp.md - 2));
    // Only content that is itself a label is centred; other widgets keep their own alignment.
    if (auto* label = qobject_cast<QLabel*>(content)) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(wrapContent(content), 1);
    column->addSpacing(static_cast<int>(sp.lg));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (options_.secondaryLabel) {
        // AppButton is disabled without a callback, so the action is passed in here instead of
        // being connected later. Capturing `this` holds because the button sits in the card, which
        // the dialog owns.
        auto* secondary = new AppButton(*options_.secondaryLabel, [this] { chooseSecondary(); }, card,
                                        AppButtonVariant::secondary, AppButtonSize::regular);
        secondary->setExpand(true);
        secondary->setObjectName(QStringLiteral("app_dialog_secondary_button"));
        actions->addWidget(secondary, 1);
    }
    auto* primary = new AppButton(options_.primaryLabel.value_or(okLabel(this)), [this] { choosePrimary(); },
                                  card, AppButtonVariant::primary, AppButtonSize::regular);
    primary->setExpand(true);
    primary->setObjectName(QStringLiteral("app_dialog_primary_button"));
    actions->addWidget(primary, 1);
    column->addLayout(actions);
    column->addSpacing(16);
    // Created last and raised in its constructor, so it lies above the other parts. The card owns
    // it.
    new OuterLine(card);
    return card;
}

// ---- Placement

void AppDialog::relayout() {
    if (!host_ || !card_) return;
    setGeometry(host_->rect());
    const QSize area = size();
    // In a window 800 high the macOS form may take 680, the others 800 - 48 = 752.
    const int maxHeight = form_ == ControlForm::macos
                              ? static_cast<int>(std::floor(area.height() * 0.85))
                              : area.height() - 2 * kInsetV;
    int width = 0;
    switch (form_) {
        case ControlForm::macos:
            // The option is used as the exact width here, not as a limit, and the window's width
            // plays no part.
            width = static_cast<int>(std::lround(options_.maxWidth.value_or(kMacosDefaultWidth)));
            break;
        case ControlForm::windows:
            // A window 400 wide leaves 320 after the insets. The card's own minimum then wins over
            // both limits, so that buttons and title are not squeezed below it.
            width = std::min(kWindowsMaxWidth, area.width() - 2 * kInsetH);
            width = std::max(width, card_->minimumSizeHint().width());
            break;
        case ControlForm::standard:
            // A fixed-width content of 300 asks for at least 348 with the card's margins. The
            // upper bound is raised to 280 because std::clamp needs it to be no lower than the
            // lower one: a window 300 wide would otherwise give 220.
            width = std::clamp(std::max(card_->sizeHint().width(), scroll_->widget()->minimumWidth() + 48),
                               kStandardMinWidth,
                               std::max(kStandardMinWidth, std::min(kStandardMaxWidth, area.width() - 2 * kInsetH)));
            break;
    }
    // The content scrolls once the card would pass its height limit.
    const int sidePadding = form_ == ControlForm::macos ? 32 : 48;
    QWidget* content = scroll_->widget();
    // The padding must match the card's left and right margins, or text is measured at the wrong
    // width. The standard and Windows forms have 24 on each side, so a card 368 wide measures its
    // content at 320.
    const int contentHeight = contentHeightFor(content, width - sidePadding);
    // Lay the card out at its width with the whole content, then give back what passes the limit.
    card_->setMinimumHeight(0);
    // Both height limits still hold the fixed height of the previous pass and are lifted before
    // measuring again.
    card_->setMaximumHeight(QWIDGETSIZE_MAX);
    card_->setFixedWidth(width);
    scroll_->setFixedHeight(std::max(contentHeight, 0));
    auto cardHeight = [this, width] {
        return card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height();
    };
    // With 900 of content, 160 of other parts and a limit of 752, the card passes it by 308, so
    // the scroll area shrinks to 592. It keeps at least 40, and the height is therefore measured
    // again and capped below.
    const int overflow = cardHeight() - maxHeight;
    if (overflow > 0) scroll_->setFixedHeight(std::max(40, contentHeight - overflow));
    const int height = std::min(cardHeight(), maxHeight);
    card_->setFixedHeight(height);
    card_->move((area.width() - width) / 2, (area.height() - height) / 2);
}

bool AppDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed; the host still handles its own resize.
    if (watched == host_ && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

// ---- Closing

void AppDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Presses that the card's widgets leave unhandled arrive here too, and must not count as
    // presses on the barrier.
    if (card_ && card_->geometry().contains(event->position().toPoint())) return;
    if (options_.barrierDismissible) finish(std::nullopt);
}

void AppDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape is taken even when the dialog may not be dismissed, so it doesn't travel on to
        // the host window. The key gets here from the focused widget inside, as the barrier takes
        // no focus itself.
        event->accept();
        if (options_.barrierDismissible) finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppDialog::keepFocusInside(QWidget* focused) {
    // Focus that is lost altogether or goes to another window is left alone; only a widget in the
    // host window outside the dialog triggers the return.
    if (closed_ || focused == nullptr || !host_ || focused->window() != host_->window()) return;
    // Only the topmost open dialog pulls focus back. With two dialogs open, each would otherwise
    // take it from the other in turn.
    if (isAncestorOf(focused) || openIn(host_) != this) return;
    if (auto* primary = findChild<QWidget*>(QStringLiteral("app_dialog_primary_button"))) {
        primary->setFocus(Qt::OtherFocusReason);
    }
}

AppDialog* AppDialog::openIn(const QWidget* window) {
    if (window == nullptr) return nullptr;
    const auto dialogs = window->window()->findChildren<AppDialog*>(QString(), Qt::FindDirectChildrenOnly);
    // Searched from the end because raise() moves a widget to the end of its parent's children,
    // which makes the last one the topmost. Closed dialogs stay in the list until they are deleted
    // and are skipped.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if (!(*it)->closed_) return *it;
    }
    return nullptr;
}

void AppDialog::choosePrimary() {
    // A builder takes precedence over the fixed result. It runs at the press, while the content
    // still exists, so it can read what was entered.
    finish(options_.primaryBuilder ? options_.primaryBuilder() : options_.primaryResult);
}

void AppDialog::chooseSecondary() {
    finish(options_.secondaryBuilder ? options_.secondaryBuilder() : options_.secondaryResult);
}

void AppDialog::finish(std::optional<QVariant> result) {
    if (closed_) return;
    // Set before hide(), since hiding moves the focus and keepFocusInside() must already see the
    // dialog as closed. It also turns a second press or Escape into a no-op.
    closed_ = true;
    hide();
    if (host_) host_->removeEventFilter(this);
    // Tells a dismissal from a button whose result is an invalid value, as `value` is invalid in
    // both cases.
    const bool hasResult = result.has_value();
    const QVariant value = result.value_or(QVariant());
    emit closed(hasResult, value);
    // Queued so that the click or key handler that led here has returned before the callback runs
    // and the dialog is deleted. If the dialog is destroyed earlier, the queued call is dropped
    // with it.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            if (done_) done_(result);
            deleteLater();
        },
        Qt::QueuedConnection);
}

void AppDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The scrim covers the whole window, and the card, being a child, is painted on top of it.
    p.fillRect(rect(), themeOf(this).colorScheme.scrim);
}

}  // namespace pelorin::ui
