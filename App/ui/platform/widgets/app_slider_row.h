#pragma once
// A title line with an optional value text at its trailing end, above a slider.
#include <QWidget>
#include <optional>

namespace pelorin::ui {

class StyledLabel;

class AppSliderRow : public QWidget {
    Q_OBJECT
public:
    AppSliderRow(const QString& label, std::optional<QString> valueText, QWidget* slider,
                 QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValueText(std::optional<QString> valueText);
    StyledLabel* valueLabel() const { return value_; }
    QWidget* slider() const { return slider_; }

private:
    StyledLabel* label_;
    StyledLabel* value_;
    QWidget* slider_;
};

}  // namespace pelorin::ui
