#pragma once
// One entry of the settings rail: a 20 px icon and the title; the selected one on the soft
// brand colour with a semibold title. The title is laid out for the semibold font whether
// selected or not, so selecting never cuts it: one line when it fits, else two lines between
// words (the entry grows to hold them), an ellipsis only when even that is too narrow.
// Threads and ownership: main thread; a plain child widget.
#include "App/app/settings/widgets/screen_icons.h"

#include <QWidget>

#include <functional>

namespace pelorin::app {

class SettingsNavItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    SettingsNavItem(ScreenGlyph glyph, std::function<void()> onSelect, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    // Where the title is drawn, with which flags, and what of it (the whole title unless it
    // must be elided).
    QRectF titleRect() const;
    int titleFlags() const;
    QString shownTitle() const;
    // The painted title font: 13 px, semibold when selected.
    QFont titleFont(bool selected) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lines the title takes in the semibold font at the title's width; 0 when two are too few.
    int titleLines() const;
    void fitHeight();

    ScreenGlyph glyph_;
    std::function<void()> onSelect_;
    QString title_;
    bool selected_ = false;
};

}  // namespace pelorin::app
