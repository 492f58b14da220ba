/*
 * Puts the message in a wrapping label with the theme's body style, hands it without a parent to
 * AppDialog::show() with default options, and returns the dialog from that call.
 */
#include "App/ui/platform/widgets/app_message_dialog.h"

#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

namespace pelorin::ui {

AppDialog* showAppMessage(QWidget* context, const QString& title, const QString& message) {
    auto* text = new StyledLabel(message, [](const ThemeData& t) { return t.appTypography().body; },
                                 StyledLabel::Lines::wrap);
    text->setObjectName(QStringLiteral("app_message_text"));
    return AppDialog::show(context, text, title, AppDialogOptions{});
}

}  // namespace pelorin::ui
