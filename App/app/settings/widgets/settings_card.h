#pragma once
// The card every settings section is built from: a flat box with 8 px corners, a one-pixel
// border and 16 px inner padding; the title (medium, semibold), the optional description
// 6 px below it in the small-text colour, a 16 px gap, then the child at full width. A card
// without a title or description shows the child alone.
#include <QWidget>

#include <optional>

namespace pelorin::ui { class StyledLabel; }

namespace pelorin::app {

class SettingsCard : public QWidget {
    Q_OBJECT
public:
    SettingsCard(std::optional<QString> title, std::optional<QString> description, QWidget* child,
                 QWidget* parent = nullptr);
    void setTitle(std::optional<QString> title);
    void setDescription(std::optional<QString> description);
    QWidget* child() const { return child_; }
    ui::StyledLabel* titleLabel() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void arrange();

    ui::StyledLabel* title_;
    ui::StyledLabel* description_;
    QWidget* gap_;
    QWidget* child_;
};

}  // namespace pelorin::app
