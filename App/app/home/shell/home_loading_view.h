#pragma once
// Shown until the home screen's settings and devices are loaded: the background gradient and,
// centred, a progress indicator above "Loading your settings...".
#include <QWidget>

class QLabel;

namespace pelorin::app {

class HomeLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit HomeLoadingView(QWidget* parent = nullptr);
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
};

// Paints the window background gradient of the theme in force at `widget`.
void paintBackgroundGradient(QPainter& painter, const QWidget* widget);

}  // namespace pelorin::app
