#pragma once
// An icon of the kit: one of the glyphs drawn here, or any QIcon, painted in one colour.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace pelorin::ui {

enum class KitGlyph {
    none,
    infoOutlined,
    checkCircleOutlined,
    warningRounded,
    errorOutlined,
    selectAllRounded,
    chevronDown,
    check,
    alertBubble,
    close,
};

struct AppIcon {
    KitGlyph glyph = KitGlyph::none;
    QIcon icon;

    AppIcon() = default;
    AppIcon(KitGlyph g) : glyph(g) {}  // NOLINT: glyphs convert implicitly
    AppIcon(QIcon i) : icon(std::move(i)) {}  // NOLINT
    bool isNull() const { return glyph == KitGlyph::none && icon.isNull(); }
};

// Paints `icon` filling the square `box`, tinted in `colour`.
void paintIcon(QPainter& painter, const AppIcon& icon, const QRectF& box, const QColor& colour);

}  // namespace pelorin::ui
