#pragma once
// A tinted message box in one of four tones, with the tone's icon before the wrapping
// message. The same on every platform.
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/theme/app_theme_tokens.h"

#include <QWidget>

namespace pelorin::ui {

class StyledLabel;

enum class AppInlineNoticeVariant { info, success, warning, error };

class AppInlineNotice : public QWidget {
    Q_OBJECT
public:
    AppInlineNotice(const QString& message, AppInlineNoticeVariant variant, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    void setVariant(AppInlineNoticeVariant variant);
    AppInlineNoticeVariant variant() const { return variant_; }

    AppToneColors tone() const;
    KitGlyph glyph() const;
    TextStyle messageStyle() const;
    StyledLabel* messageLabel() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppInlineNoticeVariant variant_;
    StyledLabel* message_;
    QWidget* icon_;
};

}  // namespace pelorin::ui
