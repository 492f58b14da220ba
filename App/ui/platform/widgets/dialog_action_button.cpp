/*
 * Sizes and paints a dialog button whose look depends on its kind. The size hints and the painting
 * share labelFont and horizontalPadding, so a button at its hinted width has exactly enough room
 * for its label. Painting goes from back to front: fill, hover or press tint, outline, focus ring,
 * label. Colours are read from the theme at each paint, and a theme change triggers a repaint.
 */
#include "App/ui/platform/widgets/dialog_action_button.h"

#include "App/ui/platform/widgets/kit_platform.h"
#include "App/ui/theme/theme_host.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pelorin::ui {
namespace {

constexpr int kFadeWidth = 24;

}  // namespace

DialogActionButton::DialogActionButton(const QString& label, int minWidth, Kind kind, QWidget* parent)
    : QAbstractButton(parent), minWidth_(minWidth), kind_(kind) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

QFont DialogActionButton::labelFont() const { return themeOf(this).appTypography().button.font(font()); }

int DialogActionButton::horizontalPadding() const {
    return kind_ == Kind::text ? 12 : (kind_ == Kind::filled ? 24 : 12);
}

QSize DialogActionButton::sizeHint() const {
    // With a minimum width of 64, a 50 px label and the text kind this gives 64 + 24 = 88 by 40; a
    // 90 px label gives 114.
    return {std::max(minWidth_, QFontMetrics(labelFont()).horizontalAdvance(text())) + 2 * horizontalPadding(),
            kind_ == Kind::text || kind_ == Kind::filled ? 40 : 32};
}

// Leaves the label's width out, so a layout may squeeze a long label down to the minimum, where it
// fades.
QSize DialogActionButton::minimumSizeHint() const {
    return {minWidth_ + 2 * horizontalPadding(), sizeHint().height()};
}

void DialogActionButton::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    QColor fg = t.textButtons.foreground;
    QColor side = Qt::transparent;
    double radius = box.height() / 2;
    switch (kind_) {
        case Kind::text: break;
        case Kind::filled:
            fill = t.primary;
            fg = t.colorScheme.onPrimary;
            break;
        case Kind::windowsStandard:
            fill = t.colorScheme.surface;
            fg = t.colorScheme.onSurface;
            side = t.colorScheme.outlineVariant;
            radius = 4;
            break;
        case Kind::windowsFilled:
            fill = windowsThemeOf(this).accent;
            fg = t.colorScheme.onPrimary;
            radius = 4;
            break;
    }
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, fill);
    // Tints with the label colour, so it shows on filled and transparent kinds alike; pressing
    // outranks hovering.
    if (underMouse() || isDown()) p.fillPath(shape, withOpacity(fg, isDown() ? 0.12 : 0.08));
    if (side.alpha() > 0) {
        p.setPen(QPen(side, 1));
        p.drawPath(shape);
    }
    if (hasFocus()) {
        p.setPen(QPen(t.primary, 2));
        // Moved in by 1 px, the 2 px ring has its outer edge on the box edge; the radius shrinks
        // by the same 1 px, from 4 to 3 on the Windows kinds.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max(1.0, radius - 1), std::max(1.0, radius - 1));
    }

    const QFont f = labelFont();
    p.setFont(f);
    const QFontMetrics fm(f);
    const QRect face = rect().adjusted(horizontalPadding(), 0, -horizontalPadding(), 0);
    const int textW = fm.horizontalAdvance(text());
    // Equality must count as fitting, since that is the case at the hinted width.
    if (textW <= face.width()) {
        p.setPen(fg);
        p.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }
    // Overflow: start at the leading edge and fade out towards the trailing one.
    const bool rtl = isRightToLeft();
    // The gradient covers the last 24 px: with face.right() at 111 the text is solid up to 87 and
    // gone at 111. Right to left, the fade sits at the left end.
    QLinearGradient fade(rtl ? face.left() + kFadeWidth : face.right() - kFadeWidth, 0,
                         rtl ? face.left() : face.right(), 0);
    fade.setColorAt(0, fg);
    fade.setColorAt(1, withOpacity(fg, 0));
    p.setPen(QPen(QBrush(fade), 1));
    p.setClipRect(face);
    p.drawText(face, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace pelorin::ui
