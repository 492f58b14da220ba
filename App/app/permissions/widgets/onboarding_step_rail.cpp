/*
 * Paints the step rail by hand and animates its items. The rail passes labels, the current step
 * and the done flags down to the items by index, while a click travels up from an item to the
 * rail's onSelect. A click alone does not move the highlight: the owner has to answer it with
 * setCurrent. Items keep icon scale, tint and badge size as plain numbers, which the animations
 * write and paintEvent only reads.
 */
#include "App/app/permissions/widgets/onboarding_step_rail.h"

#include "App/app/settings/widgets/screen_icons.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

namespace {
constexpr int kItemHeight = 78;
constexpr int kConnector = 18;
constexpr int kLabelPadding = 4;
const QColor kGreen = ui::argb(0xFF2E9E5B);
}  // namespace

OnboardingRailItem::OnboardingRailItem(int index, ui::AppIcon icon, QWidget* parent)
    : QWidget(parent), index_(index), icon_(std::move(icon)) {
    setObjectName(QStringLiteral("onboarding_rail_item_%1").arg(index));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kItemHeight);
    // Colours are looked up while painting, so a repaint is all a theme change needs.
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

QSize OnboardingRailItem::sizeHint() const { return {96, kItemHeight}; }

void OnboardingRailItem::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    update();
}

// Writes each step into `target`, which must live as long as the item; the callers pass the item's
// own fields. The animation deletes itself when it stops, and the returned QPointer then becomes
// null, so a non-null one can still be stopped.
QPointer<QVariantAnimation> OnboardingRailItem::animate(double from, double to, int ms, QEasingCurve curve, double* target) {
    auto* a = new QVariantAnimation(this);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    connect(a, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& v) {
        *target = v.toDouble();
        update();
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
    return a;
}

void OnboardingRailItem::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    if (scaleAnim_) scaleAnim_->stop();
    if (tintAnim_) tintAnim_->stop();
    // Starting from the present values instead of the resting ones avoids a jump when the step
    // changes mid-animation: an icon caught at 1.05 shrinks from 1.05 to 1.0.
    scaleAnim_ = animate(scale_, current ? 1.08 : 1.0, 200, QEasingCurve::OutCubic, &scale_);
    tintAnim_ = animate(tint_, current ? 1.0 : 0.0, 250, QEasingCurve::OutCubic, &tint_);
}

void OnboardingRailItem::setBadge(bool shown, bool pop) {
    // The pop-in is for a badge that was hidden before, or for one whose replay is asked for.
    bool appears = shown && (!badge_ || pop);
    badge_ = shown;
    if (badgeAnim_) badgeAnim_->stop();
    if (!shown) badgeScale_ = 0;
    else if (appears) badgeAnim_ = animate(0.0, 1.0, 350, QEasingCurve::OutElastic, &badgeScale_);
    update();
}

void OnboardingRailItem::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the item, so dragging off it before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClicked) onClicked(index_);
}

QFont OnboardingRailItem::labelFont(bool bold) const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(bold ? QFont::Bold : QFont::Medium);
    return f;
}

QRectF OnboardingRailItem::pillRect() const {
    // 6 px in from each side, wider where the bold label needs it, never wider than the item.
    const QRect text = QFontMetrics(labelFont(true)).boundingRect(QRect(0, 0, width() - 8, height()),
                                                                  Qt::AlignHCenter | Qt::TextWordWrap, label_);
    // At an item width of 96 the pill is 84 to 96 wide. Text 60 wide gives 68, raised to 84 with 6
    // px left at each side; text 80 wide gives 88 and leaves 4. Measuring in bold for every state
    // keeps the width steady while the tint fades out.
    const double w = std::clamp(double(text.width() + 2 * kLabelPadding), double(width() - 12), double(width()));
    return {(width() - w) / 2, 2, w, double(height() - 4)};
}

void OnboardingRailItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = ui::themeOf(this);
    const QColor primary = theme.colorScheme.primary;
    const QColor text = theme.colorScheme.onSurface;
    if (tint_ > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::withOpacity(primary, 0.12 * tint_));
        p.drawRoundedRect(pillRect(), 12, 12);
    }
    const double iconSize = 26 * scale_;
    // The icon grows around a fixed centre: at scale 1.08 it is 28.08 px high and its top moves
    // from 10 to 8.96.
    QRectF iconBox((width() - iconSize) / 2, 10 + (26 - iconSize) / 2, iconSize, iconSize);
    ui::paintIcon(p, icon_, iconBox, current_ ? primary : ui::withOpacity(text, 0.5));
    if (badge_ && badgeScale_ > 0) {
        const double d = 14 * badgeScale_;
        // Centred on the corner of the scaled icon box, so the badge moves along as the icon
        // grows.
        QPointF centre(iconBox.right(), iconBox.top());
        QRectF badge(centre.x() - d / 2, centre.y() - d / 2, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(badge);
        ui::paintIcon(p, screenIcon(ScreenGlyph::check), badge.adjusted(d * 0.15, d * 0.15, -d * 0.15, -d * 0.15), Qt::white);
    }
    p.setFont(labelFont(current_));
    p.setPen(current_ ? primary : ui::withOpacity(text, 0.7));
    // The label area starts 6 px below the unscaled icon, which ends at 36, and leaves 34 px of
    // the 78 for wrapped lines.
    p.drawText(QRectF(4, 42, width() - 8, height() - 44), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label_);
}

OnboardingStepRail::OnboardingStepRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboarding_rail"));
    setFixedWidth(104);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 24, 4, 8);
    column->setSpacing(0);
    // The position in this array is the step index handed to onSelect, so the order must match
    // that of the pages.
    const ScreenGlyph glyphs[] = {ScreenGlyph::hand, ScreenGlyph::desktop, ScreenGlyph::microphone, ScreenGlyph::mouse};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) column->addSpacing(kConnector);
        auto* item = new OnboardingRailItem(i, screenIcon(glyphs[i]), this);
        item->onClicked = [this](int step) {
            // onSelect is looked up at click time, so the owner can set it after construction.
            if (onSelect) onSelect(step);
        };
        items_.push_back(item);
        column->addWidget(item);
    }
    column->addStretch(1);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingStepRail::setLabels(const QStringList& labels) {
    // The shorter of the two lists sets the end; items without a label keep the one they have.
    for (int i = 0; i < int(items_.size()) && i < labels.size(); ++i) items_[i]->setLabel(labels[i]);
}

void OnboardingStepRail::setCurrent(int step) {
    for (int i = 0; i < int(items_.size()); ++i) items_[i]->setCurrent(i == step);
}

void OnboardingStepRail::setDone(const std::vector<bool>& done, bool pop) {
    for (int i = 1; i < int(items_.size()) && i < int(done.size()); ++i) items_[i]->setBadge(done[i], pop);
}

void OnboardingStepRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& theme = ui::themeOf(this);
    p.fillRect(rect(), theme.colorScheme.surface);
    // The connector lines between consecutive items.
    p.setPen(Qt::NoPen);
    p.setBrush(ui::withOpacity(theme.colorScheme.onSurface, 0.15));
    for (int i = 0; i + 1 < int(items_.size()); ++i) {
        QRect a = items_[i]->geometry();
        QRect b = items_[i + 1]->geometry();
        // QRect::bottom() is the last row inside the item. With item 0 at 24 to 101 and item 1
        // from 120, the line starts at 104 and is 13 px high, ending 3 px above item 1.
        p.drawRect(QRectF(width() / 2.0 - 1, a.bottom() + 3, 2, b.top() - a.bottom() - 6));
    }
}

}  // namespace pelorin::app
