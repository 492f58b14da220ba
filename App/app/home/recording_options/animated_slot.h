#pragma once
// A place for at most one child that animates its changes: a new child fades in while the
// slot grows from the top to the child's height; a removed child goes at once (or, when asked,
// fades out) while the space it took shrinks to nothing. Without animation a change is
// immediate.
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
    // A removed child stays, fading out, while the slot shrinks.
    void setFadesOutRemovedChild(bool fades) { fadesOut_ = fades; }
    // The removed child while it fades out.
    QWidget* fadingOutChild() const { return fadingOut_; }
    bool isAnimating() const { return animation_ != nullptr; }

private:
    void animateHeight(int from, int to, bool fadeIn, QEasingCurve curve);
    void finish();
    void dropFadingOut();

    int durationMs_;
    QEasingCurve entering_ = QEasingCurve::InOutCubic;
    QEasingCurve leaving_ = QEasingCurve::InOutCubic;
    QVBoxLayout* layout_;
    bool fadesOut_ = false;
    QPointer<QWidget> child_;
    QPointer<QWidget> fadingOut_;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace pelorin::app
