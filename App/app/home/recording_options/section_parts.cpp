/*
 * Builders and small widgets from which the option sections are put together. The builders return
 * widgets without a parent, so the caller has to place them. The painted widgets read the theme
 * inside paintEvent and keep no colour of their own, so a repaint is enough to pick up a new
 * theme. FadingHint animates only when its line appears or disappears, and rewrites the label in
 * place when one text follows another.
 */
#include "App/app/home/recording_options/section_parts.h"

#include "App/app/home/recording_options/options_icons.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pelorin::app {

QString optionsText(const QWidget* at, const char* id) { return PlatformApp::l10nOf(at).text(id); }

ui::AppFormRow* optionsFormRow(const QString& id, std::optional<QString> label, QWidget* child,
                               std::optional<QString> helper) {
    auto* row = new ui::AppFormRow(std::move(label), std::move(helper), child);
    row->setObjectName(id + QLatin1String("_row"));
    return row;
}

ui::PlatformDropdown* optionsDropdown(const QString& id, const QString& accessibleName) {
    auto* d = new ui::PlatformDropdown();
    d->setObjectName(id);
    d->setAccessibleName(accessibleName);
    return d;
}

ui::AppIconButton* refreshButton(const QString& id, const QString& tooltip) {
    auto* b = new ui::AppIconButton(optionsIcon(OptionsGlyph::refresh), {}, tooltip, nullptr, 18);
    b->setObjectName(id);
    return b;
}

GlyphView::GlyphView(ui::AppIcon icon, int size, ColourFn colour, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), colour_(std::move(colour)) {
    setFixedSize(size, size);
}

void GlyphView::setColourFn(ColourFn colour) {
    colour_ = std::move(colour);
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintIcon(p, icon_, QRectF(rect()), colour_ ? colour_(ui::themeOf(this)) : QColor(Qt::black));
}

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("options_progress_spinner"));
    setMinimumHeight(32);
}

void ProgressSpinner::showEvent(QShowEvent*) {
    // Guards against a second timer: a repeated show would otherwise overwrite the id, and the
    // first timer could no longer be stopped.
    if (!timer_) timer_ = startTimer(50);
}

void ProgressSpinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    // Zero means "not running" and lets the next show start the timer again.
    timer_ = 0;
}

void ProgressSpinner::timerEvent(QTimerEvent*) {
    // 30 degrees every 50 ms make a full turn in 12 steps, about 600 ms.
    angle_ = (angle_ + 30) % 360;
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::themeOf(this).colorScheme.primary, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF box(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    // Qt counts arcs in sixteenths of a degree, counterclockwise. The negated start angle makes
    // the spinner turn clockwise, and the 270 degree span leaves a quarter open.
    p.drawArc(box, -angle_ * 16, 270 * 16);
}

SectionDivider::SectionDivider(bool faint, int verticalMargin, QWidget* parent)
    : QWidget(parent), faint_(faint), margin_(verticalMargin) {
    setObjectName(QStringLiteral("options_divider"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The margin lies on both sides of the line: a margin of 8 gives a height of 17 with the line
    // at y = 8.
    setFixedHeight(1 + 2 * margin_);
}

void SectionDivider::setVertical() {
    vertical_ = true;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The constructor's setFixedHeight pinned both minimum and maximum, so both have to be
    // released before the column can stretch.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    setFixedWidth(1);
}

QSize SectionDivider::sizeHint() const { return vertical_ ? QSize(1, 10) : QSize(10, 1 + 2 * margin_); }

void SectionDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = ui::themeOf(this).divider;
    if (!c.isValid()) c = ui::themeOf(this).colorScheme.outlineVariant;
    // Scales the colour's own alpha instead of replacing it: 0.5 becomes 0.05.
    if (faint_) c.setAlphaF(c.alphaF() * 0.10);
    p.fillRect(vertical_ ? rect() : QRect(0, margin_, width(), 1), c);
}

FadingHint::FadingHint(const QString& id, int topGap, QWidget* parent)
    : AnimatedSlot(200, parent), id_(id), topGap_(topGap) {
    setObjectName(id + QLatin1String("_slot"));
}

void FadingHint::setHint(const std::optional<QString>& text, bool animate) {
    if (text == text_) return;
    const bool hadText = text_.has_value();
    text_ = text;
    // Text to text keeps the box and its label, so nothing fades. If the label is not found, the
    // code goes on and builds a new box.
    if (text_ && hadText) {
        if (auto* label = child() ? child()->findChild<ui::StyledLabel*>(id_) : nullptr) {
            label->setFullText(*text_);
            return;
        }
    }
    if (!text_) {
        setChild(nullptr, animate);
        return;
    }
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    // The gap is inside the box, so it comes and goes together with the text.
    column->setContentsMargins(0, topGap_, 0, 0);
    auto* label = new ui::StyledLabel(*text_, &ui::AppSidebarTokens::helperStyle, ui::StyledLabel::Lines::wrap, box);
    label->setObjectName(id_);
    column->addWidget(label);
    setChild(box, animate);
}

}  // namespace pelorin::app
