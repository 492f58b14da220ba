#pragma once
// The application's base style: Fusion, with menus drawn from the palette (button colours, a
// rounded midlight border) and their items in the item's own direction (text, check mark, icon
// and shortcut mirror in a right-to-left menu), the selected item on a rounded highlight.
// Installed by ThemeHost; the style sheet sits above it and leaves menus to it.
#include <QProxyStyle>

namespace pelorin::ui {

class AppStyle final : public QProxyStyle {
public:
    explicit AppStyle(double menuRadius);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

private:
    double menuRadius_;
};

}  // namespace pelorin::ui
