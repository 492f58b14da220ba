/*
 * Draws an on/off switch whose value belongs to the caller. A click reaches nextCheckState, which
 * only reports the opposite value; the caller's setValue then changes the checked state and slides
 * `position_` towards 0 or 1. Painting reads `position_` for the thumb's place and the colours, so
 * the picture trails value() while the animation runs.
 */
#include "App/ui/platform/widgets/platform_switch.h"

#include "App/ui/theme/theme_host.h"

#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

namespace pelorin::ui {
namespace {

constexpr int kToggleMs = 140;

}  // namespace

PlatformSwitch::PlatformSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent), form_(switchForm()), position_(value ? 1 : 0) {
    setObjectName(QStringLiteral("platform_switch"));  // callers give their own id
    setCheckable(true);
    // setChecked does not pass through nextCheckState, so the starting value is not reported as a
    // click.
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    setOnChanged(std::move(onChanged));
}

void PlatformSwitch::setValue(bool value) {
    if (value == isChecked()) return;
    setChecked(value);
    // Two running animations would both write `position_`. Stopping the old one also disposes of
    // it, as it was started with DeleteWhenStopped.
    if (animation_) animation_->stop();
    auto* a = new QVariantAnimation(this);
    a->setDuration(kToggleMs);
    // Starting from the present position avoids a jump: a switch turned back at 0.4 slides from
    // 0.4 to 0.
    a->setStartValue(position_);
    a->setEndValue(value ? 1.0 : 0.0);
    a->setEasingCurve(QEasingCurve::InOutQuad);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toDouble();
        update();
    });
    animation_ = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlatformSwitch::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    setEnabled(static_cast<bool>(onChanged_));
}

void PlatformSwitch::setTopPadding(int padding) {
    topPadding_ = padding;
    updateGeometry();
    update();
}

// The base version would toggle a checkable button. As it is not called, a click the caller
// ignores leaves the switch unchanged.
void PlatformSwitch::nextCheckState() {
    // The caller owns the value: report the wish and wait for setValue.
    if (onChanged_) onChanged_(!isChecked());
}

QSize PlatformSwitch::trackSize() const { return form_ == ControlForm::windows ? QSize(40, 20) : QSize(38, 22); }

QSize PlatformSwitch::sizeHint() const {
    const QSize t = trackSize();
    // The 2 px margin on each side holds the focus ring: the track is inset by 0.5, the ring goes
    // out by 1.5, and half of its 2 px pen adds 1.
    return {t.width() + 4, t.height() + 4 + topPadding_};
}

QRect PlatformSwitch::trackRect() const {
    const QSize t = trackSize();
    const QRect r((width() - t.width()) / 2, topPadding_ + 2, t.width(), t.height());
    return r;
}

bool PlatformSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void PlatformSwitch::paintEvent(QPaintEvent*) {
    const ThemeData& t = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF track = QRectF(trackRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    // Only the thumb's place is mirrored; the colours keep using `position_`, so "on" looks the
    // same in both directions.
    const double pos = isRightToLeft() ? 1 - position_ : position_;
    if (form_ == ControlForm::windows) {
        const WindowsThemeData w = windowsThemeOf(this);
        const QColor offLine = t.colorScheme.onSurfaceVariant;
        p.setPen(QPen(lerpColour(offLine, w.accent, position_), 1));
        p.setBrush(lerpColour(withOpacity(w.accent, 0), w.accent, position_));
        p.drawRoundedRect(track, radius, radius);
        const double d = 12;
        // The inset track is 39 px wide, so the thumb travels 39 - 8 - 12 = 19 px, keeping 4 px
        // free at either end.
        const double x = track.left() + 4 + pos * (track.width() - 8 - d);
        p.setPen(Qt::NoPen);
        p.setBrush(lerpColour(offLine, t.colorScheme.onPrimary, position_));
        p.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
    } else {
        const MacosThemeData m = macosThemeOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(lerpColour(t.colorScheme.outlineVariant, m.primary, position_));
        p.drawRoundedRect(track, radius, radius);
        // An inset track 21 px high gives a 17 px thumb, which travels 37 - 4 - 17 = 16 px.
        const double d = track.height() - 4;
        const double x = track.left() + 2 + pos * (track.width() - 4 - d);
        const QRectF thumb(x, track.top() + 2, d, d);
        p.setBrush(withOpacity(argb(0xFF000000), 0.18));
        p.drawEllipse(thumb.translated(0, 0.6).adjusted(-0.4, -0.4, 0.4, 0.4));
        p.setBrush(argb(0xFFFFFFFF));
        p.drawEllipse(thumb);
    }
    if (hasFocus()) {
        p.setOpacity(1);
        p.setPen(QPen(withOpacity(t.primary, 0.6), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}

}  // namespace pelorin::ui
