/*
 * Builds and paints a bordered box whose colours, icon and text style all follow from one stored
 * variant. Nothing derived is kept: the label's style function, the icon's painting and the box's
 * own painting ask tone(), glyph() and messageStyle() when they need a value. A theme change
 * schedules a repaint through ThemeHost.
 */
#include "App/ui/platform/widgets/app_inline_notice.h"

#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pelorin::ui {
namespace {

constexpr int kIconSize = 14;

// The tone's icon, drawn in the tone's foreground.
class NoticeIcon : public QWidget {
public:
    explicit NoticeIcon(AppInlineNotice* notice) : QWidget(notice), notice_(notice) {
        setFixedSize(kIconSize, kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintIcon(p, notice_->glyph(), rect(), notice_->tone().foreground);
    }

private:
    // Also the parent widget, which deletes this icon, so the icon does not outlive what it points
    // to.
    AppInlineNotice* notice_;
};

}  // namespace

AppInlineNotice::AppInlineNotice(const QString& message, AppInlineNoticeVariant variant, QWidget* parent)
    : QWidget(parent), variant_(variant) {
    setObjectName(QStringLiteral("app_inline_notice"));
    // The style function ignores the theme it is given, because messageStyle() looks it up from
    // the notice. It may capture this, as the label is a child of the notice.
    message_ = new StyledLabel(message, [this](const ThemeData&) { return messageStyle(); },
                               StyledLabel::Lines::wrap, this);
    message_->setObjectName(QStringLiteral("app_inline_notice_message"));
    message_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    icon_ = new NoticeIcon(this);
    const int pad = static_cast<int>(themeOf(this).appSpacing().md);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(static_cast<int>(themeOf(this).appSpacing().sm - 2));
    // Top alignment keeps the icon beside the first line when the message wraps.
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(message_, 1);
    setAccessibleName(message);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void AppInlineNotice::setMessage(const QString& message) {
    message_->setFullText(message);
    setAccessibleName(message);
}

void AppInlineNotice::setVariant(AppInlineNoticeVariant variant) {
    // Stored before the style function is passed on, since messageStyle() reads it.
    variant_ = variant;
    message_->setStyleFn([this](const ThemeData&) { return messageStyle(); });
    update();
}

AppToneColors AppInlineNotice::tone() const {
    const AppThemeTokens tokens = themeOf(this).appTokens();
    switch (variant_) {
        case AppInlineNoticeVariant::info: return tokens.info;
        case AppInlineNoticeVariant::success: return tokens.success;
        case AppInlineNoticeVariant::warning: return tokens.warning;
        case AppInlineNoticeVariant::error: return tokens.error;
    }
    // Reached only if variant_ holds a value outside the enum.
    return tokens.info;
}

KitGlyph AppInlineNotice::glyph() const {
    switch (variant_) {
        case AppInlineNoticeVariant::info: return KitGlyph::infoOutlined;
        case AppInlineNoticeVariant::success: return KitGlyph::checkCircleOutlined;
        case AppInlineNoticeVariant::warning: return KitGlyph::warningRounded;
        case AppInlineNoticeVariant::error: return KitGlyph::errorOutlined;
    }
    return KitGlyph::infoOutlined;
}

TextStyle AppInlineNotice::messageStyle() const {
    const ThemeData& t = themeOf(this);
    // Picks only the base style; the tone then replaces its colour. A success notice, for example,
    // has the helper style in the success foreground.
    const bool alarming =
        variant_ == AppInlineNoticeVariant::warning || variant_ == AppInlineNoticeVariant::error;
    const TextStyle base = alarming ? AppSidebarTokens::warningStyle(t) : AppSidebarTokens::helperStyle(t);
    return base.withColour(tone().foreground);
}

void AppInlineNotice::paintEvent(QPaintEvent*) {
    const AppToneColors c = tone();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px pen on whole pixels: at a width of 200 the box runs
    // from 0.5 to 199.5, so the stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    p.fillPath(shape, c.background);
    p.setPen(QPen(c.border, 1));
    p.drawPath(shape);
}

}  // namespace pelorin::ui
