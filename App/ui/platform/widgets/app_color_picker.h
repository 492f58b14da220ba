#pragma once
// The kit's colour picker, as wide as it is made: a saturation/value area (78 % as tall as
// wide) for the current hue, a hue strip under it and, when asked for, an opacity strip. No
// numeric read-outs. Dragging in any part changes the working colour and reports it.
// Threads and ownership: main thread only.
#include <QColor>
#include <QWidget>

namespace pelorin::ui {

class AppColorPicker : public QWidget {
    Q_OBJECT
public:
    AppColorPicker(QColor initial, bool withOpacity, int width, QWidget* parent = nullptr);

    QColor color() const;
    QSize sizeHint() const override { return minimumSize(); }
    // The areas, in the picker's coordinates.
    QRect valueArea() const;
    QRect hueStrip() const;
    QRect opacityStrip() const;

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Part { none, value, hue, opacity };
    void dragTo(QPoint at);

    bool withOpacity_;
    // Kept apart so that a grey (no saturation) keeps the hue it was picked on.
    double hue_ = 0, saturation_ = 0, value_ = 1, opacity_ = 1;
    Part dragging_ = Part::none;
};

}  // namespace pelorin::ui
