/*
 * Measures and paints a push button that holds either a label with an optional icon or a child
 * widget. Padding, font and colours are read from the theme at each call, so a theme change needs
 * just a new layout and a repaint. The size hints and the painting share padding(), buttonFont()
 * and the icon constants, which keeps the measured width and the drawn row in step. Setters that
 * can alter the size call updateGeometry(), while a new variant only repaints. A click runs the
 * stored callback, whose presence also decides whether the button is enabled.
 */
#include "App/ui/platform/widgets/app_button.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>

namespace pelorin::ui {
namespace {

constexpr int kIconSize = 16;
constexpr int kIconGap = 8;
constexpr double kRadius = 10;

}  // namespace

AppButton::AppButton(const QString& label, std::function<void()> onPressed, QWidget* parent,
                     AppButtonVariant variant, AppButtonSize size)
    : QAbstractButton(parent), variant_(variant), size_(size) {
    setObjectName(QStringLiteral("app_button"));  // callers give their own id
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The callback is looked up at click time, so setOnPressed() can swap it without a new
    // connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
    // A theme can bring another font and other spacing, so the size hint is renewed along with the
    // colours.
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
    setOnPressed(std::move(onPressed));
}

void AppButton::setLabel(const QString& label) {
    if (label == text()) return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
}

void AppButton::setAppIcon(const AppIcon& icon) {
    icon_ = icon;
    updateGeometry();
    update();
}

// The old child is deleted before the new one is taken, so `child` must not be the current one.
// Null removes the child, and the label and icon are drawn again.
void AppButton::setChild(QWidget* child) {
    delete child_;
    child_ = child;
    if (child_) {
        child_->setParent(this);
        // Presses and hover pass through the child to the button, so a click on the content still
        // counts as a click on the button.
        child_->setAttribute(Qt::WA_TransparentForMouseEvents);
        child_->show();
        layoutChild();
    }
    updateGeometry();
    update();
}

void AppButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    setEnabled(static_cast<bool>(onPressed_));
}

void AppButton::setVariant(AppButtonVariant variant) {
    variant_ = variant;
    update();
}

void AppButton::setButtonSize(AppButtonSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void AppButton::setExpand(bool expand) {
    expand_ = expand;
    // Maximum lets a layout shrink the button but not stretch it past its hint; Expanding takes
    // free width as well.
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    updateGeometry();
}

QMargins AppButton::padding() const {
    const AppSpacingTokens sp = themeOf(this).appSpacing();
    const int h = static_cast<int>(size_ == AppButtonSize::compact ? sp.md : sp.lg);
    const int v = static_cast<int>(size_ == AppButtonSize::compact ? sp.sm : sp.sm + 2);
    return {h, v, h, v};
}

int AppButton::minimumHeight() const { return size_ == AppButtonSize::compact ? 32 : 40; }

QColor AppButton::background() const {
    const ThemeData& t = themeOf(this);
    if (variant_ == AppButtonVariant::primary) return t.primary;
    const QColor highest = t.colorScheme.surfaceContainerHighest;
    return highest.isValid() ? highest : t.colorScheme.surface;
}

QColor AppButton::foreground() const {
    const ThemeData& t = themeOf(this);
    const ButtonTheme& b = variant_ == AppButtonVariant::primary ? t.elevatedButtons : t.outlinedButtons;
    if (!isEnabled()) return b.disabledForeground.value_or(t.colorScheme.onSurfaceVariant);
    return b.foreground;
}

QString AppButton::shownLabel() const {
    const QFont f = buttonFont();
    const int iconPart = icon_.isNull() ? 0 : kIconSize + kIconGap;
    // An icon and its gap take 24 px, so 100 px inside the padding leave 76 for the text. The room
    // stops at 0 when the button is narrower than that.
    const int room = std::max(0, rect().marginsRemoved(padding()).width() - iconPart);
    // Elide only what does not fit: elidedText rounds and would cut a label that just fits.
    if (QFontMetricsF(f).horizontalAdvance(text()) <= room) return text();
    return QFontMetrics(f).elidedText(text(), Qt::ElideRight, room);
}

QFont AppButton::buttonFont() const { return themeOf(this).appTypography().button.font(font()); }

QSize AppButton::contentSize() const {
    if (child_) return child_->sizeHint();
    const QFontMetrics fm(buttonFont());
    // Rounded up so that the hinted width has room for the whole label: an advance of 41.3 asks
    // for 42, and shownLabel() then has no need to elide.
    const int textW = static_cast<int>(std::ceil(QFontMetricsF(buttonFont()).horizontalAdvance(text())));
    const int textH = std::max(fm.height(), themeOf(this).appTypography().button.lineHeight());
    if (icon_.isNull()) return {textW, textH};
    return {kIconSize + kIconGap + textW, std::max(kIconSize, textH)};
}

QSize AppButton::sizeHint() const {
    const QMargins pad = padding();
    const QSize content = contentSize();
    return {content.width() + pad.left() + pad.right(),
            std::max(minimumHeight(), content.height() + pad.top() + pad.bottom())};
}

QSize AppButton::minimumSizeHint() const {
    const QMargins pad = padding();
    // The label's width is left out, so a layout may narrow the button to its padding and icon
    // while the text is elided.
    const int iconPart = icon_.isNull() || child_ ? 0 : kIconSize + kIconGap;
    return {pad.left() + pad.right() + iconPart, sizeHint().height()};
}

void AppButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutChild();
}

void AppButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange) update();
}

void AppButton::layoutChild() {
    if (!child_) return;
    child_->setGeometry(rect().marginsRemoved(padding()));
}

void AppButton::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts a 1 px pen on pixel centres, so the outline fills one pixel row instead
    // of blurring over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    p.fillPath(shape, background());

    const QColor fg = foreground();
    if (isEnabled() && (underMouse() || isDown())) {
        p.fillPath(shape, withOpacity(fg, isDown() ? 0.10 : 0.08));
    }
    if (variant_ == AppButtonVariant::secondary) {
        p.setPen(QPen(t.outlinedButtons.side.value_or(t.colorScheme.outline), 1));
        p.drawPath(shape);
    }
    if (hasFocus() && isEnabled()) {
        p.setPen(QPen(t.primary, 2));
        // The ring lies 1 px further in, and its radius is 1 smaller so that its corners stay
        // parallel to the button's.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
    if (child_) return;

    const QRect content = rect().marginsRemoved(padding());
    const QFont f = buttonFont();
    p.setFont(f);
    p.setPen(fg);
    const QFontMetrics fm(f);
    const QString shown = shownLabel();
    if (icon_.isNull()) {
        p.drawText(content, Qt::AlignCenter, shown);
        return;
    }
    const int rowW = std::min(content.width(), kIconSize + kIconGap + fm.horizontalAdvance(shown));
    QRect row(0, content.top(), rowW, content.height());
    // Icon and label are centred as one row: a 76 px label makes a row of 100, which starts 50 px
    // into a content width of 200.
    row.moveLeft(content.left() + (content.width() - rowW) / 2);
    QRect iconBox(row.left(), row.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
    QRect textBox(row.left() + kIconSize + kIconGap, row.top(), rowW - kIconSize - kIconGap, row.height());
    // Both boxes are laid out left to right and then mirrored within the row, which puts the icon
    // to the right of the label in right-to-left layouts.
    iconBox = QStyle::visualRect(layoutDirection(), row, iconBox);
    textBox = QStyle::visualRect(layoutDirection(), row, textBox);
    paintIcon(p, icon_, iconBox, fg);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace pelorin::ui
