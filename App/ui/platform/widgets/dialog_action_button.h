#pragma once
// An action button of the default and Windows-styled dialogs. Its face holds the label
// centred on one line in a box at least `minWidth` wide, fading out where it overflows.
#include <QAbstractButton>

namespace pelorin::ui {

class DialogActionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind {
        text,            // the default set's text button
        filled,          // the default set's filled button
        windowsStandard, // the Windows-styled standard button
        windowsFilled,   // the Windows-styled accent button
    };

    DialogActionButton(const QString& label, int minWidth, Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    int labelMinWidth() const { return minWidth_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    int horizontalPadding() const;

    int minWidth_;
    Kind kind_;
};

}  // namespace pelorin::ui
