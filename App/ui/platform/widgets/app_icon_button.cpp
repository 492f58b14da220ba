/*
 * Implements a square icon button that draws itself in one of two forms. `updateForm()` looks up
 * the form and fixes the widget's size, and the colour, icon size and painting code then read the
 * stored form. It runs at construction and on each parent change, whereas a theme change only
 * repaints. The press callback also decides whether the button is enabled.
 */
#include "App/ui/platform/widgets/app_icon_button.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QPainter>

namespace pelorin::ui {

AppIconButton::AppIconButton(const AppIcon& icon, std::function<void()> onPressed,
                             const QString& tooltip, QWidget* parent, double iconSize)
    : QAbstractButton(parent), icon_(icon), iconSize_(iconSize) {
    setObjectName(QStringLiteral("app_icon_button"));  // callers give their own id
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setTooltipText(tooltip);
    // The lambda reads `onPressed_` at click time, so `setOnPressed()` can swap the callback
    // without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    setOnPressed(std::move(onPressed));
    // The first form has to be set here, because this class's `event()` override cannot run while
    // the base class is being constructed.
    updateForm();
}

void AppIconButton::setAppIcon(const AppIcon& icon) {
    icon_ = icon;
    update();
}

void AppIconButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    // An empty function disables the button, which also fades the icon and drops the hover
    // background in `paintEvent()`.
    setEnabled(static_cast<bool>(onPressed_));
}

void AppIconButton::setTooltipText(const QString& tooltip) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

void AppIconButton::setColour(std::optional<QColor> colour) {
    colour_ = colour;
    update();
}

void AppIconButton::setIconSize(double size) {
    iconSize_ = size;
    update();
}

void AppIconButton::updateForm() {
    form_ = iconButtonForm(this);
    const int side = form_ == ControlForm::macos ? 34 : 30;
    setFixedSize(side, side);
    update();
}

bool AppIconButton::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) updateForm();
    return QAbstractButton::event(event);
}

// `updateForm()` has fixed the size, so the current size is also the preferred one.
QSize AppIconButton::sizeHint() const { return size(); }

QColor AppIconButton::iconColour() const {
    // An explicit colour wins over either theme; disabled fading is applied later, when painting.
    if (colour_) return *colour_;
    if (form_ == ControlForm::macos) return macosThemeOf(this).icons.colour;
    return themeOf(this).iconButtons.foreground;
}

double AppIconButton::shownIconSize() const {
    return form_ == ControlForm::macos ? iconSize_ + 2 : iconSize_;
}

void AppIconButton::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Keyboard focus shares the hover background, so a focused button stays visible without the
    // mouse.
    if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
        p.setPen(Qt::NoPen);
        if (form_ == ControlForm::macos) {
            p.setBrush(macosThemeOf(this).iconButtons.hover);
            p.drawEllipse(box);
        } else {
            p.setBrush(isDown() ? withOpacity(t.primary, 0.12) : t.iconButtons.overlay);
            p.drawRoundedRect(box, t.iconButtons.radius, t.iconButtons.radius);
        }
    }
    const double s = shownIconSize();
    // The icon is centred: at size 18 in the 30 px form it spans 6 to 24, and at 20 in the 34 px
    // form 7 to 27.
    const QRectF iconBox(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QColor c = iconColour();
    // The fade multiplies the colour's own alpha, so a colour at 0.5 is passed on with 0.19.
    if (!isEnabled()) c = withOpacity(c, c.alphaF() * 0.38);
    paintIcon(p, icon_, iconBox, c);
}

}  // namespace pelorin::ui
