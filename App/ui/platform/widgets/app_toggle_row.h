/*
 * Declares a row whose labels, switch and layouts are built once in the constructor and then
 * updated in place through the setters.
 */
#pragma once
// A title (with an optional description below it) beside a switch.
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace pelorin::ui {

class PlatformSwitch;
class StyledLabel;

class AppToggleRow : public QWidget {
    Q_OBJECT
public:
    AppToggleRow(const QString& title, std::optional<QString> description, bool value,
                 std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Passing no value hides the description and centres the row again.
    void setDescription(std::optional<QString> description);
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    PlatformSwitch* toggle() const { return switch_; }

private:
    void arrange();

    StyledLabel* title_;
    StyledLabel* description_;
    PlatformSwitch* switch_;
    QHBoxLayout* row_;
    QVBoxLayout* block_;
    // Written by setDescription just before arrange reads it to choose alignment and switch
    // padding.
    bool hasDescription_ = false;
};

}  // namespace pelorin::ui
