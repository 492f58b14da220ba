#pragma once
// A small spinning progress mark (twelve fading spokes) for the bar and the popover.
#include <QTimer>
#include <QWidget>

namespace pelorin {

class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent = nullptr, int side = 16);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_.isActive(); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace pelorin
