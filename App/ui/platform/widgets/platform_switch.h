#pragma once
// An on/off switch. The macOS-styled switch everywhere but Windows, where it is the
// Windows-styled toggle switch. It shows the caller's value: a click or Space reports the
// opposite value to `onChanged`, and the caller sets the new value. Without `onChanged`
// it is disabled and still shows its value.
#include "App/ui/platform/widgets/kit_platform.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>

class QVariantAnimation;

namespace pelorin::ui {

class PlatformSwitch : public QAbstractButton {
    Q_OBJECT
public:
    PlatformSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return isChecked(); }
    void setOnChanged(std::function<void(bool)> onChanged);
    void setTopPadding(int padding);
    int topPadding() const { return topPadding_; }
    ControlForm form() const { return form_; }
    // The track's rectangle inside the widget.
    QRect trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QSize trackSize() const;

    std::function<void(bool)> onChanged_;
    ControlForm form_;
    int topPadding_ = 0;
    double position_;  // 0 off .. 1 on, animated
    QPointer<QVariantAnimation> animation_;
};

}  // namespace pelorin::ui
