/*
 * Paints the toolbar's small pieces by hand and reports the sizes they need. The paddings summed
 * in the size hints of the pill and the Export button are the ones their paint code subtracts
 * again, so both places must change together. Fonts and colours are looked up from the theme at
 * paint time, which is why a theme change needs no more than a repaint. The progress indicator
 * alone changes over time: a timer turns its arc while the progress is unknown and the widget is
 * visible.
 */
#include "App/app/home/toolbar/toolbar_parts.h"

#include "App/ui/theme/theme_host.h"

#include <QPainter>

namespace pelorin::app {

namespace {

// The widget is the receiver, so Qt drops the connection when the widget is destroyed and nobody
// has to disconnect it.
void followTheme(QWidget* w) {
    QObject::connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, w, qOverload<>(&QWidget::update));
}

}  // namespace

// ---- ToolbarPill

ToolbarPill::ToolbarPill(HomeGlyph glyph, ToneFn tone, QWidget* parent)
    : QWidget(parent), glyph_(glyph), tone_(std::move(tone)) {
    followTheme(this);
}

QFont ToolbarPill::textFont() const { return ui::appTypographyOf(this).value.withWeight(700).font(font()); }

void ToolbarPill::setText(const QString& text) {
    if (text == text_) return;
    // Measured before text_ is overwritten, since both widths are needed. Going from "0:08" to
    // "0:09" in a font with equal digit widths repaints the pill but leaves the row's layout
    // alone.
    const bool resize = QFontMetrics(textFont()).horizontalAdvance(text) !=
                        QFontMetrics(textFont()).horizontalAdvance(text_);
    text_ = text;
    setAccessibleName(text);
    if (resize) updateGeometry();
    update();
}

QSize ToolbarPill::sizeHint() const {
    QFontMetrics fm(textFont());
    // Padding, icon, gap, text, padding: a text 50 wide gives 88. The taller of icon and text line
    // sets the height, with 6 above and below.
    return {10 + 12 + 6 + fm.horizontalAdvance(text_) + 10, std::max(12, fm.height()) + 12};
}

void ToolbarPill::paintEvent(QPaintEvent*) {
    const ui::AppToneColors tone = tone_(ui::appTokensOf(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(tone.background);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const bool rtl = isRightToLeft();
    QRectF icon(rtl ? width() - 10 - 12 : 10, (height() - 12) / 2.0, 12, 12);
    paintHomeGlyph(p, glyph_, icon, tone.foreground);
    p.setPen(tone.foreground);
    p.setFont(textFont());
    // Mirrored when right to left: at width 88 the icon starts at 66 and the text box runs from 10
    // to 60, which keeps the gap of 6.
    QRectF textBox = rtl ? QRectF(10, 0, width() - 10 - 12 - 6 - 10, height())
                         : QRectF(10 + 12 + 6, 0, width() - 10 - 12 - 6 - 10, height());
    // AlignLeading follows the painter's direction, so this makes the text start at the correct
    // side of its box.
    p.setLayoutDirection(layoutDirection());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading, text_);
}

// ---- ToolbarTextAction

ToolbarTextAction::ToolbarTextAction(const QString& label, ColourFn colour, QWidget* parent)
    : QAbstractButton(parent), colour_(std::move(colour)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the label, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    followTheme(this);
}

QFont ToolbarTextAction::labelFont() const { return ui::appTypographyOf(this).value.withWeight(700).font(font()); }

QSize ToolbarTextAction::sizeHint() const {
    QFontMetrics fm(labelFont());
    return {fm.horizontalAdvance(text()) + 2, fm.height() + 2};
}

void ToolbarTextAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = colour_(this);
    // Scales the alpha instead of setting it, so a colour that is already translucent still dims
    // when pressed: 0.5 becomes 0.35.
    if (isDown()) c.setAlphaF(c.alphaF() * 0.7);
    p.setPen(c);
    p.setFont(labelFont());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- ToolbarExportButton

ToolbarExportButton::ToolbarExportButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    followTheme(this);
}

QFont ToolbarExportButton::labelFont() const { return ui::appTypographyOf(this).button.font(font()); }

QSize ToolbarExportButton::sizeHint() const {
    QFontMetrics fm(labelFont());
    // The fixed parts add up to 42, the same 42 that paintEvent takes off the width; its 32 is the
    // padding, icon and gap before the text.
    return {10 + 16 + 6 + fm.horizontalAdvance(text()) + 10, std::max(16, fm.height()) + 14};
}

void ToolbarExportButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Pressed is tested first because the pointer is normally over the button then too.
    p.setBrush(QColor(0, 0, 0, isDown() ? 36 : underMouse() ? 28 : 20));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    const QColor fg = ui::appTypographyOf(this).button.colour;
    const bool rtl = isRightToLeft();
    QRectF icon(rtl ? width() - 10 - 16 : 10, (height() - 16) / 2.0, 16, 16);
    paintHomeGlyph(p, HomeGlyph::download, icon, fg);
    p.setPen(fg);
    p.setFont(labelFont());
    QRectF textBox = rtl ? QRectF(10, 0, width() - 42, height()) : QRectF(32, 0, width() - 42, height());
    p.setLayoutDirection(layoutDirection());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading, text());
}

// ---- ToolbarSettingsButton

ToolbarSettingsButton::ToolbarSettingsButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 34);
    followTheme(this);
}

void ToolbarSettingsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, isDown() ? 30 : underMouse() ? 22 : 15));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    paintHomeGlyph(p, HomeGlyph::gear, QRectF(8, 8, 18, 18), ui::appTypographyOf(this).body.colour);
}

// ---- ToolbarProgressIndicator

ToolbarProgressIndicator::ToolbarProgressIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(12, 12);
    spin_.setInterval(50);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees make a full turn in about 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void ToolbarProgressIndicator::setProgress(std::optional<double> progress) {
    // Clamped before the comparison, so 1.2 followed by 1.5 counts as no change.
    if (progress) progress = std::clamp(*progress, 0.0, 1.0);
    if (progress == progress_) return;
    progress_ = progress;
    updateSpin();
    update();
}

// Also called on showing, because setProgress() may have come while the widget was hidden, when
// the timer must not run.
void ToolbarProgressIndicator::updateSpin() {
    if (!progress_ && isVisible()) spin_.start();
    else spin_.stop();
}

void ToolbarProgressIndicator::showEvent(QShowEvent*) { updateSpin(); }
void ToolbarProgressIndicator::hideEvent(QHideEvent*) { spin_.stop(); }

void ToolbarProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = ui::appTokensOf(this).mutedForeground;
    // The inset leaves room for the pen of width 2, whose outer edge then lies 0.5 inside the 12 x
    // 12 widget.
    const QRectF r(1.5, 1.5, 9, 9);
    if (progress_) {
        QColor track = c;
        track.setAlphaF(0.25);
        p.setPen(QPen(track, 2));
        p.drawEllipse(r);
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
        // start is therefore at the top and the negative span runs clockwise: 0.25 gives -1440, a
        // quarter turn.
        p.drawArc(r, 90 * 16, -int(*progress_ * 360 * 16));
    } else {
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        // The negated start turns the three-quarter arc clockwise as angle_ grows.
        p.drawArc(r, -angle_ * 16, 270 * 16);
    }
}

}  // namespace pelorin::app
