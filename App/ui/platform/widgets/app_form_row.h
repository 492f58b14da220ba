#pragma once
// A settings row: an optional label (with an optional helper line) beside or above a
// control. Offered less than `stackBelowWidth` (520) it stacks the label above the
// control; otherwise the label takes a 170 px column, then a 12 px gap, then the control
// at the trailing edge of the remaining width. Without a label the control sits alone,
// at the leading edge when narrow and at the trailing edge when wide.
#include <QWidget>
#include <optional>

namespace pelorin::ui {

class StyledLabel;

class AppFormRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 170;
    static constexpr int kStackBelowWidth = 520;
    static constexpr int kGap = 12;
    static constexpr int kVerticalPadding = 2;

    AppFormRow(std::optional<QString> label, std::optional<QString> helper, QWidget* child,
               QWidget* parent = nullptr);

    static bool isNarrowFor(int width) { return width < kStackBelowWidth; }
    bool isNarrow() const { return isNarrowFor(width()); }

    void setLabel(std::optional<QString> label);
    void setHelper(std::optional<QString> helper);
    QWidget* child() const { return child_; }
    QWidget* labelBlock() const { return labelBlock_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QRect label;
        QRect child;
        int height;
    };
    Placement place(int width) const;
    int childWidthFor(int room) const;
    int labelHeightFor(int width) const;
    void applyPlacement();

    QWidget* labelBlock_;
    StyledLabel* label_;
    StyledLabel* helper_;
    QWidget* child_;
};

}  // namespace pelorin::ui
