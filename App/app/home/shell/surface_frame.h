#pragma once
// A widget that paints a rounded surface behind its children: a fill, a one-pixel border and
// a corner radius, each read from the theme in force at paint time.
#include <QColor>
#include <QWidget>

#include <functional>

namespace pelorin::app {

struct SurfaceLook {
    QColor fill;
    QColor border;  // invalid: no border
    double radius = 12;
};

class SurfaceFrame : public QWidget {
    Q_OBJECT
public:
    using LookFn = std::function<SurfaceLook(const QWidget*)>;
    explicit SurfaceFrame(LookFn look, QWidget* parent = nullptr);
    void setLook(LookFn look);
    SurfaceLook look() const { return look_(this); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LookFn look_;
};

}  // namespace pelorin::app
