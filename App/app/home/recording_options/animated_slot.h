#pragma once
// A place for at most one child that animates its changes: a new child fades in while the
// slot grows from the top to the child's height; a removed child goes at once while the
// space it took shrinks to nothing. Without animation a change is immediate.
// Threads and ownership: main thread; the slot owns its child.
#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

#include <QVariantAnimation>
class QVBoxLayout;

namespace pelorin::app {

class AnimatedSlot : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedSlot(int durationMs, QWidget* parent = nullptr);

    // Replaces the child (null: empty). The slot takes ownership of `child`.
    void setChild(QWidget* child, bool animate = true);
    QWidget* child() const { return child_; }
    void setEasing(QEasingCurve entering, QEasingCurve leaving);
    bool isAnimating() const { return animation_ != nullptr; }

private:
    void animateHeight(int from, int to, bool fadeIn, QEasingCurve curve);
    void finish();

    int durationMs_;
    QEasingCurve entering_ = QEasingCurve::InOutCubic;
    QEasingCurve leaving_ = QEasingCurve::InOutCubic;
    QVBoxLayout* layout_;
    QPointer<QWidget> child_;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace pelorin::app
