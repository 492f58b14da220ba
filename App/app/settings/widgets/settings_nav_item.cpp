/*
 * Draws a clickable navigation row and sizes its height to its title. Title, width, font and
 * direction changes pass through fitHeight(), which asks titleLines() how the text fits. Painting
 * derives its flags and shown text from the same measurement, so height and drawing agree. A click
 * only runs the callback; the selected look changes when the owner calls setSelected().
 */
#include "App/app/settings/widgets/settings_nav_item.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace pelorin::app {

namespace {
constexpr int kIconSize = 20;
constexpr int kIconInset = 20;
constexpr int kIconGap = 12;
constexpr int kTrailingInset = 12;
constexpr int kVerticalPadding = 6;
}  // namespace

SettingsNavItem::SettingsNavItem(ScreenGlyph glyph, std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent), glyph_(glyph), onSelect_(std::move(onSelect)) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsNavItem::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    fitHeight();
    update();
}

void SettingsNavItem::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QFont SettingsNavItem::titleFont(bool selected) const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return f;
}

// At width 200 the title starts at 20 + 20 + 12 = 52 and is 136 wide. Right to left it spans 12 to
// 148, leaving the same 12 px before the icon at 160. The width never goes below 0.
QRectF SettingsNavItem::titleRect() const {
    const qreal start = kIconInset + kIconSize + kIconGap;
    const qreal w = std::max<qreal>(0, width() - start - kTrailingInset);
    return isRightToLeft() ? QRectF(kTrailingInset, 0, w, height()) : QRectF(start, 0, w, height());
}

int SettingsNavItem::titleLines() const {
    const QFontMetricsF bold(titleFont(true));
    const QRectF box = titleRect();
    if (bold.horizontalAdvance(title_) <= box.width()) return 1;
    // The huge height leaves only the width as a limit. Word wrap does not split a word, so a
    // single word that is too long shows up as a width beyond the box and gives 0.
    const QRectF two = bold.boundingRect(QRectF(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, title_);
    if (two.width() <= box.width() && two.height() <= 2 * bold.lineSpacing() + 1) return 2;
    return 0;
}

int SettingsNavItem::titleFlags() const {
    const int wrap = titleLines() == 2 ? Qt::TextWordWrap : 0;
    // AlignAbsolute keeps Qt from mirroring the side chosen here a second time in a right-to-left
    // layout.
    return Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | wrap;
}

QString SettingsNavItem::shownTitle() const {
    if (titleLines() > 0) return title_;
    return QFontMetricsF(titleFont(true)).elidedText(title_, Qt::ElideRight, titleRect().width());
}

void SettingsNavItem::fitHeight() {
    // An elided title (0 lines) still takes one. With a line spacing of 16, two lines need 32 + 12
    // = 44 px, while one needs 28 and keeps the minimum of 40.
    const int lines = std::max(1, titleLines());
    const int needed = int(std::ceil(lines * QFontMetricsF(titleFont(true)).lineSpacing())) + 2 * kVerticalPadding;
    const int h = std::max(kHeight, needed);
    // Setting the height triggers resizeEvent(), which calls this again; the line count depends on
    // width, not height, so the second pass finds nothing to change.
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

void SettingsNavItem::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row cancels the click, and an empty callback is ignored.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect_) onSelect_();
}

void SettingsNavItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

void SettingsNavItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) fitHeight();
}

void SettingsNavItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = ui::themeOf(this);
    const QColor colour = selected_ ? theme.colorScheme.primary : theme.colorScheme.onSurface;
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.appTokens().brandSoft);
        p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 8, 8);
    }
    const QRectF icon(isRightToLeft() ? width() - kIconInset - kIconSize : kIconInset, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    ui::paintIcon(p, screenIcon(glyph_), icon, colour);
    p.setFont(titleFont(selected_));
    p.setPen(colour);
    p.drawText(titleRect(), titleFlags(), shownTitle());
}

}  // namespace pelorin::app
