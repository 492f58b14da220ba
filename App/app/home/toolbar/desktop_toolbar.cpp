/*
 * Builds the toolbar row and the sliding status area below it, and keeps both in step with values
 * pushed in through setters. The recording and auto-stop setters store their value and call an
 * apply method, which setTexts calls again because the pills hold finished texts. Notices and
 * export status go to the strip first; updateStatusArea then asks the strip whether it has content
 * and opens, resizes or closes the area. statusOpen_ and statusTarget_ hold the state being
 * animated towards, not the one on screen, so a change in mid-animation is judged against the
 * goal.
 */
#include "App/app/home/toolbar/desktop_toolbar.h"

#include "App/app/home/shell/surface_frame.h"
#include "App/app/home/toolbar/toolbar_parts.h"
#include "App/app/home/toolbar/toolbar_status_strip.h"
#include "App/ui/theme/theme_host.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelorin::app {

DesktopToolbar::DesktopToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("home_toolbar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    row_ = new SurfaceFrame(
        [](const QWidget* w) {
            const auto t = ui::appTokensOf(w);
            return SurfaceLook{t.toolbarSurface, t.border, 12};
        },
        this);
    row_->setObjectName(QStringLiteral("toolbar_row"));
    row_->setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    title_ = new QLabel(row_);
    title_->setObjectName(QStringLiteral("home_title"));
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    recordingPill_ = new ToolbarPill(HomeGlyph::recordDot, [](const ui::AppThemeTokens& t) { return t.error; }, row_);
    recordingPill_->setObjectName(QStringLiteral("toolbar_recording_pill"));
    row->addWidget(recordingPill_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    autoStopPill_ = new ToolbarPill(HomeGlyph::timer, [](const ui::AppThemeTokens& t) { return t.info; }, row_);
    autoStopPill_->setObjectName(QStringLiteral("toolbar_auto_stop_pill"));
    row->addWidget(autoStopPill_, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    export_ = new ToolbarExportButton(QStringLiteral("Export"), row_);
    export_->setObjectName(QStringLiteral("toolbar_export_button"));
    export_->setAccessibleName(QStringLiteral("Export"));
    // The callback is copied before it runs, because it may lead to setOnExport replacing
    // onExport_, which would destroy the function while it is still executing. The settings button
    // below does the same.
    connect(export_, &QAbstractButton::clicked, this, [this] {
        if (onExport_) {
            auto run = onExport_;
            run();
        }
    });
    row->addWidget(export_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    settings_ = new ToolbarSettingsButton(row_);
    settings_->setObjectName(QStringLiteral("toolbar_settings_button"));
    settings_->setAccessibleName(QStringLiteral("Open App Settings"));
    settings_->setToolTip(QStringLiteral("Open App Settings"));
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        if (onOpenSettings_) {
            auto run = onOpenSettings_;
            run();
        }
    });
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    column->addWidget(row_);

    statusArea_ = new QWidget(this);
    statusArea_->setObjectName(QStringLiteral("toolbar_status_area"));
    auto* status = new QVBoxLayout(statusArea_);
    status->setContentsMargins(0, 6, 0, 0);
    status->setSpacing(0);
    strip_ = new ToolbarStatusStrip(statusArea_);
    status->addWidget(strip_, 0, Qt::AlignTop);
    statusOpacity_ = new QGraphicsOpacityEffect(statusArea_);
    statusOpacity_->setOpacity(0);
    statusArea_->setGraphicsEffect(statusOpacity_);
    // The closed state is a height cap of 0, an opacity of 0 and a hidden widget; it matches
    // statusOpen_ being false, and the first opening animates from these values.
    statusArea_->setMaximumHeight(0);
    statusArea_->hide();
    column->addWidget(statusArea_);

    auto restyle = [this] {
        QFont f = ui::appTypographyOf(this).button.font(font());
        title_->setFont(f);
        ui::setOwnColours(title_, {{QPalette::WindowText, ui::appTypographyOf(this).button.colour}});
    };
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, restyle);
    restyle();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Child widgets appear with their parent unless hidden explicitly, so both pills are brought
    // in line with the initial state, no recording and no label, which hides them. Export stays
    // hidden until a callback is set.
    applyRecordingPill();
    applyAutoStopPill();
    export_->hide();
}

void DesktopToolbar::setTitle(const QString& title) {
    if (title_->text() != title) title_->setText(title);
}

void DesktopToolbar::setTexts(const QString& recording, const QString& stopIn, const QString& exportLabel,
                              const QString& openSettings, const QString& exporting, const QString& showProgress) {
    recordingText_ = recording;
    stopInText_ = stopIn;
    export_->setText(exportLabel);
    export_->setAccessibleName(exportLabel);
    // The new label may need another width, so the layout is told to ask for the size hint again.
    export_->updateGeometry();
    settings_->setAccessibleName(openSettings);
    settings_->setToolTip(openSettings);
    strip_->setTexts(exporting, showProgress);
    applyRecordingPill();
    applyAutoStopPill();
}

void DesktopToolbar::setRecording(bool recording, const std::optional<QString>& label) {
    recording_ = recording;
    recordingLabel_ = label;
    applyRecordingPill();
}

void DesktopToolbar::applyRecordingPill() {
    recordingPill_->setText(recordingLabel_.value_or(recordingText_));
    // isVisibleTo tells whether the pill would show once the toolbar does. isVisible would be
    // false for every child while the toolbar itself is hidden, and the comparison would go wrong.
    if (recordingPill_->isVisibleTo(this) != recording_) recordingPill_->setVisible(recording_);
}

void DesktopToolbar::setAutoStopLabel(const std::optional<QString>& label) {
    autoStopLabel_ = label;
    applyAutoStopPill();
}

void DesktopToolbar::applyAutoStopPill() {
    // With the default prefix a label of 0:30 reads "Stop in 0:30". Without a label the old text
    // stays in place, unseen, as the pill is hidden.
    if (autoStopLabel_) autoStopPill_->setText(stopInText_ + *autoStopLabel_);
    if (autoStopPill_->isVisibleTo(this) != autoStopLabel_.has_value()) autoStopPill_->setVisible(autoStopLabel_.has_value());
}

// An empty function means export is unavailable: the button's visibility follows from whether
// there is something to call.
void DesktopToolbar::setOnExport(std::function<void()> onExport) {
    onExport_ = std::move(onExport);
    export_->setVisible(bool(onExport_));
}

void DesktopToolbar::setOnOpenSettings(std::function<void()> onOpenSettings) { onOpenSettings_ = std::move(onOpenSettings); }

void DesktopToolbar::setNotice(std::optional<ToolbarNoticePresentation> notice) {
    // A notice of blank text is no notice.
    if (notice) {
        // Trimming comes before the test, so a message of spaces alone counts as blank, and a kept
        // message loses its outer white space.
        notice->message = notice->message.trimmed();
        if (notice->message.isEmpty()) notice.reset();
    }
    notice_ = notice;
    strip_->setNotice(notice_);
    updateStatusArea();
}

void DesktopToolbar::setExportStatus(const std::optional<ToolbarExportStatusPresentation>& status) {
    strip_->setExportStatus(status);
    updateStatusArea();
}

// Safe to call after any change of the strip: with the same target and the area already open, or
// with no content and the area already closed, no animation starts.
void DesktopToolbar::updateStatusArea() {
    const bool want = strip_->hasContent();
    if (want) {
        statusArea_->show();
        // The notice's lines at the width the strip will have; the strip is laid out at that
        // size at once, and the opening area uncovers it.
        const int forWidth = strip_->heightForWidth(width());
        // heightForWidth returns a negative value when the height does not depend on the width;
        // the size hint is used then. The 6 added below equals the top margin of the status
        // layout, so a strip of 40 gives a target of 46.
        const int stripHeight = forWidth >= 0 ? forWidth : strip_->sizeHint().height();
        strip_->resize(width(), stripHeight);
        const int target = 6 + stripHeight;
        if (!statusOpen_) {
            statusOpen_ = true;
            animateStatusHeight(target, kAppearMs, true);
        } else if (target != statusTarget_) {
            animateStatusHeight(target, kResizeMs, true);
        }
    } else if (statusOpen_) {
        statusOpen_ = false;
        animateStatusHeight(0, kAppearMs, false);
    }
}

void DesktopToolbar::animateStatusHeight(int to, int ms, bool appearing) {
    statusTarget_ = to;
    // Stopping an animation midway does not emit finished, so the end state of the interrupted one
    // is not applied and the new one carries on from the current height and opacity.
    if (statusAnimation_) statusAnimation_->stop();
    // Once fully open the area has no cap, and QWIDGETSIZE_MAX would be a useless starting point,
    // so the real height is taken. Otherwise the cap is the height reached so far.
    const int from = statusArea_->maximumHeight() == QWIDGETSIZE_MAX ? statusArea_->height() : statusArea_->maximumHeight();
    const double fromOpacity = statusOpacity_->opacity();
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(appearing ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    const double toOpacity = appearing ? 1.0 : 0.0;
    connect(anim, &QVariantAnimation::valueChanged, this, [this, from, to, fromOpacity, toOpacity](const QVariant& v) {
        const double t = v.toDouble();
        // Adding 0.5 rounds to the nearest pixel instead of down: from 0 to 47 at t 0.5 gives 24,
        // not 23.
        statusArea_->setMaximumHeight(int(from + (to - from) * t + 0.5));
        statusOpacity_->setOpacity(fromOpacity + (toOpacity - fromOpacity) * t);
    });
    connect(anim, &QVariantAnimation::finished, this, [this, to, appearing] {
        // The cap is lifted after opening so that the layout is free to size the area again; after
        // closing it stays at 0 for the next opening.
        statusArea_->setMaximumHeight(appearing ? QWIDGETSIZE_MAX : 0);
        statusOpacity_->setOpacity(appearing ? 1.0 : 0.0);
        if (!appearing && !statusOpen_) statusArea_->hide();
        (void)to;
    });
    statusAnimation_ = anim;
    // The animation deletes itself when it stops. statusAnimation_ is a QPointer and becomes null
    // then, which is why the test before stop is enough.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace pelorin::app
