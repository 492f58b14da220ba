/*
 * Paints the face of a picker and opens a QMenu with one checkable action per label. Menu clicks
 * and the Up and Down keys end in `choose`, which reports an index and leaves `index_` alone; the
 * face changes when the caller answers with setCurrentIndex. `index_` is either -1 or a valid
 * position in `labels_`, a rule both setters restore, so shownText reads the list without a range
 * check. setCurrentIndex tests against the present labels, so new labels have to be set first.
 */
#include "App/ui/platform/widgets/platform_dropdown.h"

#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/theme/theme_host.h"

#include <QKeyEvent>

#include <algorithm>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelorin::ui {

PlatformDropdown::PlatformDropdown(QWidget* parent) : QWidget(parent), form_(dropdownForm()) {
    setObjectName(QStringLiteral("platform_dropdown"));  // callers give their own id
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumWidth(kMaxWidth);
    // `form_` is settled in the initialiser list, so the height is fixed once here and both size
    // hints can report height().
    setFixedHeight(form_ == ControlForm::macos ? kCompactHeight : kHeight);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

// A selection past the end of the new list is dropped: index 4 with three labels becomes -1. An
// index that still fits is kept, even if it now names another label.
void PlatformDropdown::setLabels(const QStringList& labels) {
    labels_ = labels;
    if (index_ >= labels_.size()) index_ = -1;
    update();
}

void PlatformDropdown::setCurrentIndex(int index) {
    index_ = index >= 0 && index < labels_.size() ? index : -1;
    setAccessibleDescription(shownText());
    update();
}

void PlatformDropdown::setPlaceholder(std::optional<QString> placeholder) {
    placeholder_ = std::move(placeholder);
    update();
}

void PlatformDropdown::setOnChangedIndex(std::function<void(int)> onChanged) {
    onChanged_ = std::move(onChanged);
    setEnabled(static_cast<bool>(onChanged_));
}

QString PlatformDropdown::shownText() const {
    if (index_ >= 0) return labels_[index_];
    return placeholder_.value_or(QString());
}

QSize PlatformDropdown::sizeHint() const { return {kMaxWidth, height()}; }

QSize PlatformDropdown::minimumSizeHint() const { return {kMinWidth, height()}; }

// This range check also stops the arrow keys at the ends: with three labels, Down on the last asks
// for 3 and Up on the first asks for -1, and neither is reported.
void PlatformDropdown::choose(int index) {
    if (onChanged_ && index >= 0 && index < labels_.size()) onChanged_(index);
}

void PlatformDropdown::openMenu() {
    if (!isEnabled()) return;
    // Closing disposes of the old menu through WA_DeleteOnClose, and the QPointer then clears
    // itself, so menu_ does not dangle.
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("platform_dropdown_menu"));
    // A pop-up is a window of its own: it takes the picker's direction, not the screen's.
    menu->setLayoutDirection(layoutDirection());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(width());
    const QFont body = themeOf(this).appTypography().body.font(font());
    menu->setFont(body);
    const QFontMetrics fm(body);
    for (int i = 0; i < labels_.size(); ++i) {
        // Labels are cut at 360 - 48 = 312 px of text, which keeps a long one from stretching the
        // menu without limit.
        QAction* action = menu->addAction(fm.elidedText(labels_[i], Qt::ElideRight, kMaxWidth - 48));
        action->setObjectName(QStringLiteral("platform_dropdown_item_%1").arg(i));
        action->setCheckable(true);
        action->setChecked(i == index_);
        // The index is captured as the menu opens; `choose` tests it against the labels present at
        // the click.
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    if (index_ >= 0) menu->setActiveAction(menu->actions().value(index_));
    menu_ = menu;
    // Under the picker, flush with its leading edge: a right-to-left menu lines up on the right.
    const int menuWidth = std::max(width(), menu->sizeHint().width());
    // With a picker 220 px wide and a menu of 300, right-to-left gives x = -80, so both right
    // edges meet at 220. popup returns at once; the choice arrives later through `triggered`.
    menu->popup(mapToGlobal(QPoint(isRightToLeft() ? width() - menuWidth : 0, height() + 2)));
}

void PlatformDropdown::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        openMenu();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PlatformDropdown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F4: openMenu(); return;
        // With nothing chosen, Up starts at the last label and Down at the first (-1 + 1 = 0). An
        // empty list gives -1 or 0, both refused by `choose`.
        case Qt::Key_Up: choose(index_ < 0 ? labels_.size() - 1 : index_ - 1); return;
        case Qt::Key_Down: choose(index_ + 1); return;
        default: QWidget::keyPressEvent(event);
    }
}

void PlatformDropdown::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.55);
    // The half-pixel inset puts the middle of a 1 px pen on pixel centres, so the outline stays
    // sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor face;
    QColor side = t.colorScheme.outlineVariant;
    double radius = 4;
    if (form_ == ControlForm::macos) {
        face = macosThemeOf(this).popupButtons.background;
        radius = 6;
    } else {
        face = windowsThemeOf(this).menuColour;
    }
    if (underMouse() && isEnabled()) face = lerpColour(face, t.primary, 0.05);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, face);
    p.setPen(QPen(hasFocus() ? t.primary : side, hasFocus() ? 1.4 : 1));
    p.drawPath(shape);
    if (form_ == ControlForm::windows && hasFocus()) {
        // The Windows-styled focus line along the bottom edge.
        p.setPen(QPen(windowsThemeOf(this).accent, 2));
        p.drawLine(QPointF(box.left() + radius, box.bottom() - 0.5), QPointF(box.right() - radius, box.bottom() - 0.5));
    }

    const bool rtl = isRightToLeft();
    const QRectF chevron(rtl ? box.left() + 10 : box.right() - 10 - 14, box.center().y() - 7, 14, 14);
    paintIcon(p, KitGlyph::chevronDown, chevron, t.colorScheme.onSurfaceVariant);

    const TextStyle body = t.appTypography().body;
    p.setFont(body.font(font()));
    p.setPen(index_ >= 0 ? body.colour : t.colorScheme.onSurfaceVariant);
    // The chevron side gives up 10 + 14 + 8 = 32 px and the leading side 12, so a 220 px picker
    // has 176 px for text.
    const QRect text = rect().adjusted(rtl ? 10 + 14 + 8 : 12, 0, rtl ? -12 : -(10 + 14 + 8), 0);
    const QString shown = QFontMetrics(p.font()).elidedText(shownText(), Qt::ElideRight, text.width());
    // At the control's leading edge (not the application's), in the value's own direction:
    // "Screen 1 (1920×1080)" stays as written in an Arabic window.
    p.setLayoutDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);
}

}  // namespace pelorin::ui
