/*
 * Draws a checkbox in one of three forms and leaves its state to the caller. A click reaches
 * nextCheckState, which reports the wanted value without changing the box; the mark changes when
 * the caller answers with setValue. The form depends on the parent chain, so it is worked out at
 * construction and again after a change of parent.
 */
#include "App/ui/platform/widgets/platform_checkbox.h"

#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QPainter>

namespace pelorin::ui {

PlatformCheckbox::PlatformCheckbox(bool value, std::function<void(std::optional<bool>)> onChanged,
                                   QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("platform_checkbox"));  // callers give their own id
    // Must precede setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    form_ = checkboxForm(this);
    setOnChanged(std::move(onChanged));
}

void PlatformCheckbox::setValue(bool value) {
    // Does not go through nextCheckState, so setting a value from code does not call onChanged.
    setChecked(value);
    update();
}

void PlatformCheckbox::setOnChanged(std::function<void(std::optional<bool>)> onChanged) {
    onChanged_ = std::move(onChanged);
    // Without a callback the box is disabled and painted at 45 % opacity.
    setEnabled(static_cast<bool>(onChanged_));
}

bool PlatformCheckbox::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The new parent may lie inside or outside a macOS theme scope. The size hint depends on
        // the form, so the layout has to be told as well.
        form_ = checkboxForm(this);
        updateGeometry();
    }
    return QAbstractButton::event(event);
}

// Replaces the base class's toggle. The callback's optional holds a value on this path.
void PlatformCheckbox::nextCheckState() {
    if (onChanged_) onChanged_(!isChecked());
}

int PlatformCheckbox::boxSize() const {
    switch (form_) {
        case ControlForm::macos: return 14;
        case ControlForm::windows: return 20;
        case ControlForm::standard: return 18;
    }
    return 18;
}

QSize PlatformCheckbox::sizeHint() const {
    // The default box keeps a 32 px tap target in compact density.
    const int side = form_ == ControlForm::standard ? 32 : boxSize() + 4;
    return {side, side};
}

void PlatformCheckbox::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const int s = boxSize();
    // Centres the box: a standard 18 px box in a 32 px widget starts at 7.5 and is 17 wide.
    const QRectF box((width() - s) / 2.0 + 0.5, (height() - s) / 2.0 + 0.5, s - 1, s - 1);
    const double radius = form_ == ControlForm::windows ? 4 : (form_ == ControlForm::macos ? 3.5 : 2);
    const QColor accent = form_ == ControlForm::windows ? windowsThemeOf(this).accent : t.primary;
    if (form_ == ControlForm::standard && isEnabled() && (underMouse() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(t.primary, 0.10));
        // A radius of 16 fills the 32 px target; it is drawn first so that the box lies over it.
        p.drawEllipse(QPointF(width() / 2.0, height() / 2.0), 16, 16);
    }
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(box, radius, radius);
        paintIcon(p, KitGlyph::check, box.adjusted(1.5, 1.5, -1.5, -1.5), t.colorScheme.onPrimary);
    } else {
        p.setPen(QPen(form_ == ControlForm::standard ? t.colorScheme.onSurfaceVariant : t.colorScheme.outline,
                      form_ == ControlForm::standard ? 2 : 1));
        p.setBrush(form_ == ControlForm::standard ? Qt::NoBrush : QBrush(t.colorScheme.surface));
        // The further half pixel makes room for the standard 2 px pen: its line runs from 8 to 24,
        // so the ink covers 7 to 25, the full 18 px.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

}  // namespace pelorin::ui
