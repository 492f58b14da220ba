#pragma once
// One row of the bar's option popover.
#include <QPixmap>
#include <QString>
#include <optional>
#include <string>

namespace pelorin {

struct PickerOption {
    std::string id;      // what a click reports
    std::string label;
    bool isSelected = false;
    // A picture for the row (window rows have one); none draws a radio-style mark instead.
    std::optional<QPixmap> icon;
    // Where the picture comes from: a symbol name ("macwindow", "nosign") or "application".
    QString iconName;
};

}  // namespace pelorin
