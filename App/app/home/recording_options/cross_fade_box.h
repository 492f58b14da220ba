#pragma once
// Shows one of its children at a time. A change cross-fades: the child leaving fades out while
// the one coming fades in, and the box's height moves from the one to the other, or follows at
// once when no resize duration is given. Without animation a change is immediate. Children keep
// their own height: either at the box's full width from the top, or at their own width at the
// trailing edge, centred in height.
// Threads and ownership: main thread; the box owns its children.
#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QVariantAnimation;

namespace pelorin::app {

class CrossFadeBox : public QWidget {
    Q_OBJECT
public:
    enum class Placement { fillFromTop, trailingCentred };

    CrossFadeBox(int fadeMs, int resizeMs, QEasingCurve resizeCurve, Placement placement, QWidget* parent = nullptr);

    // Adds a hidden child that stays with the box until discarded.
    void addWidget(QWidget* child);
    // Shows `child` (added before). With `discardOld` the child it replaces is deleted once
    // it has faded out.
    void setCurrent(QWidget* child, bool animate, bool discardOld = false);
    QWidget* current() const { return current_; }
    // The child fading out, while it does.
    QWidget* leaving() const { return leaving_; }
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int currentHeight() const;
    void place();
    void finish();
    void dropLeaving();

    int fadeMs_;
    int resizeMs_;
    QEasingCurve resizeCurve_;
    Placement placement_;
    std::vector<QPointer<QWidget>> children_;
    QPointer<QWidget> current_;
    QPointer<QWidget> leaving_;
    bool discardLeaving_ = false;
    QPointer<QVariantAnimation> fade_;
    QPointer<QVariantAnimation> resize_;
    std::optional<int> animatedHeight_;
};

}  // namespace pelorin::app
