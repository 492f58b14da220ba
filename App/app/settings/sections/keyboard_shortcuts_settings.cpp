/*
 * Shows each shortcut action with a key cap for its binding and records a new combination when a
 * cap is clicked. The click sets capturing_ and takes the focus; event() then sends key presses to
 * handleKey(), which cancels, refuses, reports a conflict or stores the combination. refresh()
 * derives texts and visibility from the stored bindings, capturing_ and the notice fields, so
 * state is changed first and refresh() called afterwards. Chips, page and reset button refuse
 * focus because capture works only while this widget holds it.
 */
#include "App/app/settings/sections/keyboard_shortcuts_settings.h"

#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/section_page.h"
#include "App/app/settings/widgets/settings_card.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <string>

namespace pelorin::app {

namespace {

// A small key cap; a click runs `onTap`.
class KeyCapChip : public QWidget {
public:
    KeyCapChip(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Colours are chosen in paintEvent(), so a repaint is enough to follow a theme change.
        connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    }
    void setLabel(const QString& label) {
        label_ = label;
        setAccessibleName(label);
        // The size hint depends on the label, so the layout has to be told to ask for it again.
        updateGeometry();
        update();
    }
    QString label() const { return label_; }
    QSize sizeHint() const override {
        QFontMetrics fm(labelFont());
        // Beyond the measured text, the width gets 20 pixels of padding and half a pixel per
        // character, rounded down: "Ctrl+K" has six characters and gains 20 + 3.
        return {fm.horizontalAdvance(label_) + 20 + int(label_.size() * 0.5), fm.height() + 8 + 1};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The click counts on release and only inside the chip, so dragging off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool light = ui::themeOf(this).brightness == ui::Brightness::light;
        // The half-pixel inset centres the one-pixel outline on whole pixels. On a light theme the
        // bottom gives up one more pixel for the shade: in a chip 30 high the face ends at 28.5
        // and the shade, moved down by one, at 29.5.
        QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, light ? -1.5 : -0.5);
        if (light) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 20));
            p.drawRoundedRect(face.translated(0, 1), 6, 6);
        }
        p.setPen(QPen(light ? ui::argb(0xFFD0D0D5) : ui::argb(0xFF5A5A60), 1));
        p.setBrush(light ? ui::argb(0xFFF7F7F9) : ui::argb(0xFF3A3A3F));
        p.drawRoundedRect(face, 6, 6);
        p.setPen(light ? ui::argb(0xFF1C1C1E) : ui::argb(0xFFE0E0E4));
        p.setFont(labelFont());
        p.drawText(face, Qt::AlignCenter, label_);
    }

private:
    QFont labelFont() const {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        return f;
    }
    std::function<void()> onTap_;
    QString label_;
};

// The pointers stay unset until the section's constructor fills them. refresh() casts the entries
// of rows_ back to this type without a check, so nothing else may be stored there.
struct ShortcutRow : QWidget {
    ui::StyledLabel* label;
    KeyCapChip* chip;
    ActivityIndicator* spinner;
    using QWidget::QWidget;
};

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The printed names differ from the field names: meta gives "Ctrl+" and control gives "Super+".
// With meta and shift set and a qtKey() of K, the cap reads "Ctrl+Shift+K".
QString KeyboardShortcutsSettings::keyCapText(const KeyCombination& c) {
    QString text;
    if (c.meta) text += QStringLiteral("Ctrl+");
    if (c.control) text += QStringLiteral("Super+");
    if (c.alt) text += QStringLiteral("Alt+");
    if (c.shift) text += QStringLiteral("Shift+");
    QString key;
    if (c.keyId == ' ') key = QString::fromUtf8("␣");
    else if (c.keyId > ' ' && c.keyId < 0x110000 && c.qtKey() < 0x01000000) key = QString::fromUcs4(std::u32string(1, char32_t(c.qtKey())).c_str(), 1).toUpper();
    else key = QKeySequence(c.qtKey()).toString(QKeySequence::NativeText);
    return text + (key.isEmpty() ? QStringLiteral("?") : key);
}

QString KeyboardShortcutsSettings::actionLabel(AppShortcutAction action, const AppLocalizations& texts) {
    return texts.text("action." + shortcutActionName(action));
}

// Tab, Return, Enter and Escape are refused whatever is held with them. A letter or digit needs at
// least one modifier, and Shift is enough: A alone is refused, Shift+A and a bare F5 are accepted.
bool KeyboardShortcutsSettings::isBindable(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        return false;
    // The last test covers letters outside A to Z, such as É. Its bound keeps Qt's special key
    // codes from being read as characters.
    const bool letterOrDigit = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
                               (key < 0x01000000 && QChar::isLetterOrNumber(char32_t(key)));
    // The mask drops flags such as the keypad one, so a bare 5 on the keypad is refused like the 5
    // in the top row.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return !(letterOrDigit && held == Qt::NoModifier);
}

KeyboardShortcutsSettings::KeyboardShortcutsSettings(SettingsController& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("keyboard_shortcuts_settings"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SectionPage(this);
    page->setFocusPolicy(Qt::NoFocus);

    noticeView_ = new ui::AppInlineNotice(QString(), noticeVariant_, page);
    noticeView_->setObjectName(QStringLiteral("shortcuts_notice"));
    page->add(noticeView_);
    auto* noticeGap = new QWidget(page);
    noticeGap->setObjectName(QStringLiteral("shortcuts_notice_gap"));
    noticeGap->setFixedHeight(12);
    page->add(noticeGap);

    banner_ = new RoundedBox([](const QWidget* w) { return ui::themeOf(w).colorScheme.primaryContainer; }, 8, page);
    banner_->setObjectName(QStringLiteral("shortcuts_capture_banner"));
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(12, 12, 12, 12);
    bannerRow->addWidget(new IconView(screenIcon(ScreenGlyph::keyboard), 16, banner_));
    auto* bannerText = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) {
        return t.appTypography().body.withColour(t.colorScheme.onPrimaryContainer);
    }, ui::StyledLabel::Lines::wrap, banner_);
    bannerText->setAlignment(Qt::AlignCenter);
    bannerText_ = bannerText;
    bannerRow->addWidget(bannerText, 1);
    auto* bannerHolder = new QWidget(page);
    auto* bannerHolderLayout = new QVBoxLayout(bannerHolder);
    bannerHolderLayout->setContentsMargins(0, 0, 0, 16);
    bannerHolderLayout->addWidget(banner_);
    bannerHolder->setObjectName(QStringLiteral("shortcuts_capture_banner_holder"));
    page->add(bannerHolder);

    auto* list = new QWidget(page);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    bool first = true;
    for (auto action : allShortcutActions()) {
        if (!first) listColumn->addWidget(new Divider(Qt::Horizontal, list, 0.15));
        first = false;
        auto* row = new ShortcutRow(list);
        row->setObjectName(QStringLiteral("shortcut_row_") + QString::fromStdString(shortcutActionName(action)));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 10, 0, 10);
        rowLayout->setSpacing(12);
        row->label = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) { return t.appTypography().body; },
                                         ui::StyledLabel::Lines::one, row);
        // The action is captured by value, so each chip starts the capture for its own row after
        // the loop has moved on.
        row->chip = new KeyCapChip([this, action] { startCapture(action); }, row);
        row->chip->setObjectName(QStringLiteral("shortcut_keycap_") + QString::fromStdString(shortcutActionName(action)));
        row->spinner = new ActivityIndicator(18, row);
        row->spinner->setObjectName(QStringLiteral("shortcut_capture_indicator"));
        rowLayout->addWidget(row->label, 1);
        rowLayout->addWidget(row->chip);
        rowLayout->addWidget(row->spinner);
        rows_[action] = row;
        listColumn->addWidget(row);
    }
    auto* card = new SettingsCard(std::nullopt, std::nullopt, list, page);
    card->setObjectName(QStringLiteral("shortcuts_card"));
    page->add(card);
    page->addGap(16);
    auto* resetRow = new QWidget(page);
    auto* resetLayout = new QHBoxLayout(resetRow);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    resetLayout->addStretch(1);
    reset_ = new ui::AppButton(QString(), [this] { resetShortcuts().detach(); }, resetRow, ui::AppButtonVariant::secondary);
    reset_->setObjectName(QStringLiteral("shortcuts_reset_button"));
    reset_->setFocusPolicy(Qt::NoFocus);
    resetLayout->addWidget(reset_);
    page->add(resetRow);
    layout->addWidget(page);

    auto* refreshSoon = new CoalescedCall(this, [this] { refresh(); });
    // handleKey() does not wait for its update to finish, so a binding that changes later reaches
    // the caps through this signal.
    connect(&settings_, &ChangeNotifier::changed, refreshSoon, &CoalescedCall::request);
    watchRelabel(this, [this] { refresh(); });
    refresh();
}

// Only one action can be captured at a time; clicking another cap moves the capture there. The
// focus call is essential, because event() ignores the capture while the focus is elsewhere.
void KeyboardShortcutsSettings::startCapture(AppShortcutAction action) {
    capturing_ = action;
    refresh();
    setFocus(Qt::OtherFocusReason);
}

// Leaves the notice fields alone, so a conflict message set just before the call appears in this
// refresh.
void KeyboardShortcutsSettings::stopCapture() {
    capturing_.reset();
    refresh();
}

bool KeyboardShortcutsSettings::event(QEvent* e) {
    if (capturing_ && hasFocus()) {
        // While capturing, every key belongs to the capture: no shortcut, no focus move.
        if (e->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // triggering a shortcut.
            e->accept();
            return true;
        }
        // Taken here, ahead of QWidget::event(), because that would use Tab and Backtab to move
        // the focus.
        if (e->type() == QEvent::KeyPress) return handleKey(static_cast<QKeyEvent*>(e));
        if (e->type() == QEvent::KeyRelease) return true;
    }
    return QWidget::event(e);
}

bool KeyboardShortcutsSettings::handleKey(QKeyEvent* event) {
    // A key held down must not run the steps below again for the same press.
    if (event->isAutoRepeat()) return true;
    const int key = event->key();
    // Tested before isBindable(), so Escape cancels with any modifiers held and leaves the binding
    // as it was.
    if (key == Qt::Key_Escape) {
        stopCapture();
        return true;
    }
    // A modifier alone does not end the capture: for Ctrl+K the Ctrl press returns here and the K
    // press goes on to be recorded.
    if (isModifierKey(key) || key == Qt::Key_unknown || key == 0) return true;
    // A modifier counts if either the live keyboard state or the event reports it.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers() | event->modifiers();
    if (!isBindable(key, modifiers)) {
        // Refused: the capture goes on so that another combination can be pressed.
        notice_ = textsOf(this).text("shortcuts.refused");
        noticeId_ = "shortcuts.refused";
        noticeVariant_ = ui::AppInlineNoticeVariant::error;
        refresh();
        return true;
    }
    auto combination = KeyCombination::fromKeyPress(key, modifiers);
    if (!combination) return true;
    const auto action = *capturing_;
    std::optional<AppShortcutAction> conflict;
    for (const auto& [other, binding] : settings_.shortcuts().config().bindings()) {
        // The action's own binding is skipped, so pressing its present combination again is no
        // conflict.
        if (other == action) continue;
        if (binding == *combination) {
            conflict = other;
            break;
        }
    }
    // On a conflict neither binding changes, and unlike a refusal it ends the capture, so the cap
    // must be clicked again. The other action is kept by name, from which refresh() can rebuild
    // the message.
    if (conflict) {
        noticeId_ = "shortcuts.conflict";
        noticeArg_ = QString::fromStdString(shortcutActionName(*conflict));
        notice_ = textsOf(this).format("shortcuts.conflict", {actionLabel(*conflict, textsOf(this))});
        noticeVariant_ = ui::AppInlineNoticeVariant::error;
    } else {
        // Both must be cleared: with the id left in place, refresh() would bring the old notice
        // back.
        notice_.reset();
        noticeId_.reset();
        settings_.shortcuts().updateShortcut(action, *combination).detach();
    }
    stopCapture();
    return true;
}

// The old notice stays until the reset has finished. The alive_ check must precede the member
// accesses, as the widget may be gone after the wait.
Task<void> KeyboardShortcutsSettings::resetShortcuts() {
    std::weak_ptr<bool> alive = alive_;
    co_await settings_.shortcuts().resetShortcuts();
    if (alive.expired()) co_return;
    notice_.reset();
    noticeId_.reset();
    refresh();
}

void KeyboardShortcutsSettings::refresh() {
    const auto& t = textsOf(this);
    // This text has an argument, so the stored name is turned back into an action and its label
    // looked up in the current texts. If the name matches no action, the previous message stays.
    if (noticeId_ == std::optional<std::string>("shortcuts.conflict")) {
        auto a = shortcutActionFromName(noticeArg_.toStdString());
        if (a) notice_ = t.format("shortcuts.conflict", {actionLabel(*a, t)});
    } else if (noticeId_) {
        notice_ = t.text(*noticeId_);
    }
    noticeView_->setVisible(notice_.has_value());
    // The gap and the banner holder are found by object name, so the names given in the
    // constructor must stay the same as those used here.
    if (auto* gap = findChild<QWidget*>(QStringLiteral("shortcuts_notice_gap"))) gap->setVisible(notice_.has_value());
    if (notice_) {
        noticeView_->setMessage(*notice_);
        noticeView_->setVariant(noticeVariant_);
    }
    if (auto* holder = findChild<QWidget*>(QStringLiteral("shortcuts_capture_banner_holder"))) holder->setVisible(capturing_.has_value());
    static_cast<ui::StyledLabel*>(bannerText_)->setFullText(t.text("shortcuts.pressCombination"));
    const auto& config = settings_.shortcuts().config();
    for (auto& [action, widget] : rows_) {
        auto* row = static_cast<ShortcutRow*>(widget);
        row->label->setFullText(actionLabel(action, t));
        bool bound = false;
        for (const auto& [a, binding] : config.bindings())
            if (a == action) {
                row->chip->setLabel(keyCapText(binding));
                bound = true;
            }
        // An action without an entry in the bindings shows the "none" text rather than an outdated
        // label.
        if (!bound) row->chip->setLabel(t.text("common.none"));
        // Comparing an empty optional with an action gives false, so without a capture every row
        // shows its cap; during one, only the captured row swaps it for the spinner.
        const bool capturing = capturing_ == action;
        row->chip->setVisible(!capturing);
        row->spinner->setVisible(capturing);
    }
    reset_->setLabel(t.text("shortcuts.reset"));
}

}  // namespace pelorin::app
