#pragma once
// Small building blocks of the sidebar's sections: a labelled slider whose value text follows
// it, a divider and a group heading.
#include "App/ui/platform/widgets/app_slider.h"

#include <QWidget>

#include <functional>

namespace pelorin::ui {
class AppSliderRow;
}

namespace pelorin::app {

class SidebarSlider : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;
    SidebarSlider(const QString& title, ui::SliderRange range, Format format, const char* id, QWidget* parent);

    // The value shown; an empty `onChanged` disables the slider.
    void showValue(double value, std::function<void(double)> onChanged, std::function<void(double)> onChangeEnd);
    ui::AppSlider* slider() const { return slider_; }
    QString valueText() const;

private:
    ui::AppSlider* slider_;
    ui::AppSliderRow* row_;
    Format format_;
};

QWidget* sidebarDivider(QWidget* parent);
QWidget* sidebarHeading(const QString& text, QWidget* parent);
// The id tests find the control by, and the name a screen reader says.
void nameControl(QWidget* widget, const char* id, const QString& spoken);

}  // namespace pelorin::app
