#pragma once
// The kit's slider. It clamps every value to [min, max] and snaps it to `divisions` equal
// steps (continuous when 0 or less), both the value it shows and the values it reports.
// `onChanged` receives every change; without it the slider is not interactive. Default
// form: `onChangeEnd` receives the value when a drag or a tap ends. macOS-styled form:
// the slider tracks the pointer itself and reports the last value on pointer up, even
// without a move in between; not interactive, it shows at 55 % opacity.
// It shows the caller's value: the caller sets the reported value back.
#include "App/ui/platform/widgets/kit_platform.h"

#include <QAbstractSlider>
#include <functional>

namespace pelorin::ui {

struct SliderRange {
    double min = 0;
    double max = 1;
    int divisions = 0;
};

// Clamp to the range, then snap to the nearest step, halves away from zero.
double normalizeSliderValue(double x, const SliderRange& range);

class AppSlider : public QAbstractSlider {
    Q_OBJECT
public:
    AppSlider(double value, SliderRange range, std::function<void(double)> onChanged,
              std::function<void(double)> onChangeEnd = {}, QWidget* parent = nullptr);

    // A new configuration from the parent.
    void setValue(double value);
    void setRange(SliderRange range);
    void setOnChanged(std::function<void(double)> onChanged);
    void setOnChangeEnd(std::function<void(double)> onChangeEnd);

    double shownValue() const { return normalizeSliderValue(value_, range_); }
    double lastValue() const { return lastValue_; }
    bool isInteractive() const { return static_cast<bool>(onChanged_); }
    bool pointerActive() const { return pointerActive_; }
    ControlForm form() const { return form_; }
    // The x of a value's thumb centre, and the raw value at an x.
    double xForValue(double value) const;
    double valueAtX(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void handleChanged(double raw);
    void handlePointerEnd();
    void syncPosition();
    double trackInset() const;
    double step() const;

    double value_;
    SliderRange range_;
    std::function<void(double)> onChanged_;
    std::function<void(double)> onChangeEnd_;
    ControlForm form_;
    double lastValue_;
    bool pointerActive_ = false;
};

}  // namespace pelorin::ui
