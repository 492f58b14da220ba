#pragma once
// A check box: the macOS-styled 14 px box inside the macOS-styled theme on macOS, the
// Windows-styled box on Windows (and on macOS outside that theme), the default one
// elsewhere. It shows the caller's value; a click reports the opposite value, and the
// caller sets it. Without `onChanged` it is disabled.
#include "App/ui/platform/widgets/kit_platform.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace pelorin::ui {

class PlatformCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    PlatformCheckbox(bool value, std::function<void(std::optional<bool>)> onChanged, QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return isChecked(); }
    void setOnChanged(std::function<void(std::optional<bool>)> onChanged);
    ControlForm form() const { return form_; }
    int boxSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    std::function<void(std::optional<bool>)> onChanged_;
    ControlForm form_ = ControlForm::standard;
};

}  // namespace pelorin::ui
