/*
 * Maps a theme's colours onto QPalette roles and builds the style sheet text that names those
 * roles. The two are tied together: appPalette puts the input border colours in Midlight and
 * AlternateBase, and appStyleSheet reads them back as palette(midlight) and
 * palette(alternate-base), so a role moved in one must be moved in the other. Both work from the
 * theme alone and keep no state.
 */
#include "App/ui/theme/app_style_sheet.h"

#include <cmath>

namespace pelorin::ui {

QPalette appPalette(const ThemeData& theme) {
    const ThemeData& t = theme;
    const ColorScheme& s = theme.colorScheme;
    QPalette p;
    p.setColor(QPalette::Window, theme.scaffoldBackground);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, theme.canvas);
    // Read by the style sheet: the disabled input border.
    p.setColor(QPalette::AlternateBase, t.inputs.disabledBorder.side);
    p.setColor(QPalette::Text, s.onSurface);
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
    p.setColor(QPalette::Midlight, t.inputs.enabledBorder.side);
    p.setColor(QPalette::Mid, s.outline);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // The calls above name no colour group and so fill them all, Disabled included. Run before
    // them, this loop would have its colours overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, s.onSurfaceVariant);
    }
    return p;
}

// Alpha is written as 0 to 255 like the other channels, not as a fraction: black at alpha 128
// gives "rgba(0, 0, 0, 128)".
QString cssColour(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

namespace {

// Rounds to whole pixels, halves away from zero: 7.5 gives "8px".
QString px(double v) { return QString::number(static_cast<int>(std::lround(v))) + QStringLiteral("px"); }


}  // namespace

QString appStyleSheet(const ThemeData& t) {
    // Colours come from the palette (roles set by appPalette), so the sheet is the same for
    // both brightnesses and a theme switch only changes the palette: setting a sheet
    // re-polishes every widget, which would stall the switch.
    const InputDecorationTheme& in = t.inputs;
    // Input radius and padding are written into the text itself, so a change to either needs a new
    // sheet, not just a new palette.
    const QMargins pad = in.contentPadding;
    QString css;
    // The 1px border lies outside the padding, so each side gives up one pixel to keep the text at
    // the theme's distance from the edge: 12 becomes 11 plus 1 of border. The order is top, right,
    // bottom, left.
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox {"
                          " background: palette(base); color: palette(text);"
                          " border: 1px solid palette(midlight); border-radius: %1;"
                          " padding: %2 %3 %4 %5;"
                          " selection-background-color: palette(highlight);"
                          " selection-color: palette(highlighted-text); }\n")
               .arg(px(in.enabledBorder.radius), px(pad.top() - 1), px(pad.right() - 1), px(pad.bottom() - 1),
                    px(pad.left() - 1));
    css += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
                          " QDoubleSpinBox:focus { border-color: palette(highlight); }\n");
    css += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {"
                          " border-color: palette(alternate-base); }\n");
    // Menus are drawn by AppStyle: a sheet rule for them would take over their items' drawing,
    // which ignores the direction.
    css += QStringLiteral("QToolTip { background: palette(button); color: palette(button-text);"
                          " border: 1px solid palette(midlight); border-radius: 6px; padding: 4px 8px; }\n");
    // A 4px radius is half the 8px bar, which rounds the handle's ends; the 24px minimum keeps it
    // easy to grab in long content.
    css += QStringLiteral("QScrollBar:horizontal { height: 8px; background: transparent; }\n"
                          "QScrollBar:vertical { width: 8px; background: transparent; }\n"
                          "QScrollBar::handle { background: palette(mid); border-radius: 4px; min-width: 24px;"
                          " min-height: 24px; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n");
    return css;
}

}  // namespace pelorin::ui
