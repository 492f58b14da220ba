/*
 * Builds the two lanes of the strip and fills them from optional presentations, a lane being
 * visible just while its optional holds a value. The setters store the presentation first and then
 * push its texts and progress into the child widgets. Click handlers and the notice lane's colour
 * callback read the stored value when they run, so they follow the latest one without being
 * connected again. Fonts and tone colours held by the children are renewed in one place, after a
 * theme change and after each notice that is shown.
 */
#include "App/app/home/toolbar/toolbar_status_strip.h"

#include "App/app/shell/platform_app.h"

#include "App/app/home/shell/surface_frame.h"
#include "App/app/home/toolbar/toolbar_parts.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/wrapping_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pelorin::app {

QString exportProgressText(const QString& exporting, std::optional<double> progress) {
    // The prefix carries its own trailing space to separate the number, so without a number that
    // space is trimmed off.
    if (!progress) return exporting.trimmed();
    // Rounds to the nearest whole after clamping: 0.424 reads 42%, 1.3 reads 100%, and 0.996
    // already reads 100%.
    const int percent = int(std::lround(std::clamp(*progress, 0.0, 1.0) * 100));
    return exporting + QString::number(percent) + QStringLiteral("%");
}

namespace {

ui::AppToneColors toneColours(const QWidget* w, ToolbarMessageTone tone) {
    const ui::AppThemeTokens t = ui::appTokensOf(w);
    switch (tone) {
    case ToolbarMessageTone::info: return t.info;
    case ToolbarMessageTone::success: return t.success;
    case ToolbarMessageTone::warning: return t.warning;
    case ToolbarMessageTone::error: return t.error;
    }
    // Reached only by a value outside the four enumerators; each of those returns above.
    return t.info;
}

ui::KitGlyph toneGlyph(ToolbarMessageTone tone) {
    switch (tone) {
    case ToolbarMessageTone::info: return ui::KitGlyph::infoOutlined;
    case ToolbarMessageTone::success: return ui::KitGlyph::checkCircleOutlined;
    case ToolbarMessageTone::warning: return ui::KitGlyph::warningRounded;
    case ToolbarMessageTone::error: return ui::KitGlyph::errorOutlined;
    }
    return ui::KitGlyph::infoOutlined;
}

// The lane's 14-pixel tone icon.
class ToneIcon : public QWidget {
public:
    explicit ToneIcon(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
    // Writing this field does not repaint the icon; setNotice() sets it and then has
    // refreshNoticeLook() request the update.
    ToolbarMessageTone tone = ToolbarMessageTone::info;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(p, toneGlyph(tone), QRectF(rect()), toneColours(this, tone).foreground);
    }
};

}  // namespace

ToolbarStatusStrip::ToolbarStatusStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolbar_status_strip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    noticeLane_ = new SurfaceFrame(
        [this](const QWidget* w) {
            // Info stands in while there is no notice, since the lane exists before the first one
            // arrives.
            const auto tone = toneColours(w, notice_ ? notice_->tone : ToolbarMessageTone::info);
            return SurfaceLook{tone.background, tone.border, 10};
        },
        this);
    noticeLane_->setObjectName(QStringLiteral("toolbar_notice_lane"));
    auto* lane = new QHBoxLayout(noticeLane_);
    lane->setContentsMargins(12, 6, 12, 6);
    lane->setSpacing(0);
    noticeIcon_ = new ToneIcon(noticeLane_);
    lane->addWidget(noticeIcon_, 0, Qt::AlignVCenter);
    lane->addSpacing(8);
    noticeText_ = new ui::WrappingLabel(noticeLane_);
    noticeText_->setObjectName(QStringLiteral("toolbar_notice_text"));
    // The stretch gives the text all spare width, which keeps the action and the dismiss button at
    // the trailing end.
    lane->addWidget(noticeText_, 1);
    lane->addSpacing(12);
    noticeAction_ = new ToolbarTextAction(QString(), [](const QWidget* w) { return ui::appTokensOf(w).brand; }, noticeLane_);
    noticeAction_->setObjectName(QStringLiteral("toolbar_notice_action"));
    connect(noticeAction_, &QAbstractButton::clicked, this, [this] {
        if (notice_ && notice_->action && notice_->action->onPressed) notice_->action->onPressed();
    });
    lane->addWidget(noticeAction_, 0, Qt::AlignVCenter);
    lane->addSpacing(12);
    auto* dismiss = new ui::AppIconButton(ui::KitGlyph::close, [this] {
        if (notice_ && notice_->onDismiss) {
            // Runs a copy, because the callback may lead back to setNotice(), which replaces
            // notice_ and would destroy the function while it is running. The lane is not hidden
            // here: it stays until setNotice() receives an empty value.
            auto run = notice_->onDismiss;
            run();
        }
    }, QString(), noticeLane_, 14);
    dismiss->setObjectName(QStringLiteral("toolbar_notice_dismiss"));
    dismiss_ = dismiss;
    lane->addWidget(dismiss_, 0, Qt::AlignVCenter);
    column->addWidget(noticeLane_);

    exportLane_ = new SurfaceFrame(
        [](const QWidget* w) {
            const auto t = ui::appTokensOf(w);
            return SurfaceLook{t.toolbarSurface, t.border, 10};
        },
        this);
    exportLane_->setObjectName(QStringLiteral("toolbar_export_lane"));
    auto* exportRow = new QHBoxLayout(exportLane_);
    exportRow->setContentsMargins(12, 6, 12, 6);
    exportRow->setSpacing(0);
    progress_ = new ToolbarProgressIndicator(exportLane_);
    progress_->setObjectName(QStringLiteral("toolbar_export_progress"));
    exportRow->addWidget(progress_, 0, Qt::AlignVCenter);
    exportRow->addSpacing(8);
    exportText_ = new QLabel(exportLane_);
    exportText_->setObjectName(QStringLiteral("toolbar_export_text"));
    exportRow->addWidget(exportText_, 1);
    exportRow->addSpacing(12);
    showProgress_ = new ToolbarTextAction(QStringLiteral("Show progress"),
                                          [](const QWidget* w) { return ui::appTokensOf(w).brand; }, exportLane_);
    showProgress_->setObjectName(QStringLiteral("toolbar_show_progress"));
    connect(showProgress_, &QAbstractButton::clicked, this, [this] {
        if (exportStatus_ && exportStatus_->onShowProgress) {
            // Copied for the same reason as the dismiss callback: the call may replace
            // exportStatus_.
            auto run = exportStatus_->onShowProgress;
            run();
        }
    });
    exportRow->addWidget(showProgress_, 0, Qt::AlignVCenter);
    column->addWidget(exportLane_);

    // Hidden explicitly to match the two empty optionals; otherwise both lanes would appear
    // together with the strip.
    noticeLane_->hide();
    exportLane_->hide();
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, &ToolbarStatusStrip::refreshNoticeLook);
    // Has to come after both lanes are built, as it touches children of each.
    refreshNoticeLook();
}

void ToolbarStatusStrip::setTexts(const QString& exporting, const QString& showProgress) {
    exportingText_ = exporting;
    showProgress_->setText(showProgress);
    showProgress_->setAccessibleName(showProgress);
    showProgress_->updateGeometry();
    // Rebuilds the text of a running export at once, so that it doesn't keep the former language
    // until the next progress report. The notice lane's texts are set by setNotice() instead.
    if (exportStatus_) exportText_->setText(exportProgressText(exportingText_, exportStatus_->progress));
}

void ToolbarStatusStrip::setNotice(const std::optional<ToolbarNoticePresentation>& notice) {
    notice_ = notice;
    noticeLane_->setVisible(notice_.has_value());
    // An empty notice merely hides the lane; the children keep their former texts, unseen, until
    // the next notice overwrites them.
    if (!notice_) return;
    // The member is declared as a plain QWidget because ToneIcon is local to this source file. The
    // cast holds as long as the constructor puts a ToneIcon there.
    static_cast<ToneIcon*>(noticeIcon_)->tone = notice_->tone;
    noticeText_->setText(notice_->message);
    noticeText_->setAccessibleName(notice_->message);
    dismiss_->setAccessibleName(PlatformApp::l10nOf(this).text("common.close"));
    noticeAction_->setVisible(notice_->action.has_value());
    if (notice_->action) {
        noticeAction_->setText(notice_->action->label);
        noticeAction_->setAccessibleName(notice_->action->label);
        noticeAction_->updateGeometry();
    }
    // Comes last, once notice_ and the icon have the new tone, because the font weight and colours
    // are derived from it.
    refreshNoticeLook();
}

void ToolbarStatusStrip::refreshNoticeLook() {
    const auto tone = notice_ ? notice_->tone : ToolbarMessageTone::info;
    const auto colours = toneColours(this, tone);
    QFont f = ui::appTypographyOf(this).helper.font(font());
    f.setWeight(tone == ToolbarMessageTone::warning || tone == ToolbarMessageTone::error ? QFont::DemiBold : QFont::Medium);
    noticeText_->setFont(f);
    // The label and the dismiss button keep colours of their own, so the new foreground must be
    // handed to them; the tone icon looks its colour up when painting and needs just an update.
    ui::setOwnColours(noticeText_, {{QPalette::WindowText, colours.foreground}});
    static_cast<ui::AppIconButton*>(dismiss_)->setColour(colours.foreground);
    // The export text is handled here as well because this is the strip's only slot for theme
    // changes.
    QFont v = ui::appTypographyOf(this).value.font(font());
    exportText_->setFont(v);
    noticeLane_->update();
    exportLane_->update();
    noticeIcon_->update();
}

void ToolbarStatusStrip::setExportStatus(const std::optional<ToolbarExportStatusPresentation>& status) {
    exportStatus_ = status;
    exportLane_->setVisible(exportStatus_.has_value());
    // Hiding a visible lane also stops the indicator's timer, through its hide event.
    if (!exportStatus_) return;
    // Indicator and text take the same optional, so a spinning arc goes with a text without
    // percentage.
    progress_->setProgress(exportStatus_->progress);
    exportText_->setText(exportProgressText(exportingText_, exportStatus_->progress));
}

}  // namespace pelorin::app
