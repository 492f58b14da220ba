/*
 * Draws a running export as a card with a title, bar, status line and two buttons, and holds no
 * link to the export itself. The owner pushes progress and the cancel flag in through setState(),
 * which stores them, adjusts the bar and the stop button, and ends in relabel() for the texts. A
 * refresh request from the app calls relabel() alone, which rebuilds the status from the stored
 * values. Button presses leave through the two callbacks given to the constructor.
 */
#include "App/app/home/export/export_progress_modal.h"

#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelorin::app {
namespace {
// The fraction clamped to 0..1 in whole percent, halves away from zero.
int exportPercent(double progress) { return int(std::lround(std::clamp(progress, 0.0, 1.0) * 100.0)); }
}  // namespace

QString exportStatusText(const AppLocalizations& l10n, std::optional<double> progress, bool cancelRequested) {
    // Cancelling wins over any progress, so reports that still arrive after a stop request don't
    // bring the percentage back.
    if (cancelRequested) return l10n.text("export.canceling");
    if (!progress) return l10n.text("exportFlow.exporting");
    // For example 0.125 gives 12.5 and shows as 13, while 1.2 is clamped first and shows as 100.
    return l10n.format("exportFlow.exportingPercent", {QString::number(exportPercent(*progress))});
}

ExportProgressModal::ExportProgressModal(QWidget* context, std::function<void()> onRunInBackground,
                                         std::function<void()> onStop)
    : ExportOverlay(context, kMaxWidth), onRunInBackground_(std::move(onRunInBackground)), onStop_(std::move(onStop)) {
    setObjectName(QStringLiteral("export_progress_modal"));
    auto* body = card();
    auto* column = cardLayout();
    title_ = new ui::StyledLabel({}, [](const ui::ThemeData& t) { return t.textTheme.titleLarge; },
                                 ui::StyledLabel::Lines::one, body);
    title_->setObjectName(QStringLiteral("export_progress_title"));
    column->addWidget(title_);
    bar_ = new QProgressBar(body);
    bar_->setObjectName(QStringLiteral("export_progress_bar"));
    bar_->setTextVisible(false);
    column->addWidget(bar_);
    status_ = new ui::StyledLabel({}, [](const ui::ThemeData& t) { return t.textTheme.bodyMedium; },
                                  ui::StyledLabel::Lines::one, body);
    status_->setObjectName(QStringLiteral("export_progress_status"));
    column->addWidget(status_);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    // Made without text or handler: setState() supplies the handler and relabel() the text.
    stop_ = new ui::AppButton({}, {}, body, ui::AppButtonVariant::secondary);
    stop_->setObjectName(QStringLiteral("export_progress_stop_button"));
    actions->addWidget(stop_);
    background_ = new ui::AppButton({}, [this] {
        if (onRunInBackground_) onRunInBackground_();
    }, body);
    background_->setObjectName(QStringLiteral("export_progress_background_button"));
    actions->addWidget(background_);
    column->addSpacing(4);
    column->addLayout(actions);
    // Has to follow the creation of all the widgets, because setState() and relabel() use them
    // without null checks. It gives the empty labels their first texts.
    setState(std::nullopt, false);
    if (auto* app = PlatformApp::of(context)) connect(app, &PlatformApp::refreshRequested, this, &ExportProgressModal::relabel);
}

void ExportProgressModal::relabel() {
    const auto& l10n = PlatformApp::l10nOf(parentWidget());
    title_->setFullText(l10n.text("exportFlow.exporting"));
    stop_->setLabel(l10n.text("export.stop"));
    background_->setLabel(l10n.text("export.runInBackground"));
    status_->setFullText(exportStatusText(l10n, progress_, cancelRequested_));
    setAccessibleName(l10n.text("exportFlow.exporting"));
    bar_->setAccessibleName(l10n.text("exportFlow.exporting"));
}

void ExportProgressModal::setState(std::optional<double> progress, bool cancelRequested) {
    progress_ = progress;
    cancelRequested_ = cancelRequested;
    if (progress) {
        // In percent, as the status line says it: assistive technology reads this value.
        bar_->setRange(0, 100);
        bar_->setValue(exportPercent(*progress));
    } else {
        // A missing value after a known one also lands here, so the bar can return from a
        // percentage to the busy display.
        bar_->setRange(0, 0);  // indeterminate
    }
    // Taking the handler away keeps a second press from asking to stop again; a later call with
    // false puts it back.
    if (cancelRequested) stop_->setOnPressed({});
    else stop_->setOnPressed([this] {
        if (onStop_) onStop_();
    });
    // Comes last because the status text is made from the two fields stored above.
    relabel();
}

QString ExportProgressModal::statusText() const { return status_->fullText(); }

}  // namespace pelorin::app
