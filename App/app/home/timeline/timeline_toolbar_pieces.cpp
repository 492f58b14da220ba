/*
 * Small self-painted widgets for a toolbar: a toggle button, a status chip, a fading status line
 * and a group frame. Their setters return early when nothing changes; otherwise they store the
 * values and ask for a repaint, plus a new layout where the size depends on the text. Colours are
 * read from the theme at each paint and not stored. The size hints and the paint methods share the
 * same fixed paddings, so a change to one needs the matching change in the other.
 */
#include "App/app/home/timeline/timeline_toolbar_pieces.h"

#include "App/ui/theme/theme_host.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace pelorin::app {

namespace {
QColor alpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}
QColor primaryOf(const QWidget* w) { return ui::themeOf(w).colorScheme.primary; }
QColor mutedOf(const QWidget* w) { return ui::appTokensOf(w).mutedForeground; }
}  // namespace

// ---- toggle button

TimelineToggleButton::TimelineToggleButton(TimelineGlyph glyph, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
}

// The active state is set from outside: a click runs onTap_ and does not flip it.
void TimelineToggleButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    setAccessibleDescription(active ? "active" : "");
    update();
}

void TimelineToggleButton::setLabel(const QString& label) {
    if (text() == label) return;
    setText(label);
    updateGeometry();
}

QSize TimelineToggleButton::sizeHint() const {
    // The 6 is the gap between glyph and text, so an unlabelled button takes neither. The 14 is 7
    // px of padding on both sides: a 40 px label gives 17 + 14 + 46 = 77.
    const int labelW = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text()) + 6;
    return {17 + 14 + labelW, 28};
}

void TimelineToggleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryOf(this), muted = mutedOf(this);
    // The half-pixel inset puts the 1 px outline on pixel centres and keeps it from being cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (active_) {
        p.setBrush(alpha(primary, 0.12));
        p.setPen(QPen(alpha(primary, 0.55), 1));
        p.drawRoundedRect(box, 7, 7);
    }
    const QColor ink = active_ ? primary : muted;
    paintTimelineGlyph(p, glyph_, QRectF(7, (height() - 17) / 2.0, 17, 17), ink);
    if (!text().isEmpty()) {
        p.setPen(ink);
        p.drawText(QRectF(7 + 17 + 6, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

// ---- status chip

TimelineStatusChip::TimelineStatusChip(QWidget* parent) : QWidget(parent) {}

// Measuring and painting both use this font; measured with the regular one, bold text could need
// more room than the hint gives.
QFont TimelineStatusChip::chipFont() const {
    QFont f = font();
    f.setBold(true);
    return f;
}

void TimelineStatusChip::set(TimelineGlyph glyph, const QString& text) {
    if (glyph_ == glyph && text_ == text) return;
    glyph_ = glyph;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize TimelineStatusChip::sizeHint() const {
    // Glyph 12, gap 6 and 10 px of padding at both ends; the text therefore starts at 10 + 12 + 6
    // = 28 in paintEvent().
    return {QFontMetrics(chipFont()).horizontalAdvance(text_) + 12 + 6 + 20, 24};
}

void TimelineStatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(primary, 0.12));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    paintTimelineGlyph(p, glyph_, QRectF(10, (height() - 12) / 2.0, 12, 12), primary);
    p.setPen(primary);
    p.setFont(chipFont());
    p.drawText(QRectF(28, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// ---- status line

TimelineStatusLine::TimelineStatusLine(QWidget* parent) : QWidget(parent) {
    setObjectName("timeline_status_line");
    setMinimumHeight(24);
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    hide();
}

// The hint does not depend on the text; paintEvent() shortens whatever does not fit.
QSize TimelineStatusLine::sizeHint() const { return {200, 24}; }

void TimelineStatusLine::set(std::optional<std::pair<TimelineGlyph, QString>> line) {
    if (!line) {
        if (!shown_) return;
        shown_ = false;
        // Starts at the current opacity, so a line cleared halfway through its fade-in does not
        // jump to full first. Glyph and text are kept, because they are still painted while fading
        // out.
        fade(opacity_->opacity(), 0.0, true);
        return;
    }
    // A repeated line does not restart the fade. After a clear, shown_ is false and the same line
    // fades in again.
    if (shown_ && glyph_ == line->first && text_ == line->second) return;
    glyph_ = line->first;
    text_ = line->second;
    setAccessibleName(text_);
    shown_ = true;
    // The widget is hidden after a fade-out, so it must be shown before the new fade can be seen.
    // A changed text starts again from 0 even when the old one was fully visible.
    show();
    fade(0.0, 1.0, false);
    update();
}

void TimelineStatusLine::fade(double from, double to, bool hideAtEnd) {
    // Stops the running fade first, so that two animations do not both write the opacity.
    if (animation_) animation_->stop();
    auto* a = new QVariantAnimation(this);
    a->setDuration(kFadeMs);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setEasingCurve(to > from ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { opacity_->setOpacity(v.toDouble()); });
    connect(a, &QVariantAnimation::finished, this, [this, hideAtEnd] {
        // Checks shown_ again at the end, so a line set in the meantime is not hidden by an older
        // fade-out.
        if (hideAtEnd && !shown_) hide();
    });
    animation_ = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void TimelineStatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor muted = mutedOf(this);
    paintTimelineGlyph(p, glyph_, QRectF(2, (height() - 14) / 2.0, 14, 14), muted);
    p.setPen(muted);
    const QRectF textBox(22, 0, width() - 24, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(text_, Qt::ElideRight, int(textBox.width())));
}

// ---- group box

TimelineToolbarGroup::TimelineToolbarGroup(QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(4, 2, 4, 2);
    row_->setSpacing(4);
}

// The frame is painted on the group itself, so the widgets in the row appear on top of it.
void TimelineToolbarGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto tokens = ui::appTokensOf(this);
    p.setPen(QPen(tokens.border, 1));
    p.setBrush(alpha(tokens.trackSurface, 0.6));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

}  // namespace pelorin::app
