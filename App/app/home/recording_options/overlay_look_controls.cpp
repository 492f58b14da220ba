/*
 * Paints and arranges the corner grid, the border circles and a colour swatch. A click on a corner
 * or circle runs the lambda connected by its container, which passes the value to the caller's
 * callback and changes nothing here; the selection moves only when the caller answers with
 * setPosition() or setBorder(). The buttons' setters return early on an unchanged value, so a
 * container can push its state to every child and only the changed ones repaint. The corners sit
 * in a layout, while the circles are placed by hand so that they can wrap.
 */
#include "App/app/home/recording_options/overlay_look_controls.h"

#include "App/app/home/recording_options/options_icons.h"
#include "App/app/home/recording_options/section_parts.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/ui/theme/theme_host.h"

#include <QGridLayout>
#include <QPainter>

namespace pelorin::app {

namespace {

OptionsGlyph arrowOf(OverlayPosition p) {
    switch (p) {
    case OverlayPosition::topLeft: return OptionsGlyph::arrowNorthWest;
    case OverlayPosition::topRight: return OptionsGlyph::arrowNorthEast;
    case OverlayPosition::bottomLeft: return OptionsGlyph::arrowSouthWest;
    case OverlayPosition::bottomRight: return OptionsGlyph::arrowSouthEast;
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new corner lacks a case.
    return OptionsGlyph::arrowSouthEast;
}

QString cornerId(OverlayPosition p) {
    switch (p) {
    case OverlayPosition::topLeft: return QStringLiteral("overlay_corner_top_left");
    case OverlayPosition::topRight: return QStringLiteral("overlay_corner_top_right");
    case OverlayPosition::bottomLeft: return QStringLiteral("overlay_corner_bottom_left");
    case OverlayPosition::bottomRight: return QStringLiteral("overlay_corner_bottom_right");
    }
    return {};
}

// What a screen reader says for a corner or a border preset.
const char* cornerTextId(OverlayPosition p) {
    switch (p) {
    case OverlayPosition::topLeft: return "overlay.corner.topLeft";
    case OverlayPosition::topRight: return "overlay.corner.topRight";
    case OverlayPosition::bottomLeft: return "overlay.corner.bottomLeft";
    case OverlayPosition::bottomRight: return "overlay.corner.bottomRight";
    }
    return "overlay.corner.topLeft";
}

const char* borderTextId(OverlayBorder b) {
    switch (b) {
    case OverlayBorder::none: return "options.none";
    case OverlayBorder::white: return "overlay.border.white";
    case OverlayBorder::black: return "overlay.border.black";
    case OverlayBorder::green: return "overlay.border.green";
    case OverlayBorder::cyan: return "overlay.border.cyan";
    case OverlayBorder::custom: return "overlay.border.custom";
    }
    return "options.none";
}

QString borderId(OverlayBorder b) {
    switch (b) {
    case OverlayBorder::none: return QStringLiteral("overlay_border_none");
    case OverlayBorder::white: return QStringLiteral("overlay_border_white");
    case OverlayBorder::black: return QStringLiteral("overlay_border_black");
    case OverlayBorder::green: return QStringLiteral("overlay_border_green");
    case OverlayBorder::cyan: return QStringLiteral("overlay_border_cyan");
    case OverlayBorder::custom: return QStringLiteral("overlay_border_custom");
    }
    return {};
}

}  // namespace

// --- corners -----------------------------------------------------------------------------

CornerButton::CornerButton(OverlayPosition corner, QWidget* parent) : QAbstractButton(parent), corner_(corner) {
    setObjectName(cornerId(corner));
    watchRelabel(this, [this] { setAccessibleName(optionsText(this, cornerTextId(corner_))); });
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// This flag is separate from QAbstractButton's checked state: the button is not checkable, so a
// click alone leaves its look as it was.
void CornerButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void CornerButton::paintEvent(QPaintEvent*) {
    const auto& s = ui::themeOf(this).colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so the 1 px inset keeps the outer half of the 2 px selected border
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = selected_ ? s.primary : s.surfaceContainer;
    // Only the fill is made translucent; the border and the arrow take the full primary colour
    // from the scheme again.
    if (selected_) fill.setAlphaF(0.15);
    p.setBrush(fill);
    p.setPen(QPen(selected_ ? s.primary : s.outlineVariant, selected_ ? 2 : 1));
    p.drawRoundedRect(box, 10, 10);
    const QRectF icon(box.center().x() - 11, box.center().y() - 11, 22, 22);
    ui::paintIcon(p, optionsIcon(arrowOf(corner_)), icon, selected_ ? s.primary : s.onSurfaceVariant);
}

CornerPicker::CornerPicker(std::function<void(OverlayPosition)> onPicked, QWidget* parent)
    : QWidget(parent), onPicked_(std::move(onPicked)) {
    setObjectName(QStringLiteral("overlay_corner_picker"));
    // With 8 px between the two rows, each button gets (120 - 8) / 2 = 56 px of height.
    setFixedHeight(kHeight);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const OverlayPosition order[] = {OverlayPosition::topLeft, OverlayPosition::topRight, OverlayPosition::bottomLeft,
                                     OverlayPosition::bottomRight};
    for (int i = 0; i < 4; ++i) {
        auto* b = new CornerButton(order[i], this);
        // The corner is captured by value, because the order array is gone by the time of a click.
        connect(b, &QAbstractButton::clicked, this, [this, c = order[i]] {
            if (onPicked_) onPicked_(c);
        });
        // Index 2, bottomLeft, goes to row 2 / 2 = 1 and column 2 % 2 = 0, so the array must stay
        // in row order.
        grid->addWidget(b, i / 2, i % 2);
        buttons_.push_back(b);
    }
}

void CornerPicker::setPosition(OverlayPosition position, bool custom) {
    // Visits every button, so the one selected before is cleared in the same pass.
    for (auto* b : buttons_) b->setSelected(!custom && b->corner() == position);
}

CornerButton* CornerPicker::button(OverlayPosition corner) const {
    for (auto* b : buttons_)
        if (b->corner() == corner) return b;
    return nullptr;
}

// --- border circles ----------------------------------------------------------------------

BorderCircle::BorderCircle(OverlayBorder preset, QWidget* parent) : QAbstractButton(parent), preset_(preset) {
    setObjectName(borderId(preset));
    watchRelabel(this, [this] { setAccessibleName(optionsText(this, borderTextId(preset_))); });
    setCursor(Qt::PointingHandCursor);
    // 44 x 44 px: the 36 px circle plus 4 px on each side for the glow of the selected state.
    setFixedSize(sizeHint());
    // A preset without a colour of its own leaves 0 here; the custom circle gets its colour from
    // setBorder().
    if (auto c = overlayBorderPresetColor(preset)) colour_ = *c;
}

void BorderCircle::setColour(uint32_t argb) {
    if (argb == colour_) return;
    colour_ = argb;
    update();
}

void BorderCircle::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void BorderCircle::paintEvent(QPaintEvent*) {
    const auto& s = ui::themeOf(this).colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(4, 4, kSize, kSize);
    if (selected_) {
        QColor glow = s.primary;
        glow.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        // Grows the 36 px circle by 4 px on each side, so the glow fills the 44 px widget exactly.
        // It is drawn first because the circle has to cover its middle.
        p.drawEllipse(circle.adjusted(-4, -4, 4, 4));
    }
    const bool none = preset_ == OverlayBorder::none;
    p.setBrush(none ? s.surface : QColor::fromRgba(colour_));
    p.setPen(QPen(selected_ ? s.onSurface : s.outlineVariant, selected_ ? 2 : 1));
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    const QRectF glyph(circle.center().x() - 9, circle.center().y() - 9, 18, 18);
    // The blocked sign and the check mark share one spot, so the sign gives way once this circle
    // is selected.
    if (none && !selected_) ui::paintIcon(p, optionsIcon(OptionsGlyph::blocked), glyph, s.onSurfaceVariant);
    if (selected_) ui::paintIcon(p, optionsIcon(OptionsGlyph::check), glyph, none ? s.onSurface : QColor(Qt::white));
}

BorderSwatches::BorderSwatches(std::function<void(OverlayBorder)> onPicked, QWidget* parent)
    : QWidget(parent), onPicked_(std::move(onPicked)) {
    setObjectName(QStringLiteral("overlay_border_swatches"));
    for (auto b : {OverlayBorder::none, OverlayBorder::white, OverlayBorder::black, OverlayBorder::green,
                   OverlayBorder::cyan, OverlayBorder::custom}) {
        auto* c = new BorderCircle(b, this);
        connect(c, &QAbstractButton::clicked, this, [this, b] {
            if (onPicked_) onPicked_(b);
        });
        circles_.push_back(c);
    }
    // Tells a parent layout to ask heightForWidth(), since the number of rows depends on the width
    // it grants.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

BorderCircle* BorderSwatches::circle(OverlayBorder preset) const {
    for (auto* c : circles_)
        if (c->preset() == preset) return c;
    return nullptr;
}

void BorderSwatches::setBorder(OverlayBorder preset, uint32_t customArgb) {
    // Not null: the constructor makes a circle for each of the six presets, custom included.
    auto* custom = circle(OverlayBorder::custom);
    const bool customShown = preset == OverlayBorder::custom;
    custom->setColour(customArgb);
    // isVisibleTo() judges the circle relative to this row, so the test also holds while the row
    // itself is off screen. A change alters the number of circles and with it the size hint, hence
    // updateGeometry().
    if (custom->isVisibleTo(this) != customShown) {
        custom->setVisible(customShown);
        updateGeometry();
    }
    for (auto* c : circles_) c->setSelected(c->preset() == preset);
    // Runs after the visibility change, because only circles that are not hidden are given a
    // place.
    arrange();
}

std::vector<BorderCircle*> BorderSwatches::visibleCircles() const {
    std::vector<BorderCircle*> out;
    // isHidden() is used because isVisible() is false for every circle until the window is shown,
    // which would make the count 0.
    for (auto* c : circles_)
        if (!c->isHidden()) out.push_back(c);
    return out;
}

// Must wrap exactly as arrange() does. Six circles at width 200: (200 - 44) / 48 + 1 = 4 per row,
// so 2 rows and 2 * 44 + 4 = 92 px. A width below one cell still counts as one circle per row.
int BorderSwatches::heightForWidth(int width) const {
    const int cell = BorderCircle::kSize + 8;
    const int step = BorderCircle::kSize + kGap;
    const int perRow = std::max(1, (width - cell) / step + 1);
    const int n = static_cast<int>(visibleCircles().size());
    const int rows = (n + perRow - 1) / perRow;
    // kGap is measured between the drawn circles; 8 px of it already lie in the glow margins of
    // two neighbouring cells, so cells are only 4 px apart.
    return rows * cell + (rows - 1) * (kGap - 8);
}

QSize BorderSwatches::sizeHint() const {
    const int n = static_cast<int>(visibleCircles().size());
    // The width of a single row: five circles need 5 * 36 + 4 * 12 + 8 = 236 px, for which
    // heightForWidth() gives one row of 44 px.
    const int w = n * BorderCircle::kSize + (n - 1) * kGap + 8;
    return {w, heightForWidth(w)};
}

QSize BorderSwatches::minimumSizeHint() const { return {BorderCircle::kSize + 8, heightForWidth(BorderCircle::kSize + 8)}; }

void BorderSwatches::resizeEvent(QResizeEvent*) { arrange(); }

void BorderSwatches::arrange() {
    const int step = BorderCircle::kSize + kGap;
    const int rowStep = BorderCircle::kSize + 8 + kGap - 8;
    int x = 0, y = 0;
    for (auto* c : visibleCircles()) {
        // At width 200 the fourth circle ends at 144 + 44 = 188 and fits; the fifth would end at
        // 236 and starts a row at y 48. The x > 0 test keeps a circle wider than the row from
        // wrapping endlessly downwards and leaving the first row empty.
        if (x > 0 && x + BorderCircle::kSize + 8 > width()) {
            x = 0;
            y += rowStep;
        }
        // Mirrors the position for right-to-left text: at width 200 the first circle starts at 200
        // - 0 - 44 = 156.
        const int left = isRightToLeft() ? width() - x - c->width() : x;
        c->move(left, y);
        x += step;
    }
}

// --- colour swatch -----------------------------------------------------------------------

ColourSwatch::ColourSwatch(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
}

void ColourSwatch::setColour(uint32_t argb) {
    if (argb == colour_) return;
    colour_ = argb;
    update();
}

void ColourSwatch::paintEvent(QPaintEvent*) {
    const auto& t = ui::themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(colour_));
    // A theme may leave the divider colour unset, which shows as an invalid QColor; the outline
    // colour then stands in.
    p.setPen(QPen(t.divider.isValid() ? t.divider : t.colorScheme.outlineVariant, 1));
    // The half pixel inset centres the 1 px outline within the outermost pixels, so it is not
    // clipped.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace pelorin::app
