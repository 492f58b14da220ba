#pragma once
// Sizes a control for the width A it is offered: the control is min(maxWidth, A) wide and
// exactly `height` high, placed at `alignment` (or at the leading edge when it expands).
#include <QWidget>

namespace pelorin::ui {

class AppControlBox : public QWidget {
    Q_OBJECT
public:
    struct Limits {
        bool expand = false;
        int minWidth = 220;
        int maxWidth = 360;
        int height = 40;
        Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignVCenter;
    };

    AppControlBox(QWidget* child, Limits limits, QWidget* parent = nullptr);

    // The control's width for an offered width; unbounded counts as maxWidth.
    static int childWidthFor(const Limits& limits, double offered);

    QWidget* child() const { return child_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    Limits limits_;
};

}  // namespace pelorin::ui
