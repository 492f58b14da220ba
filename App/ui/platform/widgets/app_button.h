#pragma once
// The kit's text button: primary (filled with the brand colour) or secondary (outlined on
// a lightly tinted fill), regular (40 high) or compact (32 high), an optional icon before
// the label, or a custom child in their place. Without `onPressed` it is disabled but
// keeps its variant's fill. The same on every platform.
#include "App/ui/platform/widgets/app_icon.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>

namespace pelorin::ui {

enum class AppButtonVariant { primary, secondary };
enum class AppButtonSize { regular, compact };

class AppButton : public QAbstractButton {
    Q_OBJECT
public:
    AppButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr,
              AppButtonVariant variant = AppButtonVariant::primary,
              AppButtonSize size = AppButtonSize::regular);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setAppIcon(const AppIcon& icon);
    const AppIcon& appIcon() const { return icon_; }
    // Replaces label and icon; the button takes ownership.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    // An empty callback disables the button.
    void setOnPressed(std::function<void()> onPressed);
    void setVariant(AppButtonVariant variant);
    AppButtonVariant variant() const { return variant_; }
    void setButtonSize(AppButtonSize size);
    void setExpand(bool expand);

    // The fill and text colours of the button as it is now.
    QColor background() const;
    QColor foreground() const;
    QMargins padding() const;
    // The label as drawn at the current width: whole, or ending in an ellipsis.
    QString shownLabel() const;
    int minimumHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont buttonFont() const;
    QSize contentSize() const;
    void layoutChild();

    std::function<void()> onPressed_;
    AppButtonVariant variant_;
    AppButtonSize size_;
    AppIcon icon_;
    QPointer<QWidget> child_;
    bool expand_ = false;
};

}  // namespace pelorin::ui
