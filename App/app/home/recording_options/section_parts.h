#pragma once
// Small pieces the recording option sections share: texts of the language in force, form
// rows, dividers, the fading hint line and the heading refresh button.
#include "App/app/home/recording_options/animated_slot.h"
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/theme/theme_data.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin::ui {
class AppFormRow;
class AppIconButton;
class StyledLabel;
}  // namespace pelorin::ui

namespace pelorin::app {

// The text `id` in the language in force at `at`.
QString optionsText(const QWidget* at, const char* id);

// A labelled (or unlabelled) form row around `child`, named `id`_row.
ui::AppFormRow* optionsFormRow(const QString& id, std::optional<QString> label, QWidget* child,
                               std::optional<QString> helper = {});

// A picker named `id` with its accessible name.
ui::PlatformDropdown* optionsDropdown(const QString& id, const QString& accessibleName);

// A refresh button (18 px icon) for a section heading.
ui::AppIconButton* refreshButton(const QString& id, const QString& tooltip);

// A one-colour icon of a fixed size, its colour read from the theme in force.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    using ColourFn = std::function<QColor(const ui::ThemeData&)>;
    GlyphView(ui::AppIcon icon, int size, ColourFn colour, QWidget* parent = nullptr);
    void setColourFn(ColourFn colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::AppIcon icon_;
    ColourFn colour_;
};

// A small indeterminate progress spinner, centred in its row.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

// A 1 px line in the divider colour; `faint` draws it at 10% opacity.
class SectionDivider : public QWidget {
    Q_OBJECT
public:
    explicit SectionDivider(bool faint, int verticalMargin = 0, QWidget* parent = nullptr);
    // A 1 px wide column instead of a line.
    void setVertical();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool faint_;
    int margin_;
    bool vertical_ = false;
};

// A helper line that fades in and out over 200 ms; empty text shows nothing.
class FadingHint : public AnimatedSlot {
    Q_OBJECT
public:
    FadingHint(const QString& id, int topGap, QWidget* parent = nullptr);
    void setHint(const std::optional<QString>& text, bool animate = true);
    std::optional<QString> hint() const { return text_; }

private:
    QString id_;
    int topGap_;
    std::optional<QString> text_;
};

// Binds a picker only when what it shows or its handler's presence changed.
template <class T>
struct DropdownState {
    std::vector<QString> labels;
    int index = -1;
    bool enabled = false;
    bool operator==(const DropdownState&) const = default;
};

template <class T>
void applyDropdown(ui::PlatformDropdown* dropdown, std::optional<DropdownState<T>>& last,
                   std::vector<ui::PlatformMenuItem<T>> items, std::optional<T> value,
                   std::function<void(std::optional<T>)> onChanged, std::optional<QString> placeholder = {}) {
    DropdownState<T> next;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        next.labels.push_back(items[i].label);
        if (next.index < 0 && value && items[i].value == *value) next.index = i;
    }
    next.enabled = static_cast<bool>(onChanged);
    if (last && *last == next) return;
    last = next;
    ui::bindDropdown<T>(dropdown, std::move(items), value, std::move(onChanged), std::move(placeholder));
}

}  // namespace pelorin::app
