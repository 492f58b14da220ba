#pragma once
// A row of mutually exclusive segments, each an icon and a label. Offered a width W with
// n segments, each segment is floor((W - (n + 1)) / n) wide when that is at least 110 and
// the row fills W; otherwise the segments keep their natural width (at least 110) and the
// row scrolls sideways. It shows the caller's value; pressing a segment reports its index
// (also when already selected) and the caller sets the new value. `bindSegmented` maps
// indexes to typed values.
#include "App/ui/platform/widgets/app_icon.h"

#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace pelorin::ui {

template <class T>
struct AppSegmentedItem {
    T value;
    QString label;
    AppIcon icon;
};

struct SegmentLabel {
    QString label;
    AppIcon icon;
};

class SegmentButton;

// A rectangle whose left and right ends are rounded with their own radius (0: square).
QPainterPath roundedEnds(const QRectF& box, double leftRadius, double rightRadius);

class AppSegmented : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinSegmentWidth = 110;
    static constexpr int kSegmentHeight = 36;
    static constexpr double kRadius = 10;

    // Segment width for n segments offered `width`; none: natural widths.
    struct RowLayout {
        std::optional<int> segmentWidth;
        bool scrolls = false;
    };
    static RowLayout layoutFor(int count, std::optional<double> width);

    explicit AppSegmented(QWidget* parent = nullptr);

    void setSegments(const std::vector<SegmentLabel>& segments, bool showIcons = true);
    // -1: no segment selected.
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    void setOnPressedIndex(std::function<void(int)> onPressed);
    // Sized to the labels instead of at least 110 px a segment: the segments share out the
    // width beyond their labels; when the labels do not fit, their text shrinks (down to
    // 10 px) before the row scrolls sideways. Labels never wrap.
    void setSizedToLabels(bool sized);

    int count() const { return static_cast<int>(buttons_.size()); }
    SegmentButton* segment(int i) const { return buttons_.at(i); }
    bool isScrolling() const;
    QScrollArea* scrollArea() const { return scroll_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    int naturalRowWidth() const;
    int minimumSegmentWidth() const { return sizedToLabels_ ? 0 : kMinSegmentWidth; }
    std::vector<int> labelSizedWidths();

    bool sizedToLabels_ = false;
    QScrollArea* scroll_;
    QWidget* row_;
    std::vector<SegmentButton*> buttons_;
    int selected_ = -1;
    std::function<void(int)> onPressed_;
};

// One segment: the icon at 15 px, a 5 px gap and the label, with 8 px padding each side.
class SegmentButton : public QWidget {
    Q_OBJECT
public:
    SegmentButton(int index, AppSegmented* owner, QWidget* parent);
    void setContent(const SegmentLabel& content, bool showIcon);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setEdges(bool first, bool last);
    // The label's text size as a share of the style's (1: as the style says).
    void setTextScale(double scale);
    // The width the label needs at its full text size, or at `scale` of it.
    int naturalWidth(double scale = 1) const;

signals:
    void pressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int index_;
    SegmentLabel content_;
    bool showIcon_ = true;
    bool selected_ = false;
    bool first_ = false;
    bool last_ = false;
    double textScale_ = 1;
    QFont labelFont(double scale) const;
};

template <class T>
void bindSegmented(AppSegmented* control, std::vector<AppSegmentedItem<T>> items, const T& value,
                   std::function<void(const T&)> onChanged, bool showIcons = true) {
    std::vector<SegmentLabel> labels;
    int selected = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        labels.push_back({items[i].label, items[i].icon});
        if (selected < 0 && items[i].value == value) selected = i;
    }
    control->setSegments(labels, showIcons);
    control->setSelectedIndex(selected);
    control->setOnPressedIndex([items = std::move(items), onChanged = std::move(onChanged)](int i) {
        if (onChanged && i >= 0 && i < static_cast<int>(items.size())) onChanged(items[i].value);
    });
}

}  // namespace pelorin::ui
