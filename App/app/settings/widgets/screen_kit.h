#pragma once
// Small pieces shared by the permissions and settings screens: a circular activity
// indicator, an icon view, a thin divider, and the hook through which a screen relabels
// itself when the root applies a new language or theme.
// Threads and ownership: main thread; plain child widgets.
#include "App/ui/platform/widgets/app_icon.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace pelorin::app {

class AppLocalizations;

// A spinning arc in the theme's primary colour (or `colour`).
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(int size, QWidget* parent = nullptr, std::optional<QColor> colour = {});
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    std::optional<QColor> colour_;
    double angle_ = 0;
    QPointer<QVariantAnimation> spin_;
};

// An icon of a fixed size in one colour (the theme's primary colour when none is given).
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(ui::AppIcon icon, int size, QWidget* parent = nullptr, std::optional<QColor> colour = {});
    void setIcon(ui::AppIcon icon);
    void setColour(std::optional<QColor> colour);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::AppIcon icon_;
    int size_;
    std::optional<QColor> colour_;
};

// A one-pixel line in the theme's divider colour (at `opacity`).
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr, double opacity = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
    double opacity_;
};

// A box with rounded corners, filled (and optionally outlined) with colours read from the
// theme in force at paint time.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    using ColourFn = std::function<QColor(const QWidget*)>;
    RoundedBox(ColourFn fill, double radius, QWidget* parent = nullptr, ColourFn border = {});
    void setFill(ColourFn fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourFn fill_;
    ColourFn border_;
    double radius_;
};

// A capsule holding a bold small label: 10 px of horizontal and 6 px of vertical space.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& label, RoundedBox::ColourFn background, RoundedBox::ColourFn foreground, QWidget* parent = nullptr);
    void set(const QString& label, RoundedBox::ColourFn background, RoundedBox::ColourFn foreground);
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString label_;
    RoundedBox::ColourFn background_;
    RoundedBox::ColourFn foreground_;
};

// The "Granted" badge of the permission screens, in the theme's success colours: dark green on
// light green in the light theme, light green on deep green in the dark one.
Pill* grantedBadge(const QString& label, QWidget* parent);

// The texts of the language in force at `widget`.
const AppLocalizations& textsOf(const QWidget* widget);

// Runs `relabel` once the widget is first shown and again each time the root above it has
// applied a new language or theme. `relabel` reads its texts through textsOf().
void watchRelabel(QWidget* widget, std::function<void()> relabel);

// Posts `fn` to the event loop once, however often it is asked before it runs; nothing runs
// once `owner` is gone.
class CoalescedCall : public QObject {
    Q_OBJECT
public:
    CoalescedCall(QObject* owner, std::function<void()> fn);
    void request();

private:
    std::function<void()> fn_;
    bool pending_ = false;
};

}  // namespace pelorin::app
