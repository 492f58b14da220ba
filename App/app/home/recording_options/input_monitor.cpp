/*
 * Shows the microphone level as a compact row or an expanded panel, and maps the monitor's
 * visibility to and from stored text. The InputMonitor constructor builds one of the two forms; a
 * toggle is only reported through onToggle_. Live data comes in through setLevel(), which stores
 * the level and passes it to the LevelBar, after which applyReading() picks between the number and
 * the low-input pill in a CrossFadeBox. relabel() fills in the texts and ends in applyReading()
 * too, so a change of language and a change of level are both shown from the same stored state.
 */
#include "App/app/home/recording_options/input_monitor.h"

#include "App/app/home/recording_options/options_icons.h"
#include "App/app/home/recording_options/section_parts.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

QString micMonitorStorageValue(MicMonitorVisibility v) {
    switch (v) {
    case MicMonitorVisibility::hidden: return QStringLiteral("hidden");
    case MicMonitorVisibility::compact: return QStringLiteral("compact");
    case MicMonitorVisibility::expanded: return QStringLiteral("expanded");
    }
    // Reached only by a value outside the enum, for example one made by a cast.
    return QStringLiteral("compact");
}

// Searches through micMonitorStorageValue(), so the two directions cannot drift apart. The match
// is exact: "compact" is found, "Compact" gives nullopt.
std::optional<MicMonitorVisibility> micMonitorFromStorageValue(const QString& text) {
    for (auto v : {MicMonitorVisibility::hidden, MicMonitorVisibility::compact, MicMonitorVisibility::expanded})
        if (micMonitorStorageValue(v) == text) return v;
    return std::nullopt;
}

namespace {

// "Low input" on a rounded fill of the error colour.
class LowInputPill : public ui::StyledLabel {
public:
    using ui::StyledLabel::StyledLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = ui::themeOf(this).colorScheme.error;
        fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // Ended first so that the base class can open a painter of its own; only one may be active
        // on a widget.
        p.end();
        ui::StyledLabel::paintEvent(event);
    }
};

}  // namespace

// --- level bar ---------------------------------------------------------------------------

LevelBar::LevelBar(int barHeight, QWidget* parent) : QWidget(parent), height_(barHeight) {
    setObjectName(QStringLiteral("input_monitor_level_bar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelBar::setLevel(double linear, bool low) {
    const double clamped = std::clamp(linear, 0.0, 1.0);
    if (clamped == level_ && low == low_) return;
    level_ = clamped;
    low_ = low;
    update();
}

void LevelBar::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& theme = ui::themeOf(this);
    const auto& s = theme.colorScheme;
    QColor track = low_ ? s.error : s.surfaceContainer;
    if (low_) track.setAlphaF(0.12);
    const QColor fill = low_ ? s.error : s.primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box(0, 0, width(), height());
    const double r = height() / 2.0;
    p.setBrush(track);
    p.drawRoundedRect(box, r, r);
    if (level_ > 0) {
        QRectF filled = box;
        filled.setWidth(box.width() * level_);
        // A level of 0.25 on a bar 200 wide fills 50 from the left; right to left, the fill is
        // moved to end at the right edge.
        if (isRightToLeft()) filled.moveRight(box.right());
        p.setBrush(fill);
        p.drawRoundedRect(filled, r, r);
    }
}

// --- monitor -----------------------------------------------------------------------------

QString InputMonitor::dbfsText(double dbfs) { return QString::number(dbfs, 'f', 1) + QStringLiteral(" dBFS"); }

// Anything but `expanded` gets the compact row. The labels start empty and relabel() fills them at
// the end.
InputMonitor::InputMonitor(MicMonitorVisibility visibility, MicLevel level, std::function<void()> onToggle,
                           QWidget* parent)
    : QWidget(parent), visibility_(visibility), level_(level), onToggle_(std::move(onToggle)) {
    const bool expanded = visibility == MicMonitorVisibility::expanded;
    setObjectName(expanded ? QStringLiteral("input_monitor_expanded") : QStringLiteral("input_monitor_compact"));
    setFixedHeight(expanded ? kExpandedHeight : kCompactHeight);
    // As wide as its row allows, from 220 to 360.
    setMinimumWidth(220);
    setMaximumWidth(360);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto titleStyle = [](const ui::ThemeData& t) {
        return ui::AppSidebarTokens::rowTitleStyle(t).withSize(12).withWeight(600);
    };
    // Words are never cut: a title too long for its line wraps between words.
    auto* title = new ui::StyledLabel(QString(), titleStyle, ui::StyledLabel::Lines::wrap);
    title_ = title;
    title->setObjectName(QStringLiteral("input_monitor_title"));
    reading_ = new ui::StyledLabel(QString(), [](const ui::ThemeData& t) { return ui::AppSidebarTokens::valueStyle(t); },
                                   ui::StyledLabel::Lines::one);
    reading_->setObjectName(QStringLiteral("input_monitor_reading"));
    const double pillSize = expanded ? 12 : 11;
    lowPill_ = new LowInputPill(QString(),
                                   [pillSize](const ui::ThemeData& t) {
                                       return ui::AppSidebarTokens::warningStyle(t).withSize(pillSize).withWeight(600);
                                   },
                                   ui::StyledLabel::Lines::one);
    lowPill_->setObjectName(QStringLiteral("input_monitor_low_pill"));
    lowPill_->setContentsMargins(8, 2, 8, 2);
    lowPill_->setAlignment(Qt::AlignCenter);
    // Takes the member, as the parameter has already been moved from.
    chevron_ = new ui::AppIconButton(optionsIcon(expanded ? OptionsGlyph::chevronUp : OptionsGlyph::chevronDown),
                                     onToggle_, QString(), nullptr, 16);
    chevron_->setObjectName(QStringLiteral("input_monitor_toggle_button"));
    bar_ = new LevelBar(expanded ? 8 : 6);
    // No resize time is needed: trailingCentred keeps the box as tall as its taller form. Its
    // width also covers both, so swapping number and pill does not push the bar.
    readingBox_ = new CrossFadeBox(kCrossFadeMs, 0, QEasingCurve::Linear, CrossFadeBox::Placement::trailingCentred);
    readingBox_->setObjectName(QStringLiteral("input_monitor_reading_box"));
    reading_->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
    readingBox_->addWidget(reading_);
    readingBox_->addWidget(lowPill_);

    if (!expanded) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 4, 0);
        row->setSpacing(8);
        auto* mic = new GlyphView(optionsIcon(OptionsGlyph::microphone), 15,
                                  [](const ui::ThemeData& t) { return ui::AppSidebarTokens::variantColour(t); });
        mic->setObjectName(QStringLiteral("input_monitor_mic_icon"));
        row->addWidget(mic);
        // The title has a line of its own; the bar and the reading share the one below.
        auto* meter = new QHBoxLayout();
        meter->setSpacing(8);
        bar_->setMinimumWidth(kMinBarWidth);
        // The bar takes the width left over, so it is the part that gives way, down to
        // kMinBarWidth; the reading box refuses to be squeezed through its minimumSizeHint().
        meter->addWidget(bar_, 1);
        meter->addWidget(readingBox_);
        auto* middle = new QVBoxLayout();
        middle->setSpacing(1);
        middle->addStretch();
        middle->addWidget(title);
        middle->addLayout(meter);
        middle->addStretch();
        row->addLayout(middle, 1);
        row->addWidget(chevron_);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 8, 8);
        column->setSpacing(6);
        auto* header = new QHBoxLayout();
        header->setSpacing(8);
        header->addWidget(title, 1);
        header->addWidget(readingBox_);
        header->addWidget(chevron_);
        column->addLayout(header);
        column->addWidget(bar_);
        status_ = new ui::StyledLabel(QString(), &ui::AppSidebarTokens::helperStyle, ui::StyledLabel::Lines::wrap);
        status_->setObjectName(QStringLiteral("input_monitor_status"));
        // The panel's height is fixed, so the text may claim two lines plus 4 pixels at most: a
        // line spacing of 15 gives 34.
        status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing() + 4);
        column->addWidget(status_);
    }
    // Set directly, because setLevel() returns early for a level equal to level_ and would not
    // pass on the first one.
    bar_->setLevel(level_.linear, level_.low);
    relabel();
    // Built before it is placed: the texts of the language in force are read once it is shown.
    watchRelabel(this, [this] { relabel(); });
}

// Runs once from the constructor and again through watchRelabel(). The pill's text is set only
// here, since applyReading() just switches to it.
void InputMonitor::relabel() {
    const QString title = optionsText(this, "audio.inputMonitoring");
    setAccessibleName(title);
    title_->setFullText(title);
    lowPill_->setFullText(optionsText(this, "audio.lowInput"));
    const bool expanded = visibility_ == MicMonitorVisibility::expanded;
    const QString tip = optionsText(this, expanded ? "audio.hideMonitor" : "audio.showMonitor");
    chevron_->setTooltipText(tip);
    if (!expanded) setToolTip(tip);
    applyReading();
}

void InputMonitor::setLevel(const MicLevel& level) {
    if (level == level_) return;
    // Compared before level_ is overwritten. This widget's own painting depends on the level only
    // through `low`, so a plain change of loudness needs no update() here; the bar asks for its
    // own.
    const bool lowChanged = level.low != level_.low;
    level_ = level;
    bar_->setLevel(level.linear, level.low);
    applyReading();
    if (lowChanged) update();
}

// Answers from level_, not from the labels, so it holds even in the middle of a cross-fade.
QString InputMonitor::readingText() const {
    return level_.low ? optionsText(this, "audio.lowInput") : dbfsText(level_.dbfs);
}

void InputMonitor::applyReading() {
    // While low, the number keeps its last normal text, so the label fading out does not change:
    // -23.46 stays as "-23.5 dBFS" until the level is normal again.
    if (!level_.low) reading_->setFullText(dbfsText(level_.dbfs));
    // Runs for each new level, yet setCurrent() returns at once for the child already shown, so
    // only a flip of `low` starts a fade.
    readingBox_->setCurrent(level_.low ? static_cast<QWidget*>(lowPill_) : static_cast<QWidget*>(reading_), animated_);
    if (status_) {
        status_->setFullText(optionsText(this, level_.low ? "audio.raiseGain" : "audio.monitoringLive"));
        status_->setStyleFn(level_.low ? ui::StyledLabel::StyleFn([](const ui::ThemeData& t) {
            return ui::AppSidebarTokens::helperStyle(t).withColour(t.colorScheme.error);
        })
                                       : ui::StyledLabel::StyleFn(&ui::AppSidebarTokens::helperStyle));
    }
}

// Taking the press here keeps it from the parent and makes this widget the one that receives the
// release.
void InputMonitor::mousePressEvent(QMouseEvent* event) {
    if (visibility_ == MicMonitorVisibility::compact && event->button() == Qt::LeftButton && onToggle_) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// A press dragged off the row before the button is let go does not toggle.
void InputMonitor::mouseReleaseEvent(QMouseEvent* event) {
    // The compact row toggles from anywhere; the panel only from its chevron.
    if (visibility_ == MicMonitorVisibility::compact && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()) && onToggle_) {
        onToggle_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void InputMonitor::paintEvent(QPaintEvent*) {
    const auto& s = ui::themeOf(this).colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1-pixel outline falls on whole pixels: a row 220 wide is
    // drawn from 0.5 to 219.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (visibility_ == MicMonitorVisibility::compact) {
        QColor fill = level_.low ? s.error : s.surfaceContainer;
        QColor side = level_.low ? s.error : s.outlineVariant;
        if (level_.low) {
            fill.setAlphaF(0.06);
            side.setAlphaF(0.14);
        } else {
            fill.setAlphaF(0.35);
        }
        p.setBrush(fill);
        p.setPen(QPen(side, 1));
    } else {
        // The panel's fill ignores `low`; there the bar, the pill and the status line show it.
        QColor fill = s.surfaceContainer;
        fill.setAlphaF(0.35);
        p.setBrush(fill);
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(box, 10, 10);
}

}  // namespace pelorin::app
