#pragma once
// A small square icon button with a tooltip, its accessible name. The default form is
// 30 x 30 with the icon at `iconSize`; inside the macOS-styled theme on macOS it is the
// circular 34 x 34 form with the icon 2 px larger. Without `onPressed` it is disabled.
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/platform/widgets/kit_platform.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace pelorin::ui {

class AppIconButton : public QAbstractButton {
    Q_OBJECT
public:
    AppIconButton(const AppIcon& icon, std::function<void()> onPressed, const QString& tooltip,
                  QWidget* parent = nullptr, double iconSize = 18);

    void setAppIcon(const AppIcon& icon);
    void setOnPressed(std::function<void()> onPressed);
    void setTooltipText(const QString& tooltip);
    void setColour(std::optional<QColor> colour);
    void setIconSize(double size);

    ControlForm form() const { return form_; }
    QColor iconColour() const;
    double shownIconSize() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateForm();

    AppIcon icon_;
    std::function<void()> onPressed_;
    std::optional<QColor> colour_;
    double iconSize_;
    ControlForm form_ = ControlForm::standard;
};

}  // namespace pelorin::ui
