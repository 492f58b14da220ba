/*
 * Turns a theme into the two forms Qt widgets understand, a QPalette and a style sheet text. Both
 * functions only read the theme and return a new value; they apply nothing and remember nothing,
 * so a theme change calls for building and setting both again. The style sheet writes its theme
 * colours through cssColour and its theme sizes through px, which rounds to whole pixels.
 */
#include "App/ui/theme/AppStyleSheet.h"

#include <cmath>

namespace pelorin::ui {

QPalette appPalette(const ThemeData& theme) {
    const ColorScheme& s = theme.colorScheme;
    QPalette p;
    p.setColor(QPalette::Window, theme.scaffoldBackground);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, theme.canvas);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerHigh);
    p.setColor(QPalette::Text, s.onSurface);
    // AppStyle fills menu panels with this role and draws their frame with Midlight, so changing
    // either also changes menus.
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.onPrimary);
    p.setColor(QPalette::Highlight, theme.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::ToolTipBase, s.surface);
    p.setColor(QPalette::ToolTipText, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Link, theme.primary);
    p.setColor(QPalette::LinkVisited, s.secondary);
    p.setColor(QPalette::Light, s.surface);
    p.setColor(QPalette::Midlight, s.outlineVariant);
    p.setColor(QPalette::Mid, s.outline);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // setColor without a group writes every group, so the disabled colours must come after the
    // general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, s.onSurfaceVariant);
    }
    return p;
}

// Alpha is written as a whole number from 0 to 255, which Qt style sheets accept, not as the 0 to
// 1 fraction of web CSS: black at alpha 128 gives "rgba(0, 0, 0, 128)".
QString cssColour(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

namespace {

// Halves round away from zero: 1.4 becomes "1px" and 1.5 becomes "2px".
QString px(double v) { return QString::number(static_cast<int>(std::lround(v))) + QStringLiteral("px"); }

// A border thinner than one pixel, even of width 0, still gets a 1 px line.
QString borderCss(const OutlineBorder& b) {
    return QStringLiteral("border: %1 solid %2; border-radius: %3;")
        .arg(px(std::max(1.0, b.width)), cssColour(b.side), px(b.radius));
}

}  // namespace

QString appStyleSheet(const ThemeData& t) {
    const ColorScheme& s = t.colorScheme;
    const InputDecorationTheme& in = t.inputs;
    const QMargins pad = in.contentPadding;
    QString css;
    // The padding is one less than the theme's because a 1 px border takes up the rest: a top
    // padding of 10 becomes 9 + 1. The arguments follow the CSS order top, right, bottom, left,
    // which is not the order of QMargins.
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox {"
                          " background: %1; color: %2; %3 padding: %4 %5 %6 %7;"
                          " selection-background-color: %8; selection-color: %9; }\n")
               .arg(cssColour(in.fillColour), cssColour(s.onSurface), borderCss(in.enabledBorder),
                    px(pad.top() - 1), px(pad.right() - 1), px(pad.bottom() - 1), px(pad.left() - 1),
                    cssColour(t.primary), cssColour(s.onPrimary));
    // Focus changes only the border's colour. Its width stays as it was, so the text does not
    // shift when focus arrives.
    css += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
                          " QDoubleSpinBox:focus { border-color: %1; }\n")
               .arg(cssColour(in.focusedBorder.side));
    css += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {"
                          " border-color: %1; color: %2; }\n")
               .arg(cssColour(in.disabledBorder.side), cssColour(s.onSurfaceVariant));
    // The 4 px padding and the 6 px item radius equal the menu margins and kItemRadius in
    // AppStyle; change them together to keep the two alike.
    css += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
                          " padding: 4px; }\n"
                          "QMenu::item { padding: 6px 16px; border-radius: 6px; }\n"
                          "QMenu::item:selected { background: %5; }\n")
               .arg(cssColour(t.dropdownMenus.menuBackground), cssColour(s.onSurface),
                    cssColour(t.dropdownMenus.menuSide), px(t.dropdownMenus.menuRadius),
                    cssColour(t.appTokens().brandSoft));
    css += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 6px; padding: 4px 8px; }\n")
               .arg(cssColour(s.surface), cssColour(s.onSurface), cssColour(s.outlineVariant));
    // A radius of 4 is half the 8 px thickness, which gives the handle round ends. The 24 px
    // minimum keeps it large enough to grab in long content, and the zero-sized line controls
    // remove the arrow buttons.
    css += QStringLiteral("QScrollBar:horizontal { height: 8px; background: transparent; }\n"
                          "QScrollBar:vertical { width: 8px; background: transparent; }\n"
                          "QScrollBar::handle { background: %1; border-radius: 4px; min-width: 24px;"
                          " min-height: 24px; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
               .arg(cssColour(s.outline));
    return css;
}

}  // namespace pelorin::ui
