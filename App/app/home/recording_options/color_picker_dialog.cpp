/*
 * Builds the picker and its dialog, and passes the chosen colour to the callback once the dialog
 * reports a valid result.
 */
#include "App/app/home/recording_options/color_picker_dialog.h"

#include "App/app/home/recording_options/section_parts.h"
#include "App/ui/platform/widgets/app_dialog.h"

#include "App/ui/platform/widgets/app_color_picker.h"

#include <memory>

namespace pelorin::app {

ui::AppDialog* showColorPickerDialog(QWidget* context, uint32_t initialArgb, std::function<void(uint32_t)> onPicked,
                                     const QString& title) {
    // fromRgba() keeps the alpha byte, which the plain QColor(QRgb) constructor ignores:
    // 0x80FF0000 opens as half-opaque red.
    auto* picker = new ui::AppColorPicker(QColor::fromRgba(initialArgb), true, 280);
    picker->setObjectName(QStringLiteral("color_picker"));

    // The working colour follows the picker; only "Got it" hands it on.
    auto working = std::make_shared<uint32_t>(initialArgb);
    QObject::connect(picker, &ui::AppColorPicker::colorChanged, picker,
                     [working](const QColor& c) { *working = c.rgba(); });
    ui::AppDialogOptions options;
    options.barrierDismissible = true;
    options.maxWidth = 360;
    options.primaryLabel = optionsText(context, "options.gotIt");
    // Shares ownership of the working colour with the connection above, so the value outlives this
    // function and is read when asked for, not now.
    options.primaryBuilder = [working] { return QVariant::fromValue<quint32>(*working); };
    return ui::AppDialog::show(context, picker, title, std::move(options),
                                       [onPicked = std::move(onPicked)](std::optional<QVariant> result) {
                                           // An empty result, an invalid variant or an empty
                                           // onPicked ends here without a call.
                                           if (result && result->isValid() && onPicked)
                                               onPicked(result->value<quint32>());
                                       });

}

}  // namespace pelorin::app
