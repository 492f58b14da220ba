/*
 * Restyles menus on top of Qt's Fusion style and passes other elements through to it. For a plain
 * item, sizeFromContents reserves the check column, label, gap and shortcut, and drawControl
 * paints the highlight, then Fusion's part, then the tick and the label. Measuring and painting
 * share the column and padding constants, so a new value reaches both. Places are worked out for
 * left-to-right and then mirrored by the item's direction.
 */
#include "App/ui/theme/app_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>

namespace pelorin::ui {

namespace {

constexpr int kItemRadius = 6;
constexpr int kItemMinHeight = 30;
constexpr int kCheckColumn = 28;   // the check mark or icon column on the leading side
constexpr int kEdgePadding = 12;   // text from the item's edges
constexpr int kShortcutGap = 24;   // between the text and its shortcut

// Sizing and drawing both ask this, so an item is measured and painted by the same rules; the four
// kinds ruled out here are left wholly to Fusion.
bool isPlainItem(const QStyleOptionMenuItem& item) {
    return item.menuItemType != QStyleOptionMenuItem::Separator &&
           item.menuItemType != QStyleOptionMenuItem::TearOff &&
           item.menuItemType != QStyleOptionMenuItem::Scroller &&
           item.menuItemType != QStyleOptionMenuItem::EmptyArea;
}

// save and restore matter because the same painter goes on to draw the icon, the tick and the
// label.
void paintHighlight(const QStyleOptionMenuItem& item, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(item.palette.brush(QPalette::Active, QPalette::Highlight));
    painter->drawRoundedRect(QRectF(item.rect), kItemRadius, kItemRadius);
    painter->restore();
}

// A tick in the check column for a checked item; nothing for an unchecked one.
void paintCheck(const QStyleOptionMenuItem& item, const QColor& colour, QPainter* painter) {
    if (item.checkType == QStyleOptionMenuItem::NotCheckable || !item.checked) return;
    const QRect column(item.rect.left(), item.rect.top(), kCheckColumn, item.rect.height());
    // In a 200 px item starting at 0, the column covers 0 to 27, or 172 to 199 when the direction
    // is right-to-left.
    const QRectF box = QStyle::visualRect(item.direction, item.rect, column);
    const QPointF c = box.center();
    QPainterPath tick;
    // The points are offsets from the column's centre, so only the column moves with the
    // direction; the tick itself is not mirrored.
    tick.moveTo(c + QPointF(-5, 0));
    tick.lineTo(c + QPointF(-1.5, 3.5));
    tick.lineTo(c + QPointF(5, -4));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(tick);
    painter->restore();
}

// The label on the leading side and the shortcut (after a tab) on the trailing side.
void paintLabel(const QStyleOptionMenuItem& item, const QColor& colour, QPainter* painter) {
    // "Open\tCtrl+O" splits into "Open" and "Ctrl+O". Without a tab the whole text is the label
    // and the shortcut is empty.
    const qsizetype tab = item.text.indexOf(QLatin1Char('\t'));
    const QString label = tab >= 0 ? item.text.left(tab) : item.text;
    const QString shortcut = tab >= 0 ? item.text.mid(tab + 1) : QString();
    const QRect logical = item.rect.adjusted(kCheckColumn, 0, -kEdgePadding, 0);
    const QRect box = QStyle::visualRect(item.direction, item.rect, logical);
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    painter->save();
    painter->setPen(colour);
    painter->setFont(item.font);
    painter->setLayoutDirection(item.direction);
    // visualAlignment returns the side already flipped and marked AlignAbsolute, so drawText does
    // not mirror it again for a right-to-left painter.
    painter->drawText(box, flags | int(QStyle::visualAlignment(item.direction, Qt::AlignLeft)), label);
    if (!shortcut.isEmpty())
        painter->drawText(box, flags | int(QStyle::visualAlignment(item.direction, Qt::AlignRight)), shortcut);
    painter->restore();
}

}  // namespace

// Fusion is asked for by name, so the base look does not depend on the platform's default style.
AppStyle::AppStyle(double menuRadius) : QProxyStyle(QStringLiteral("Fusion")), menuRadius_(menuRadius) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
        case PE_PanelMenu:
            painter->fillRect(option->rect, option->palette.brush(QPalette::Active, QPalette::Button));
            return;
        case PE_FrameMenu: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Midlight), 1));
            painter->setBrush(Qt::NoBrush);
            // Insetting by half a pixel centres the 1 px line on pixels, so it is not smeared over
            // two or clipped at the edge.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), menuRadius_, menuRadius_);
            painter->restore();
            return;
        }
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        // One pixel leaves room for the line drawn by PE_FrameMenu.
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return 4;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    // The cast gives null for a null option or one of another type, so the test below must come
    // before any use of menuItem.
    const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !menuItem || !isPlainItem(*menuItem)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = menuItem->state & State_Enabled;
    // A disabled item gets no highlight, even while the menu marks it as selected.
    const bool selected = enabled && (menuItem->state & State_Selected);
    if (selected) paintHighlight(*menuItem, painter);
    const QColor colour = selected ? menuItem->palette.color(QPalette::Active, QPalette::HighlightedText)
                                   : menuItem->palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                                             QPalette::ButtonText);
    // Fusion draws the icon and sub-menu arrow (mirrored by direction); the check mark and the
    // label are drawn here, where their sides and alignment follow the item's direction.
    QStyleOptionMenuItem rest(*menuItem);
    // With text, check and selection removed from the copy, Fusion does not draw a second label or
    // tick, nor its own highlight over the rounded one.
    rest.text.clear();
    rest.checkType = QStyleOptionMenuItem::NotCheckable;
    rest.checked = false;
    rest.state &= ~State_Selected;
    if (selected) {
        // The copy no longer counts as selected, so its ordinary text roles take the highlighted
        // colour; otherwise what Fusion draws in them would keep the normal colour on the
        // highlight.
        for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
            rest.palette.setColor(role, menuItem->palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    QProxyStyle::drawControl(element, &rest, painter, widget);
    paintCheck(*menuItem, colour, painter);
    paintLabel(*menuItem, colour, painter);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
    // Fusion's size, which covers what it draws itself, serves as the lower bound; the result
    // below only ever grows it.
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !menuItem || !isPlainItem(*menuItem)) return s;
    const QFontMetrics fm(menuItem->font);
    const qsizetype tab = menuItem->text.indexOf(QLatin1Char('\t'));
    const QString label = tab >= 0 ? menuItem->text.left(tab) : menuItem->text;
    // A label of 80 px needs 28 + 80 + 12 = 120, and a shortcut of 50 adds 24 + 50 for a total of
    // 194. A mnemonic's "&" is measured though not drawn, so such items come out slightly wider
    // than their text.
    int width = kCheckColumn + fm.horizontalAdvance(label) + kEdgePadding;
    if (tab >= 0) width += kShortcutGap + fm.horizontalAdvance(menuItem->text.mid(tab + 1));
    return {std::max(s.width(), width), std::max(s.height(), kItemMinHeight)};
}

}  // namespace pelorin::ui
