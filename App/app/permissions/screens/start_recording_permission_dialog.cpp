/*
 * Builds the dialog from a preflight result and turns the way it closes into a decision. The
 * blocking list alone picks the shape: with an entry in it, the dialog's secondary button cancels;
 * when it is empty, that button records without the optional features and a separate cancel button
 * goes into the content. Each button carries its decision as an int, which the close callback
 * casts back to the enum. The task form wraps the callback form by resolving a promise from it.
 */
#include "App/app/permissions/screens/start_recording_permission_dialog.h"

#include "App/app/settings/widgets/screen_kit.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace pelorin::app {

namespace {

using ui::StyledLabel;

// One bullet line: "• " and the label, wrapped beside the bullet, a small gap below.
QWidget* permissionBullet(const QString& label, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("permission_bullet"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(0);
    auto style = [](const ui::ThemeData& t) { return t.appTypography().body; };
    // Top alignment keeps the bullet beside the first line when the label wraps onto several.
    row->addWidget(new StyledLabel(QStringLiteral("• "), style, StyledLabel::Lines::one, line), 0, Qt::AlignTop);
    auto* text = new StyledLabel(label, style, StyledLabel::Lines::wrap, line);
    text->setObjectName(QStringLiteral("permission_bullet_label"));
    // The stretch gives the label all the width the bullet leaves, so wrapped lines stay indented
    // past it.
    row->addWidget(text, 1);
    return line;
}

QWidget* heading(const QString& text, const QString& id, QWidget* parent) {
    auto* label = new StyledLabel(text, [](const ui::ThemeData& t) { return t.textTheme.titleMedium.withSize(15).withWeight(700); },
                                  StyledLabel::Lines::wrap, parent);
    label->setObjectName(id);
    return label;
}

// Results travel through the dialog as QVariant, so the enum goes in as its int value; the cast in
// open's close callback is the inverse, and the two must stay in step.
int decisionValue(StartRecordingPermissionDecision d) { return static_cast<int>(d); }

}  // namespace

QString StartRecordingPermissionDialog::labelFor(MissingPermissionKind kind, const AppLocalizations& texts) {
    switch (kind) {
    case MissingPermissionKind::screenRecording: return texts.text("permission.screenRecording");
    case MissingPermissionKind::microphone: return texts.text("permission.micForVoice");
    case MissingPermissionKind::camera: return texts.text("permission.cameraForFaceCam");
    case MissingPermissionKind::accessibility: return texts.text("permission.accessibilityForCursor");
    }
    // Reached only by a value outside the four kinds; it would show as a bullet without text.
    return {};
}

void StartRecordingPermissionDialog::open(QWidget* context, const RecordingStartPreflight& preflight,
                                          std::function<void(Decision)> done) {
    const auto& texts = textsOf(context);
    const bool requiredMissing = !preflight.blocking.empty();
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("start_permission_dialog_content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (requiredMissing) {
        column->addWidget(heading(texts.text("startDialog.missingRequired"), "start_permission_required_heading", content));
        for (auto kind : preflight.blocking) column->addWidget(permissionBullet(labelFor(kind, texts), content));
    }
    // Extra space is wanted only between the two lists, so it depends on both being present.
    if (requiredMissing && !preflight.optional.empty()) column->addSpacing(12);
    if (!preflight.optional.empty()) {
        column->addWidget(heading(texts.text("startDialog.missingOptional"), "start_permission_optional_heading", content));
        for (auto kind : preflight.optional) column->addWidget(permissionBullet(labelFor(kind, texts), content));
    }
    // The cancel button is built before the dialog exists, so its handler shares a slot that is
    // filled once the dialog has been shown. The QPointer inside turns null when the dialog is
    // destroyed, and a click after that does nothing.
    auto dialogRef = std::make_shared<QPointer<ui::AppDialog>>();
    if (!requiredMissing) {
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        auto* cancel = new ui::AppButton(texts.text("common.cancel"), [dialogRef] {
            if (*dialogRef) (*dialogRef)->finish(QVariant(decisionValue(StartRecordingPermissionDecision::cancel)));
        }, content, ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
        cancel->setObjectName(QStringLiteral("start_permission_content_cancel"));
        row->addWidget(cancel);
        column->addSpacing(8);
        column->addLayout(row);
    }

    ui::AppDialogOptions options;
    options.barrierDismissible = false;
    options.primaryLabel = texts.text("startDialog.grant");
    options.primaryResult = decisionValue(StartRecordingPermissionDecision::grantPermissions);
    if (requiredMissing) {
        options.secondaryLabel = texts.text("common.cancel");
        options.secondaryResult = decisionValue(StartRecordingPermissionDecision::cancel);
    } else {
        options.secondaryLabel = texts.text("startDialog.recordWithout");
        options.secondaryResult = decisionValue(StartRecordingPermissionDecision::recordWithoutMissingOptionalFeatures);
    }
    *dialogRef = ui::AppDialog::show(context, content, texts.text("startDialog.title"), std::move(options),
                                     [done = std::move(done)](std::optional<QVariant> result) {
                                         if (!done) return;
                                         // A missing or invalid result means the dialog closed
                                         // without a button's value. The caller gets nullopt for
                                         // that, which is distinct from an explicit cancel.
                                         if (result && result->isValid())
                                             done(static_cast<StartRecordingPermissionDecision>(result->toInt()));
                                         else done(std::nullopt);
                                     });
}

Task<StartRecordingPermissionDialog::Decision> StartRecordingPermissionDialog::show(QWidget* context,
                                                                                    const RecordingStartPreflight& preflight) {
    Promise<Decision> promise;
    // The callback holds its own copy of the promise, so the promise outlives this call and
    // resolves when the dialog closes. The preflight is read only while the content is built and
    // need not live that long.
    open(context, preflight, [promise](Decision d) { promise.resolve(d); });
    return promise.task();
}

}  // namespace pelorin::app
