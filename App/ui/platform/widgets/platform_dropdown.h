#pragma once
// A picker of labelled values: the Windows-styled combo box, 36 px high, everywhere but
// macOS, where it is the macOS-styled pop-up button, 30 px high. It is as wide as it is
// offered, between 220 and 360 px. It shows the caller's value (or the placeholder when
// the value matches no item); choosing an entry reports its index and the caller sets
// the new value. `bindDropdown` maps indexes to typed values.
#include "App/ui/platform/widgets/kit_platform.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include <QMenu>

namespace pelorin::ui {

template <class T>
struct PlatformMenuItem {
    T value;
    QString label;
};

class PlatformDropdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 220;
    static constexpr int kMaxWidth = 360;
    static constexpr int kCompactHeight = 30;
    static constexpr int kHeight = 36;

    explicit PlatformDropdown(QWidget* parent = nullptr);

    void setLabels(const QStringList& labels);
    QStringList labels() const { return labels_; }
    // -1: nothing chosen.
    void setCurrentIndex(int index);
    int currentIndex() const { return index_; }
    void setPlaceholder(std::optional<QString> placeholder);
    // An empty callback disables the picker.
    void setOnChangedIndex(std::function<void(int)> onChanged);

    ControlForm form() const { return form_; }
    // What the face shows: the chosen label, else the placeholder, else nothing.
    QString shownText() const;
    QMenu* menu() const { return menu_; }
    void openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    QStringList labels_;
    int index_ = -1;
    std::optional<QString> placeholder_;
    std::function<void(int)> onChanged_;
    ControlForm form_;
    QPointer<QMenu> menu_;
};

// Gives the picker `items` and shows `value`; a choice calls `onChanged` with its value.
template <class T>
void bindDropdown(PlatformDropdown* dropdown, std::vector<PlatformMenuItem<T>> items, std::optional<T> value,
                  std::function<void(std::optional<T>)> onChanged, std::optional<QString> placeholder = {}) {
    QStringList labels;
    int index = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        labels << items[i].label;
        if (index < 0 && value && items[i].value == *value) index = i;
    }
    dropdown->setLabels(labels);
    dropdown->setCurrentIndex(index);
    dropdown->setPlaceholder(std::move(placeholder));
    if (!onChanged) {
        dropdown->setOnChangedIndex({});
        return;
    }
    dropdown->setOnChangedIndex([items = std::move(items), onChanged = std::move(onChanged)](int i) {
        if (i >= 0 && i < static_cast<int>(items.size())) onChanged(items[i].value);
    });
}

}  // namespace pelorin::ui
