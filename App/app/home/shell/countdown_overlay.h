#pragma once
// Covers the window while the pre-recording countdown runs: a 50 % scrim, the seconds left,
// "Esc to cancel" and a Cancel button that ends the countdown and the pending start.
// Threads and ownership: main thread; listens to the countdown controller (not owned).
#include <QWidget>

#include <functional>

class QLabel;

namespace pelorin::ui { class AppButton; }

namespace pelorin::app {

class CountdownController;

class CountdownOverlay : public QWidget {
    Q_OBJECT
public:
    CountdownOverlay(CountdownController& countdown, std::function<void()> onCancel, QWidget* parent);
    void setTexts(const QString& escToCancel, const QString& cancel);
    void refresh();
    QLabel* secondsLabel() const { return seconds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CountdownController& countdown_;
    std::function<void()> onCancel_;
    QLabel* seconds_;
    QLabel* hint_;
    ui::AppButton* cancel_;
};

}  // namespace pelorin::app
