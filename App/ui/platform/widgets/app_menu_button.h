#pragma once
// An icon that opens a menu of labelled values. Default form: a pop-up menu button with
// the icon at 18 px whose menu opens over it. Windows-styled (and macOS outside the
// macOS-styled theme): a drop-down button with the icon at 16 px and a chevron, its
// flyout below and centred. macOS-styled: a pull-down button whose menu opens below,
// aligned to its left edge. Choosing an entry reports its index; `bindMenuButton` maps
// it back to a typed value.
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/platform/widgets/kit_platform.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

#include <QMenu>

namespace pelorin::ui {

template <class T>
struct AppMenuItem {
    T value;
    QString label;
};

class AppMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    AppMenuButton(const AppIcon& icon, const QString& tooltip, QWidget* parent = nullptr);

    void setLabels(const QStringList& labels);
    QStringList labels() const { return labels_; }
    void setOnSelectedIndex(std::function<void(int)> onSelected);

    ControlForm form() const { return form_; }
    double shownIconSize() const;
    // The open menu, or null.
    QMenu* menu() const { return menu_; }
    // Where the menu opens for a menu of `menuSize`, in global coordinates.
    QPoint menuPosition(const QSize& menuSize) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateForm();
    void openMenu();

    AppIcon icon_;
    QStringList labels_;
    std::function<void(int)> onSelected_;
    ControlForm form_ = ControlForm::standard;
    QPointer<QMenu> menu_;
};

// Gives the button `items`; choosing one calls `onSelected` with its value.
template <class T>
void bindMenuButton(AppMenuButton* button, std::vector<AppMenuItem<T>> items,
                    std::function<void(const T&)> onSelected) {
    QStringList labels;
    for (const auto& item : items) labels << item.label;
    button->setLabels(labels);
    button->setOnSelectedIndex([items = std::move(items), onSelected = std::move(onSelected)](int i) {
        if (onSelected && i >= 0 && i < static_cast<int>(items.size())) onSelected(items[i].value);
    });
}

}  // namespace pelorin::ui
