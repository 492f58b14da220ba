/*
 * Draws an icon button, opens a pop-up menu of labels on a click and reports the chosen index
 * through a callback. updateForm() stores the form and fixes the size from it; painting, icon size
 * and menu position then branch on the stored form. Each opening builds a new menu from the
 * current labels, so setLabels() shows from the next opening on.
 */
#include "App/ui/platform/widgets/app_menu_button.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>

namespace pelorin::ui {

AppMenuButton::AppMenuButton(const AppIcon& icon, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setObjectName(QStringLiteral("app_menu_button"));  // callers give their own id
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Has Qt repaint on enter and leave, which the underMouse() tints in paintEvent() rely on.
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &AppMenuButton::openMenu);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    updateForm();
}

void AppMenuButton::setLabels(const QStringList& labels) { labels_ = labels; }

void AppMenuButton::setOnSelectedIndex(std::function<void(int)> onSelected) {
    onSelected_ = std::move(onSelected);
}

bool AppMenuButton::event(QEvent* event) {
    // The form is worked out from this widget, so it is asked for again once the button has a new
    // parent.
    if (event->type() == QEvent::ParentChange) updateForm();
    return QAbstractButton::event(event);
}

void AppMenuButton::updateForm() {
    form_ = menuButtonForm(this);
    switch (form_) {
        case ControlForm::standard: setFixedSize(36, 36); break;
        case ControlForm::windows: setFixedSize(48, 32); break;
        case ControlForm::macos: setFixedSize(44, 28); break;
    }
    update();
}

// updateForm() fixes the size, so the current size is also the hint.
QSize AppMenuButton::sizeHint() const { return size(); }

double AppMenuButton::shownIconSize() const {
    switch (form_) {
        case ControlForm::standard: return 18;
        case ControlForm::windows: return 16;
        case ControlForm::macos: return 16;
    }
    return 18;
}

QPoint AppMenuButton::menuPosition(const QSize& menuSize) const {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    switch (form_) {
        case ControlForm::standard:
            // Below the button, so that the button stays in sight; aligned to its leading edge.
            return isRightToLeft() ? origin + QPoint(width() - menuSize.width(), height()) : origin + QPoint(0, height());
        case ControlForm::windows:
            // A 48 px button with a 148 px menu gives an x offset of -50: the menu overhangs by 50
            // px on each side.
            return origin + QPoint((width() - menuSize.width()) / 2, height());
        case ControlForm::macos:
            // Right to left, the right edges line up: a 44 px button and a 144 px menu give an x
            // offset of -100.
            return isRightToLeft() ? origin + QPoint(width() - menuSize.width(), height())
                                   : origin + QPoint(0, height());
    }
    return origin;
}

void AppMenuButton::openMenu() {
    // Closing also deletes the old menu, because of WA_DeleteOnClose below. menu_ is a QPointer
    // and turns null by itself once the menu is gone.
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("app_menu_button_menu"));
    // A pop-up is a window of its own: it takes the button's direction, not the screen's.
    menu->setLayoutDirection(layoutDirection());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < labels_.size(); ++i) {
        QAction* action = menu->addAction(labels_[i]);
        action->setObjectName(QStringLiteral("app_menu_item_%1").arg(i));
        // i is the label's position when the menu was built. With this as context, the connection
        // ends with the button.
        connect(action, &QAction::triggered, this, [this, i] {
            if (onSelected_) onSelected_(i);
        });
    }
    menu_ = menu;
    // The menu has not been shown yet, so its size hint stands in for its size; the actions must
    // be in by now. popup() returns at once, and the choice arrives later through triggered.
    menu->popup(menuPosition(menu->sizeHint()));
}

void AppMenuButton::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor iconColour = t.icons.colour;
    // This form has no frame or chevron, and a background only while hovered or pressed.
    if (form_ == ControlForm::standard) {
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.iconButtons.overlay);
            p.drawRoundedRect(box, t.iconButtons.radius, t.iconButtons.radius);
        }
        const double s = shownIconSize();
        paintIcon(p, icon_, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), iconColour);
        return;
    }
    // The styled forms: a framed face holding the icon and a chevron.
    QColor face = t.canvas;
    double radius = 4;
    if (form_ == ControlForm::macos) {
        const MacosThemeData m = macosThemeOf(this);
        face = m.pulldownButtons.background;
        iconColour = m.pulldownButtons.icon;
        radius = 6;
    } else {
        face = windowsThemeOf(this).menuColour;
    }
    p.setPen(QPen(t.colorScheme.outlineVariant, 1));
    p.setBrush(underMouse() ? lerpColour(face, t.primary, 0.08) : face);
    p.drawRoundedRect(box, radius, radius);
    const double s = shownIconSize();
    // At 48 by 32 the box ends at 47.5, so the icon spans 8 to 24 and the chevron 27.5 to 39.5.
    // Right to left, the two swap ends.
    QRectF iconBox(8, box.center().y() - s / 2, s, s);
    QRectF chevron(box.right() - 8 - 12, box.center().y() - 6, 12, 12);
    if (isRightToLeft()) {
        iconBox.moveRight(box.right() - 8);
        chevron.moveLeft(box.left() + 8);
    }
    paintIcon(p, icon_, iconBox, iconColour);
    paintIcon(p, KitGlyph::chevronDown, chevron, iconColour);
}

}  // namespace pelorin::ui
